#include "gui/main_page.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "gui/gui_fixture.hpp"
#include "gui/support/fake_textures.hpp"
#include "main/frame_loop.hpp"
#include "settings/config.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"
#include "tes3mp/launch.hpp"
#include "widgets/sound_button.hpp"
#include "widgets/text_button.hpp"
#include "widgets/widget_support.hpp"

using namespace velmora;
using appcore::AudioCommand;
using Tag = appcore::AudioCommand::Tag;
using test::button;
using test::cursor;

namespace {

using velmora::test::ScopedEnv;

// Stand-ins for `wine` and `xdg-open` on PATH; each appends its arguments, one a line, to
// <name>.args beside it.
struct FakePrograms {
    test::TempDir bin;
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    FakePrograms() {
        for (const char* name : {"wine", "xdg-open"}) {
            test::write_text(bin.path() / name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                                    bin.str(std::string(name) + ".args") + "'; done\n");
            std::filesystem::permissions(bin.path() / name, std::filesystem::perms::owner_all);
        }
        ::setenv("PATH", (bin.str() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~FakePrograms() { ::setenv("PATH", old_path.c_str(), 1); }
    // The recorded arguments once `lines` lines have arrived (the programs run detached).
    std::string recorded(const std::string& name, std::size_t lines) {
        const auto path = bin.path() / (name + ".args");
        for (int i = 0; i < 200; ++i) {
            if (std::filesystem::exists(path)) {
                std::string text = test::read_text(path);
                if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
                    return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::filesystem::exists(path) ? test::read_text(path) : "";
    }
};

// A point inside each picture of the page, and one on the bare background.
const ImVec2 PLAY{400, 405}, CLOSE{565, 74}, SETTINGS{202, 428}, SOUND{305, 171}, EMPTY_BACKGROUND{750, 150};

// The main page in a headless ImGui context, run in a fresh working folder with fake programs.
struct MainPage {
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    FakePrograms programs;
    test::GuiFixture gui;
    test::FakeTextures textures;
    std::pair<Sender<AudioCommand>, Receiver<AudioCommand>> audio = make_channel<AudioCommand>();
    // What the stand-in update server answers, and what the stand-in update task sends.
    network::Api status;
    std::function<void(const Sender<appcore::Progress>&, const Sender<flows::UpdateEvent>&)> task =
        [](auto&, const Sender<flows::UpdateEvent>& events) {
            events.send(flows::UpdateEvent{flows::UpdateEvent::Kind::Finished});
        };
    CancelToken task_token; // the running stand-in task's
    // After what its tasks touch, so that it is destroyed first: its end waits for them, and a test
    // may end before its stand-in update task has run.
    TaskRuntime runtime;
    app::AppState state{runtime, update_settings(), audio.first};
    app::FrameContext ctx{runtime, textures, gui.input, {}};

    flows::UpdateSettings update_settings() {
        flows::UpdateSettings s{"win32", "launcher", false, std::nullopt};
        s.request_status = [this](Sender<network::Api> tx, const CancelToken&) { tx.send(status); };
        s.run_update = [this](const flows::UpdateJob&, const Sender<appcore::Progress>& progress,
                              const Sender<flows::UpdateEvent>& events, const CancelToken& cancel) {
            task_token = cancel;
            task(progress, events);
        };
        return s;
    }
    // Runs the flows as the frame loop does until `done` holds.
    bool flows_until(const std::function<bool()>& done) {
        state.update.start(); // as the launcher does after its first frame; later calls do nothing
        for (int i = 0; i < 2000; ++i) {
            app::drive_flows(state, runtime, {});
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Play, and the frames until the start's outcome arrived.
    void play() {
        click(PLAY);
        EXPECT_TRUE(flows_until([&] { return state.launch.view().phase != flows::LaunchPhase::Starting; }));
    }

    void frame() {
        gui.frame([&] { gui::draw_main_page(state, ctx); });
    }
    void move_to(ImVec2 p) {
        gui.events({cursor(p.x, p.y)});
        frame();
    }
    void mouse(int action) {
        gui.events({button(GLFW_MOUSE_BUTTON_LEFT, action)});
        frame();
    }
    void click(ImVec2 p) {
        move_to(p);
        mouse(GLFW_PRESS);
        mouse(GLFW_RELEASE);
    }
    void press(int glfw_key) {
        gui.events({test::key(glfw_key, GLFW_PRESS)});
        frame();
        gui.events({test::key(glfw_key, GLFW_RELEASE)});
        frame();
    }
    std::vector<Tag> sent() {
        std::vector<Tag> out;
        while (auto c = audio.second.try_recv()) out.push_back(c->tag);
        return out;
    }
    bool queued(app::WindowCommand c) const {
        const auto& commands = state.shell.window_commands;
        return std::count(commands.begin(), commands.end(), c) > 0;
    }
    bool drawn(const widgets::TextureSlot& slot) const {
        return slot.texture && !test::vertices_drawn_with(*slot.texture).empty();
    }
    void ready_to_play() {
        test::write_text("tes3mp/tes3mp.exe", "MZ");
        network::Api api;
        api.plugins = std::vector<std::string>{"Morrowind.esm"};
        api.bsas = std::vector<std::string>{};
        api.port = "25565";
        status = api;
        EXPECT_TRUE(flows_until([&] { return state.update.view().play_ready(); }));
    }
    // The update runs: one progress record, and no end.
    void updating() {
        task = [](const Sender<appcore::Progress>& progress, auto&) {
            progress.send(appcore::Progress{appcore::Phase::Downloading, 300, 900});
        };
        EXPECT_TRUE(flows_until([&] { return state.update.view().bytes_done == 300; }));
    }
    // The update server is unreachable.
    void server_error() {
        status.error_state = true;
        EXPECT_TRUE(flows_until([&] { return state.update.view().failed(); }));
    }
    bool error_shown() const { return state.update.view().failed() || state.launch.view().failed(); }
};

TEST(MainPage, WhileUpdatingPlayIsHiddenAndInert) {
    MainPage page;
    test::write_text("tes3mp/tes3mp.exe", "MZ");
    page.updating();
    page.click(PLAY);
    page.press(GLFW_KEY_ENTER);
    EXPECT_TRUE(page.drawn(page.state.main_page.progress));
    EXPECT_TRUE(page.drawn(page.state.main_page.load_back));
    EXPECT_FALSE(page.drawn(page.state.main_page.play));
    EXPECT_FALSE(page.queued(app::WindowCommand::Close));
    EXPECT_TRUE(page.sent().empty());
    EXPECT_FALSE(std::filesystem::exists("patch.cmd"));
}

TEST(MainPage, PlayLaunchesTheGameAndClosesTheWindow) {
    MainPage page;
    ScopedEnv host("VELMORA_MASTER_HOST", "play.example");
    page.ready_to_play();
    page.frame();
    EXPECT_TRUE(page.drawn(page.state.main_page.play));
    EXPECT_FALSE(page.drawn(page.state.main_page.progress));
    page.play();
    EXPECT_EQ(page.sent(), std::vector<Tag>{Tag::Click});
    EXPECT_TRUE(page.queued(app::WindowCommand::Close));
    EXPECT_FALSE(page.error_shown());
    EXPECT_EQ(page.programs.recorded("wine", 3), "cmd\n/c\npatch.cmd\n");
    const std::string cmd = test::read_text("patch.cmd");
    EXPECT_NE(cmd.find(" --content=\"Morrowind.esm\" "), std::string::npos) << cmd;
    EXPECT_NE(cmd.find(" --data=CaustDisabled "), std::string::npos) << cmd; // made by the caustics step
    EXPECT_TRUE(cmd.ends_with(" --connect=play.example:25565\n")) << cmd;
}

// The old "glow off" folder becomes launcher.cfg's switch at a game start; the settings page's
// unsaved edits neither reach the game nor the file.
TEST(MainPage, PlayRecordsTheOldGlowSwitchWithoutThePagesUnsavedEdits) {
    MainPage page;
    test::write_text("launcher.cfg", "[Assets]\r\ndisable new music=false\r\n");
    test::write_text("tes3mp/Velmora/Textures/magicitem.off/caust00.dds", "old");
    std::filesystem::create_directories("tes3mp/NewMusic");
    page.state.documents.load({.launcher = "launcher.cfg", .user_settings = "", .client = ""});
    page.state.documents.launcher_cfg.set_bool("Assets", "disable new music", true);
    page.ready_to_play();
    page.frame();
    page.play();
    EXPECT_TRUE(page.queued(app::WindowCommand::Close));
    EXPECT_EQ(test::read_text("launcher.cfg"),
              "[Assets]\r\ncaust enabled=true\r\ndisable new music=false\r\n");
    EXPECT_TRUE(page.state.documents.launcher_cfg.modified);
    EXPECT_EQ(page.state.documents.launcher_cfg.find("Assets", "disable new music"), "true");
    const std::string cmd = test::read_text("patch.cmd");
    EXPECT_EQ(cmd.find("--data=CaustDisabled"), std::string::npos) << cmd;
    EXPECT_NE(cmd.find("--data=NewMusic"), std::string::npos) << cmd;
}

// Enter or Space is Play while Play is shown on the main page, and only then.
TEST(MainPage, EnterOrSpacePressesPlay) {
    for (int key : {GLFW_KEY_ENTER, GLFW_KEY_SPACE}) {
        MainPage page;
        page.ready_to_play();
        page.state.shell.settings_open = true;
        page.press(key);
        EXPECT_EQ(page.state.launch.view().phase, flows::LaunchPhase::Idle) << key;
        page.state.shell.settings_open = false;
        page.press(key);
        EXPECT_TRUE(
            page.flows_until([&] { return page.state.launch.view().phase != flows::LaunchPhase::Starting; }));
        EXPECT_TRUE(page.queued(app::WindowCommand::Close)) << key;
        EXPECT_EQ(page.sent(), std::vector<Tag>{Tag::Click}) << key;
    }
}

// Escape puts a failed start aside and offers Play again; a failed update stays on screen.
TEST(MainPage, EscapeDismissesAFailedStartButNotAFailedUpdate) {
    MainPage page;
    page.ready_to_play();
    std::filesystem::remove("tes3mp/tes3mp.exe");
    page.play();
    ASSERT_TRUE(page.state.launch.view().failed());
    page.press(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(page.error_shown());
    page.frame();
    EXPECT_TRUE(page.drawn(page.state.main_page.play));

    MainPage failed_update;
    failed_update.server_error();
    failed_update.press(GLFW_KEY_ESCAPE);
    EXPECT_TRUE(failed_update.state.update.view().failed());
    EXPECT_FALSE(failed_update.drawn(failed_update.state.main_page.play));
}

TEST(MainPage, FailedLaunchShowsTheErrorAndWithdrawsPlay) {
    MainPage page;
    page.ready_to_play();
    std::filesystem::remove("tes3mp/tes3mp.exe");
    page.play();
    EXPECT_FALSE(page.queued(app::WindowCommand::Close));
    EXPECT_TRUE(page.error_shown());
    EXPECT_EQ(page.state.launch.view().error_title, "Не удалось запустить игру!");
    EXPECT_TRUE(page.state.launch.view().error_message.starts_with(flows::CLIENT_MISSING_MESSAGE));
    page.frame();
    EXPECT_FALSE(page.drawn(page.state.main_page.play));
    EXPECT_EQ(page.sent(), std::vector<Tag>{Tag::Click});

    // "Повторить" in its place tries again: the file is back, so the game starts.
    test::write_text("tes3mp/tes3mp.exe", "MZ");
    page.click(gui::LAUNCH_RETRY_CENTRE);
    EXPECT_TRUE(
        page.flows_until([&] { return page.state.launch.view().phase == flows::LaunchPhase::Started; }));
    EXPECT_EQ(page.sent(), std::vector<Tag>{Tag::Click});
    page.frame();
    EXPECT_TRUE(page.queued(app::WindowCommand::Close));
}

TEST(MainPage, ErrorGreysThePageButLinksAndCloseWork) {
    MainPage page;
    ScopedEnv site("VELMORA_SITE_BASE_URL", "https://site.example");
    ScopedEnv chat("VELMORA_CHAT_INVITE_URL", "https://chat.example/invite");
    ScopedEnv channel("VELMORA_CHANNEL_URL", "https://channel.example/c");
    page.server_error();

    const ImVec2 links[] = {{652, 438}, {87, 210}, {637, 346}, {527, 348}}; // faq, changelog, chat, channel
    for (ImVec2 link : links) page.click(link);
    EXPECT_EQ(page.programs.recorded("xdg-open", 4),
              "https://site.example/faq/\nhttps://site.example/changelog/\n"
              "https://chat.example/invite\nhttps://channel.example/c\n");

    page.click(SETTINGS);
    EXPECT_FALSE(page.state.shell.settings_open);
    page.click(CLOSE);
    EXPECT_TRUE(page.queued(app::WindowCommand::Close));
    EXPECT_EQ(page.sent(), std::vector<Tag>(5, Tag::Click)); // four links and Close

    for (const ImDrawVert& v : test::vertices_drawn_with(*page.state.main_page.background.texture))
        EXPECT_EQ(v.col, widgets::GREYED_TINT);
    for (const ImDrawVert& v : test::vertices_drawn_with(*page.state.main_page.settings.texture))
        EXPECT_EQ(v.col, widgets::GREYED_TINT);
    for (const ImDrawVert& v : test::vertices_drawn_with(*page.state.main_page.close.texture))
        EXPECT_EQ(v.col, widgets::NORMAL_TINT);
    EXPECT_FALSE(page.drawn(page.state.main_page.load_back)); // the badge would cover the texts
    auto red = test::vertices_drawn_with(1);                  // the font atlas
    EXPECT_TRUE(std::any_of(red.begin(), red.end(),
                            [](const ImDrawVert& v) { return v.col == IM_COL32(255, 0, 0, 255); }));
}

// The page opens at once with the files as known; they are read again on a task (an update may
// have patched them) and what was read is taken in by a later frame.
TEST(MainPage, SettingsOpenWhenIdleAndTheFilesAreReadOffThePage) {
    MainPage page;
    test::write_text(page.dir.path() / "launcher.cfg", "[General]\r\nsound volume=50\r\n");
    page.state.documents.load({.launcher = "launcher.cfg", .user_settings = "", .client = ""});
    test::write_text(page.dir.path() / "launcher.cfg", "[General]\r\nsound volume=20\r\n");
    page.click(SETTINGS);
    EXPECT_TRUE(page.state.shell.settings_open);
    EXPECT_EQ(page.sent(), std::vector<Tag>{Tag::Click});
    EXPECT_EQ(page.state.documents.launcher_cfg.find("General", "sound volume"), "50")
        << "not read by the page";
    EXPECT_TRUE(page.flows_until([&] { return !page.state.settings_save.busy(); }));
    EXPECT_EQ(page.state.documents.launcher_cfg.find("General", "sound volume"), "20");
}

TEST(MainPage, SoundButtonTogglesTheMusic) {
    MainPage page;
    page.click(SOUND);
    EXPECT_TRUE(page.state.shell.muted);
    page.click(SOUND);
    EXPECT_FALSE(page.state.shell.muted);
    EXPECT_EQ(page.sent(), (std::vector<Tag>{Tag::Click, Tag::StartMusic, Tag::Pause, Tag::Click,
                                             Tag::StartMusic, Tag::Resume}));
}

// A long message (a sentence, then a path without blanks) wraps into lines that stay clear of the
// changelog banner and inside the window, below the title; short ones stay centred under it.
TEST(MainPage, LongErrorMessagesWrapInsideThePanel) {
    struct Case {
        Error error;
        std::size_t lines;
    } cases[] = {
        {{"held", ErrorKind::Locked, "patch.cmd"}, 2},
        {{"missing", ErrorKind::NotFound, std::string(tes3mp::CLIENT_EXE)}, 3},
        {{"held", ErrorKind::Locked,
          "/home/player/.wine/drive_c/Games/Velmora/tes3mp/"
          "very_long_folder_name_without_any_blanks_at_all_that_goes_on_and_on/tes3mp.exe"},
         5},
    };
    for (const auto& c : cases) {
        MainPage page;
        page.state.launch = flows::LaunchFlow(
            [&](const tes3mp::LaunchInput&) -> Result<> { return std::unexpected(c.error); });
        page.ready_to_play();
        page.play();
        const std::string message = page.state.launch.view().error_message;
        ASSERT_EQ(message, flows::launch_error_text(flows::LaunchStep::Start, c.error).message);
        page.frame();
        const auto lines = widgets::wrap_text(message, 16.0f, gui::ERROR_MESSAGE_MAX_WIDTH);
        EXPECT_GE(lines.size(), c.lines) << message;
        std::string joined;
        for (auto l : lines) joined += l;
        std::erase(joined, ' ');
        std::string expected = message;
        std::erase(expected, ' ');
        std::erase(expected, '\n');
        EXPECT_EQ(joined, expected); // nothing lost at the breaks

        float min_x = 1e9f, max_x = -1e9f, max_y = -1e9f;
        for (const ImDrawVert& v : test::vertices_drawn_with(1)) {            // the font atlas
            if (v.col != IM_COL32(255, 0, 0, 255) || v.pos.y < 264) continue; // the message, not the title
            min_x = std::min(min_x, v.pos.x);
            max_x = std::max(max_x, v.pos.x);
            max_y = std::max(max_y, v.pos.y);
        }
        EXPECT_GT(min_x, 157.0f) << message; // the changelog banner's right edge
        EXPECT_LT(max_x, 643.0f) << message;
        EXPECT_LT(max_y, 274.0f + 16.0f * static_cast<float>(lines.size())) << message;
    }
}

// Titles keep 40 pt while they fit the panel, shrink when they do not, and wrap below the smallest
// size; the message starts under the title's last line and the buttons under the message.
TEST(MainPage, ErrorTitlesFitThePanelAboveTheirMessage) {
    test::GuiFixture gui;
    struct Case {
        std::string title;
        float points;
        std::size_t lines;
    } cases[] = {
        {"Сетевая ошибка", gui::ERROR_TITLE_SIZE, 1},
        {"Ошибка загрузки обновления лаунчера!", 0.0f, 1}, // smaller, one line
        {"Ошибка загрузки обновления лаунчера! Ошибка загрузки обновления лаунчера!",
         gui::ERROR_TITLE_MIN_SIZE, 2},
    };
    const std::string message =
        "Ошибка загрузки обновления!\nПроверьте подключение к интернету и нажмите «Повторить».";
    for (const auto& c : cases) {
        gui.frame([&] {
            const gui::ErrorPanelLayout l = gui::error_panel_layout(c.title, message);
            if (c.points > 0.0f) {
                EXPECT_EQ(l.title_points, c.points) << c.title;
            }
            EXPECT_LE(l.title_points, gui::ERROR_TITLE_SIZE) << c.title;
            EXPECT_GE(l.title_points, gui::ERROR_TITLE_MIN_SIZE) << c.title;
            EXPECT_EQ(l.title_lines.size(), c.lines) << c.title;
            for (auto line : l.title_lines)
                EXPECT_LE(widgets::text_width(line, l.title_points), gui::ERROR_MESSAGE_MAX_WIDTH) << c.title;
            const float title_bottom =
                l.title_top + l.title_points * static_cast<float>(l.title_lines.size());
            EXPECT_GE(l.message_top, title_bottom) << c.title;
            EXPECT_GE(l.buttons_centre_y - widgets::TEXT_BUTTON_HEIGHT / 2.0f,
                      l.message_top + gui::ERROR_MESSAGE_SIZE * static_cast<float>(l.message_lines.size()))
                << c.title;
        });
    }
}

// "Повторить" on a failed update asks the server again in place; once it answers, Play is offered.
TEST(MainPage, RetryOnTheErrorPanelRunsTheUpdateAgain) {
    MainPage page;
    test::write_text("tes3mp/tes3mp.exe", "MZ");
    page.server_error();
    page.frame();
    const auto& v = page.state.update.view();
    float retry_y = 0.0f;
    page.gui.frame(
        [&] { retry_y = gui::error_panel_layout(v.error_title, v.error_message).buttons_centre_y; });
    page.status.error_state = false;
    page.click({400, retry_y});
    EXPECT_EQ(page.sent(), std::vector<Tag>{Tag::Click});
    EXPECT_FALSE(page.error_shown());
    EXPECT_TRUE(page.flows_until([&] { return page.state.update.view().play_ready(); }));
}

// "Отменить" stops the running update and pauses it; "Продолжить" in the same place runs it again.
TEST(MainPage, CancelThenContinueTheUpdate) {
    MainPage page;
    test::write_text("tes3mp/tes3mp.exe", "MZ");
    page.task = [&](const Sender<appcore::Progress>& progress, const Sender<flows::UpdateEvent>& events) {
        progress.send(appcore::Progress{appcore::Phase::Downloading, 300, 900});
        while (!page.task_token.wait_for(std::chrono::milliseconds(1))) {}
        flows::UpdateEvent finished{flows::UpdateEvent::Kind::Finished};
        finished.failure =
            flows::UpdateFailure{flows::UpdateStep::PatchDownload, Error{"x", ErrorKind::Cancelled}};
        events.send(finished);
    };
    EXPECT_TRUE(page.flows_until([&] { return page.state.update.view().can_cancel(); }));
    const ImVec2 action{400, 352};
    page.click(action);
    EXPECT_TRUE(page.flows_until([&] { return page.state.update.view().paused(); }));
    page.frame();
    EXPECT_TRUE(page.drawn(page.state.main_page.load_back)) << "what was fetched stays shown";
    page.click(PLAY);
    EXPECT_FALSE(page.drawn(page.state.main_page.play));
    EXPECT_FALSE(page.queued(app::WindowCommand::Close));

    page.task = [](auto&, const Sender<flows::UpdateEvent>& events) {
        events.send(flows::UpdateEvent{flows::UpdateEvent::Kind::Finished});
    };
    page.click(action);
    EXPECT_TRUE(page.flows_until([&] { return page.state.update.view().play_ready(); }));
    EXPECT_EQ(page.sent(), (std::vector<Tag>{Tag::Click, Tag::Click}));
}

// The percent in the tooltip is the one the Close button then writes to launcher.cfg, for
// volumes read from the file and stepped by the wheel (float steps land just below a percent).
TEST(MainPage, VolumeTooltipShowsTheValueThatIsSaved) {
    struct Case {
        int saved_before;
        int wheel_steps; // negative: down
        int shown;
    } cases[] = {{90, -1, 80}, {73, -2, 53}, {72, -7, 2}, {50, 2, 70}, {29, 0, 29}, {5, -1, 0}, {95, 1, 100}};
    for (const auto& c : cases) {
        MainPage page;
        page.state.documents.load({.launcher = "launcher.cfg", .user_settings = "", .client = ""});
        page.state.shell.volume = static_cast<float>(c.saved_before / 100.0);
        page.move_to(SOUND);
        for (int i = 0; i < std::abs(c.wheel_steps); ++i) {
            page.gui.events({test::scroll(0, c.wheel_steps > 0 ? 1 : -1)});
            page.frame();
        }
        const std::string tooltip = widgets::volume_tooltip(page.state.shell.volume);
        EXPECT_TRUE(tooltip.starts_with("Громкость: " + std::to_string(c.shown) + "%\n"))
            << c.saved_before << " " << c.wheel_steps << ": " << tooltip;
        app::save_sound_settings(page.state);
        ASSERT_TRUE(page.state.settings_save.finish(page.state.documents, std::chrono::seconds(10)));
        EXPECT_EQ(settings::load_config("launcher.cfg").get_int("General", "sound volume", -1), c.shown)
            << c.saved_before << " " << c.wheel_steps;
    }
}

// A tooltip closes when the pointer leaves the window, though nothing moved inside it.
TEST(MainPage, TooltipClosesWhenThePointerLeavesTheWindow) {
    MainPage page;
    auto tooltip_shown = [] {
        for (const ImGuiWindow* w : GImGui->Windows)
            if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return true;
        return false;
    };
    page.move_to(SOUND);
    page.frame();
    ASSERT_TRUE(tooltip_shown());
    gui_backend::WindowEvent left;
    left.kind = gui_backend::WindowEvent::Kind::CursorLeft;
    page.gui.events({left});
    page.frame();
    EXPECT_FALSE(tooltip_shown());
}

TEST(MainPage, HoldingTheBackgroundDragsTheWindow) {
    MainPage page;
    page.move_to(EMPTY_BACKGROUND);
    page.mouse(GLFW_PRESS);
    page.frame();
    EXPECT_TRUE(page.state.main_page.dragging);
    EXPECT_EQ(std::count(page.state.shell.window_commands.begin(), page.state.shell.window_commands.end(),
                         app::WindowCommand::StartDrag),
              2);
    page.mouse(GLFW_RELEASE);
    EXPECT_FALSE(page.state.main_page.dragging);

    page.state.shell.window_commands.clear();
    page.move_to(SOUND); // a press on a button is no drag
    page.mouse(GLFW_PRESS);
    EXPECT_FALSE(page.state.main_page.dragging);
    EXPECT_TRUE(page.state.shell.window_commands.empty());
}

TEST(MainPage, WarmUpRunsOnTheFirstFrameOnly) {
    MainPage page;
    page.frame();
    EXPECT_TRUE(page.state.main_page.glyphs_warmed);
    EXPECT_EQ(gui::warm_up_glyphs(page.state.main_page), 0u);
    gui::MainPageState fresh;
    EXPECT_GT(gui::warm_up_glyphs(fresh), 0u);
}

TEST(MainPage, TexturesAreCreatedOnce) {
    MainPage page;
    std::atomic<bool> finish{false};
    page.task = [&](const Sender<appcore::Progress>& progress, const Sender<flows::UpdateEvent>& events) {
        progress.send(appcore::Progress{appcore::Phase::Downloading, 300, 900});
        while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        events.send(flows::UpdateEvent{flows::UpdateEvent::Kind::Finished});
    };
    // The strip and the badge are drawn once something is counted.
    EXPECT_TRUE(page.flows_until([&] { return page.state.update.view().badge_shown; }));
    for (int i = 0; i < 5; ++i) page.frame();
    EXPECT_EQ(page.textures.created.size(), 11u);
    finish = true;
    EXPECT_TRUE(page.flows_until([&] { return page.state.update.view().play_ready(); }));
    page.frame();
    page.click(SOUND);
    EXPECT_EQ(page.textures.created.size(), 11u);
    EXPECT_TRUE(page.textures.freed.empty());
}

} // namespace

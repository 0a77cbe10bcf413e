// The launcher as a player starts it: update, network failure, self-update and music.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "support/minisign.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace velmora::e2e;

namespace {

void replace_in_file(const fs::path& file, const std::string& from, const std::string& to) {
    auto text = velmora::test::read_text(file);
    auto pos = text.find(from);
    ASSERT_NE(pos, std::string::npos);
    text.replace(pos, from.size(), to);
    velmora::test::write_text(file, text);
}

TEST(LauncherE2E, UpdatesTheClientAndWritesTheFirstLogRecords) {
    LauncherRun run;
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    auto update_id = run.install() / "tes3mp/resources/updateId";
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] { return contains(velmora::test::read_text(update_id), "patches/demo-1.zip"); }, 60s))
        << run.log();
    EXPECT_EQ(velmora::test::read_text(update_id), "\npatches/base.zip\n\npatches/demo-1.zip\n");
    EXPECT_EQ(velmora::test::read_text(run.install() / "tes3mp/Velmora/demo-1.txt"), "demo patch 1\n");
    EXPECT_TRUE(
        LauncherRun::wait_for([&] { return !fs::exists(run.install() / "tes3mp/update/patch.zip"); }, 10s));
    std::this_thread::sleep_for(1s);
    run.screenshot("main-ready");

    // The first records, in their exact form; each is one line, the machine's description a line each.
    const std::string head = R"(\[\d\d:\d\d:\d\d\.\d{3}\] \([0-9a-f]+\) INFO   )";
    const std::regex first(head +
                           "Этот лог не содержит логи игры! Если у вас не запускается игра, смотрите логи в "
                           ".*/home/Documents/My Games/OpenMW\n" +
                           head + "OS:         .+\n" + head + "OS Version: .+\n" + head + "CPU:        .+\n" +
                           head + "Memory:     [0-9]+Gb\n" + head + "Running on: .+\n");
    EXPECT_TRUE(std::regex_search(run.log(), first, std::regex_constants::match_continuous)) << run.log();
    // The tests' build may take unsigned files, and says so.
    EXPECT_TRUE(contains(run.log(), "WARN   Development build: ")) << run.log();

    // Only the pending patch was fetched.
    auto requests = run.server()->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](auto& r) { return contains(r, "/patches/base.zip"); }),
              0);
    run.kill();
}

TEST(LauncherE2E, FailedStatusRequestShowsTheNetworkErrorOnce) {
    Options options;
    options.devserver_args = {"--fault", "drop:/meta"};
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] { return contains(run.log(), "Unable get server meta information: "); }, 20s))
        << run.log();
    std::this_thread::sleep_for(2s);
    run.screenshot("main-network-error");
    auto requests = run.server()->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](auto& r) { return contains(r, "/meta"); }),
              1);
    EXPECT_EQ(run.server()->fault_hits(), std::vector<std::string>{"fault drop hit at /meta range=-"});
    EXPECT_FALSE(contains(run.log(), "Error downloading patch"));
    run.kill();
}

// A player on a slow line: the phase, the speed and the time left show while the patch comes in;
// "Отменить" stops the transfer and keeps its file; "Продолжить" asks only for the rest.
TEST(LauncherE2E, ThrottledUpdateIsCancelledAndContinuedFromItsPartialFile) {
    Options options;
    options.devserver_args = {"--throttle", "200000"}; // the 3 MB patch takes 15 s
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    const auto body_requests = [&](const std::string& from) {
        const auto r = run.server()->requests();
        return std::count_if(r.begin(), r.end(), [&](auto& l) {
            return contains(l, "GET /patches/demo-1.zip range=bytes=" + from + "-");
        });
    };
    ASSERT_TRUE(LauncherRun::wait_for([&] { return body_requests("0") == 1; }, 30s)) << run.log();
    std::this_thread::sleep_for(4s); // the speed is measured a few seconds before it is shown
    run.screenshot("update-progress");

    const int action_x = 400, action_y = 352; // "Отменить", then "Продолжить", below the badge
    // The pointer rests on the button for a frame first, as a hand's does: a press in the very frame
    // the pointer arrives is the background's (a window drag).
    const auto press_action = [&] {
        run.hover(action_x, action_y);
        std::this_thread::sleep_for(1s);
        run.click(action_x, action_y);
    };
    press_action();
    ASSERT_TRUE(
        LauncherRun::wait_for([&] { return contains(run.log(), "Update cancelled by the player"); }, 10s))
        << run.log();
    const fs::path archive = run.install() / "tes3mp/update/patch.zip";
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(fs::exists(archive));
    const auto partial = fs::file_size(archive);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(fs::file_size(archive), partial) << "the transfer stopped";
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, 3'000'000u);
    EXPECT_FALSE(contains(velmora::test::read_text(run.install() / "tes3mp/resources/updateId"), "demo-1"));
    run.screenshot("update-cancelled");

    press_action();
    ASSERT_TRUE(LauncherRun::wait_for([&] { return body_requests(std::to_string(partial)) == 1; }, 20s))
        << run.log();
    std::this_thread::sleep_for(3s);
    run.screenshot("update-continued");
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();
    EXPECT_EQ(body_requests("0"), 1) << "nothing fetched twice";
    EXPECT_EQ(velmora::test::read_text(run.install() / "tes3mp/Velmora/demo-1.txt"), "demo patch 1\n");
    EXPECT_TRUE(contains(run.log(), "Update continued by the player"));
    run.kill();
}

TEST(LauncherE2E, SelfUpdateSwapsTheExecutableAndStartsTheNewOne) {
    Options options;
    options.copy_launcher_into_install = true;
    options.prepare = [](const fs::path&, const fs::path& scenario) {
        replace_in_file(scenario / "meta.json", "\"1.1.6\"", "\"1.1.7\"");
        fs::copy_file(VELMORA_MARKER, scenario / "files/Velmora_Launcher.AppImage");
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    EXPECT_EQ(run.wait_exit(60s), 0) << run.log();
    EXPECT_TRUE(LauncherRun::wait_for([&] { return fs::exists(run.install() / "restarted.txt"); }, 10s));
    EXPECT_TRUE(fs::exists(run.install() / "velmora-launcher.bak"));
    EXPECT_FALSE(fs::exists(run.install() / "Velmora Launcher.AppImage.new"));
    EXPECT_EQ(velmora::test::read_text(run.install() / "velmora-launcher"),
              velmora::test::read_text(VELMORA_MARKER));
    // The game update waits for the restarted launcher.
    EXPECT_EQ(velmora::test::read_text(run.install() / "tes3mp/resources/updateId"), "\npatches/base.zip\n");
}

bool detached_window_shown() {
    std::FILE* p = ::popen(
        ("xdotool search --onlyvisible --name " + std::string(WINDOW_NAME) + " 2>/dev/null").c_str(), "r");
    char line[64] = {};
    bool found = p && std::fgets(line, sizeof line, p) != nullptr;
    if (p) ::pclose(p);
    return found;
}

// A server that announces 1.1.7 but serves this very launcher (1.1.6), signed: one update, then the
// started launcher confirms, does not update again and goes on with the game update.
TEST(LauncherE2E, ServerAnnouncingAnUnservedVersionCausesOneUpdateAndNoLoop) {
    velmora::test::TempDir keys;
    auto key = velmora::test::make_minisign_key(keys.path(), "deploy");
    ASSERT_FALSE(key.public_line.empty());
    Options options;
    options.copy_launcher_into_install = true;
    options.devserver_args = {"--sign-key", key.secret_file.string()};
    options.env = {{"VELMORA_UPDATE_PUBLIC_KEY", key.public_line}};
    options.prepare = [](const fs::path& install, const fs::path& scenario) {
        replace_in_file(scenario / "meta.json", "\"1.1.6\"", "\"1.1.7\"");
        fs::copy_file(install / "velmora-launcher", scenario / "files/Velmora_Launcher.AppImage");
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    EXPECT_EQ(run.wait_exit(60s), 0) << run.log();
    auto update_id = run.install() / "tes3mp/resources/updateId";
    EXPECT_TRUE(LauncherRun::wait_for(
        [&] { return contains(velmora::test::read_text(update_id), "patches/demo-1.zip"); }, 60s))
        << run.log();
    EXPECT_TRUE(contains(run.log(), "Started by a self-update; start confirmed")) << run.log();
    EXPECT_TRUE(contains(run.log(), "was just installed by a self-update: no second update in this run"));
    EXPECT_TRUE(fs::exists(run.install() / "velmora-launcher.bak"));
    EXPECT_FALSE(fs::exists(run.install() / "velmora-launcher.started"));
    auto requests = run.server()->requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](auto& r) { return contains(r, "GET /Velmora_Launcher.AppImage range="); }),
              2) // the length, then the body: one download
        << requests.size();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](auto& r) { return contains(r, "GET /Velmora_Launcher.AppImage.minisig"); }),
              1);
    kill_detached_launchers();
}

int visible_windows() {
    std::FILE* p = ::popen(
        ("xdotool search --onlyvisible --name " + std::string(WINDOW_NAME) + " 2>/dev/null").c_str(), "r");
    int n = 0;
    char line[64] = {};
    while (p && std::fgets(line, sizeof line, p)) ++n;
    if (p) ::pclose(p);
    return n;
}

// Each text appears in the log, in this order.
void expect_in_order(const std::string& log, const std::vector<std::string>& texts) {
    std::size_t at = 0;
    for (const auto& text : texts) {
        const auto found = log.find(text, at);
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" missing or out of order in:\n" << log;
        at = found + text.size();
    }
}

struct FailingNewLauncher {
    const char* name;
    // A program that hangs before it could show a window; otherwise one that exits at once, as a
    // crash at start would.
    bool hangs;
    const char* ending; // what the old launcher logs about ending it
};

class SelfUpdateRollbackE2E : public testing::TestWithParam<FailingNewLauncher> {};

// The new executable never comes up: after the wait the old launcher has ended it, is back under
// its name and started again, the failed version is not installed a second time, and the one log
// tells the rollback and then the restored launcher's run.
TEST_P(SelfUpdateRollbackE2E, NewLauncherThatNeverComesUpIsRolledBack) {
    const bool hangs = GetParam().hangs;
    const fs::path new_program = hangs ? fs::path(VELMORA_MARKER) : fs::path("/bin/true");
    Options options;
    options.copy_launcher_into_install = true;
    if (hangs) options.env = {{"VELMORA_MARKER_HANG", "1"}};
    options.prepare = [&](const fs::path&, const fs::path& scenario) {
        replace_in_file(scenario / "meta.json", "\"1.1.6\"", "\"1.1.7\"");
        fs::copy_file(new_program, scenario / "files/Velmora_Launcher.AppImage");
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    const auto original = velmora::test::read_text(run.install() / "velmora-launcher");
    const auto new_file = velmora::test::read_text(new_program);
    run.start();
    EXPECT_EQ(run.wait_exit(90s), 0) << run.log();
    EXPECT_EQ(velmora::test::read_text(run.install() / "velmora-launcher"), original);
    EXPECT_EQ(velmora::test::read_text(run.install() / "velmora-launcher.failed"), new_file);
    EXPECT_FALSE(fs::exists(run.install() / "velmora-launcher.started"));
    EXPECT_TRUE(contains(velmora::test::read_text(run.install() / "launcher.cfg"),
                         "failed launcher version=1.1.7\r\n"));
    EXPECT_TRUE(LauncherRun::wait_for(detached_window_shown, 30s));
    EXPECT_TRUE(LauncherRun::wait_for(
        [&] { return contains(run.log(), "Launcher 1.1.7 did not start after an earlier self-update"); },
        30s))
        << run.log();
    expect_in_order(run.log(), {"The new launcher 1.1.7 did not confirm its start within 30 s",
                                GetParam().ending, "Restored the previous launcher",
                                "Recorded launcher version 1.1.7 as failed", "Starting the restored launcher",
                                "Running again after the failed self-update to launcher 1.1.7",
                                "Launcher 1.1.7 did not start after an earlier self-update"});
    EXPECT_FALSE(contains(run.log(), "start confirmed")) << run.log();
    if (hangs) {
        EXPECT_TRUE(fs::exists(run.install() / "restarted.txt")) << "the new program was started";
        EXPECT_EQ(visible_windows(), 1) << "the hung program must be gone";
    }
    // The restored launcher installs the pending patch behind its status check; the picture is of the
    // settled page.
    EXPECT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 30s)) << run.log();
    std::this_thread::sleep_for(1s);
    run.screenshot(std::string("rollback-") + GetParam().name);
    kill_detached_launchers();
}

INSTANTIATE_TEST_SUITE_P(Rollback, SelfUpdateRollbackE2E,
                         testing::Values(FailingNewLauncher{"exits_at_once", false, "had exited already"},
                                         FailingNewLauncher{"hangs_before_its_window", true,
                                                            "Ended the new launcher"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A new launcher whose status request the server leaves unanswered far longer than the old
// launcher waits: it has shown its window and asked, so it confirms at once and stays; nothing is
// rolled back and its version is not recorded as failed.
TEST(LauncherE2E, SlowStatusServerDoesNotRollBackTheNewLauncher) {
    Options options;
    options.copy_launcher_into_install = true;
    options.devserver_args = {"--stall-seconds", "120"};
    options.prepare = [](const fs::path& install, const fs::path& scenario) {
        replace_in_file(scenario / "meta.json", "\"1.1.6\"", "\"1.1.7\"");
        fs::copy_file(install / "velmora-launcher", scenario / "files/Velmora_Launcher.AppImage");
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    // The old launcher has had its status by now; the next status request is the new launcher's.
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] {
            auto r = run.server()->requests();
            return std::any_of(r.begin(), r.end(),
                               [](auto& l) { return contains(l, "GET /Velmora_Launcher.AppImage"); });
        },
        60s));
    ASSERT_TRUE(run.server()->fault("hang", "/meta", 1));
    EXPECT_EQ(run.wait_exit(60s), 0) << run.log();
    EXPECT_TRUE(LauncherRun::wait_for(
        [&] {
            return run.server()->fault_hits() == std::vector<std::string>{"fault hang hit at /meta range=-"};
        },
        30s))
        << "the new launcher's status request is the one left hanging";
    const std::string log = run.log();
    EXPECT_TRUE(contains(log, "Started by a self-update; start confirmed")) << log;
    EXPECT_FALSE(contains(log, "did not confirm its start")) << log;
    EXPECT_FALSE(fs::exists(run.install() / "velmora-launcher.failed"));
    EXPECT_FALSE(fs::exists(run.install() / "velmora-launcher.started"));
    EXPECT_TRUE(fs::exists(run.install() / "velmora-launcher.bak"));
    EXPECT_FALSE(
        contains(velmora::test::read_text(run.install() / "launcher.cfg"), "failed launcher version"));
    EXPECT_TRUE(LauncherRun::wait_for([] { return visible_windows() == 1; }, 30s)) << "the new launcher runs";
    kill_detached_launchers();
}

TEST(LauncherE2E, MusicIsAudibleAfterStart) {
    Options options;
    LauncherRun probe_paths(Options{.start_devserver = false});
    ASSERT_TRUE(probe_paths.ready());
    auto audio_file = probe_paths.install().parent_path() / "audio.raw";
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", audio_file.string()}};
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] { return fs::exists(audio_file) && fs::file_size(audio_file) > 200000; }, 20s));
    run.kill();
    auto samples = velmora::test::read_text(audio_file);
    auto loud = std::count_if(samples.begin(), samples.end(), [](char c) { return c != 0; });
    EXPECT_GT(loud, static_cast<long>(samples.size() / 10)) << "the disk audio output is silence";
}

} // namespace

namespace {

// Centres of the main page's pictures, in window coordinates.
constexpr int CLOSE_X = 565, CLOSE_Y = 74, FAQ_X = 652, FAQ_Y = 438;

TEST(MainPageE2E, PlayStartsTheGameThroughPatchCmdAndClosesWithTheSoundSettings) {
    LauncherRun run;
    ASSERT_TRUE(run.ready()) << run.error();
    velmora::test::write_text(run.install() / "launcher.cfg", "[General]\r\nsound volume=80\r\n");
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();
    std::this_thread::sleep_for(500ms);
    run.click(PLAY_X, PLAY_Y);
    EXPECT_EQ(run.wait_exit(20s), 0) << run.log();
    // The stand-in runs detached: its record may still be in writing when the launcher has gone.
    LauncherRun::wait_for([&] { return contains(run.recorded("wine"), "--\n"); }, 10s);
    EXPECT_EQ(run.recorded("wine"), "cmd\n/c\npatch.cmd\n--\n");
    auto patch = velmora::test::read_text(run.install() / "patch.cmd");
    EXPECT_TRUE(patch.starts_with("@echo off\ncd tes3mp\ntes3mp.exe --data=DataFiles --data=Velmora "
                                  "--data=TamrielRebuilt "))
        << patch;
    EXPECT_TRUE(contains(
        patch, "--content=\"Morrowind.esm\" --content=\"Tribunal.esm\" --content=\"Bloodmoon.esm\""));
    EXPECT_TRUE(contains(patch, "--connect=127.0.0.1:25565\n"));
    auto cfg = velmora::test::read_text(run.install() / "launcher.cfg");
    EXPECT_TRUE(contains(cfg, "sound enabled=true\r\n")) << cfg;
    EXPECT_TRUE(contains(cfg, "sound volume=80\r\n")) << cfg;
}

TEST(MainPageE2E, LinksOpenInTheBrowserAndCloseSavesTheSoundSettings) {
    LauncherRun run;
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();
    run.click(FAQ_X, FAQ_Y);
    ASSERT_TRUE(LauncherRun::wait_for([&] { return contains(run.recorded("xdg-open"), "/faq/"); }, 10s));
    EXPECT_EQ(run.recorded("xdg-open"), run.server()->https("/faq/") + "\n--\n");
    run.click(CLOSE_X, CLOSE_Y);
    EXPECT_EQ(run.wait_exit(20s), 0);
    auto cfg = velmora::test::read_text(run.install() / "launcher.cfg");
    EXPECT_TRUE(contains(cfg, "sound enabled=true\r\n")) << cfg;
    EXPECT_TRUE(contains(cfg, "sound volume=50\r\n")) << cfg;
    EXPECT_EQ(run.recorded("wine"), "");
}

TEST(MainPageE2E, MissingGameFilesShowTheErrorPanel) {
    Options options;
    options.prepare = [](const fs::path& install, const fs::path&) {
        fs::remove_all(install / "tes3mp/DataFiles");
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for([&] { return contains(run.log(), "Updating error: "); }, 20s))
        << run.log();
    std::this_thread::sleep_for(1s);
    run.screenshot("main-error");
    // Play is not offered: a click where it would be starts nothing.
    run.click(PLAY_X, PLAY_Y);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(run.running());
    EXPECT_EQ(run.recorded("wine"), "");
    EXPECT_TRUE(contains(run.log(), "ERROR  Updating error: \n"));
    run.kill();
}

} // namespace

namespace {

// A file name from the server that the batch file cannot carry makes a long launch error: it wraps
// inside the panel, and no red text runs under the changelog banner (x 18 to 157) or off the window.
TEST(MainPageE2E, LongLaunchErrorWrapsInsideThePanel) {
    Options options;
    options.prepare = [](const fs::path&, const fs::path& scenario) {
        auto meta = velmora::test::read_text(scenario / "meta.json");
        const std::string last = "\"Bloodmoon.esm\"";
        meta.replace(meta.find(last), last.size(),
                     last + ", \"Velmora Expanded Quests & Companions - Complete Edition with all optional "
                            "patches for Tamriel Rebuilt.esp\"");
        velmora::test::write_text(scenario / "meta.json", meta);
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();
    std::this_thread::sleep_for(500ms);
    run.click(PLAY_X, PLAY_Y);
    std::this_thread::sleep_for(1s);
    const std::string shot = run.screenshot("main-long-error");
    EXPECT_TRUE(run.running());
    EXPECT_EQ(run.recorded("wine"), "");
    // Red pixels of the screenshot inside a rectangle of the window (the shot is of the window).
    auto red_pixels = [&](int x, int y, int w, int h) {
        const std::string cmd = "convert '" + shot + "' -crop " + std::to_string(w) + "x" +
                                std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                " -depth 8 txt:- 2>/dev/null";
        int count = 0;
        if (FILE* f = popen(cmd.c_str(), "r")) {
            char line[256];
            int r = 0, g = 0, b = 0;
            while (std::fgets(line, sizeof line, f)) {
                const char* rgb = std::strchr(line, '(');
                if (rgb && std::sscanf(rgb, "(%d,%d,%d", &r, &g, &b) == 3 && r > 150 && g < 90 && b < 90)
                    ++count;
            }
            pclose(f);
        }
        return count;
    };
    EXPECT_EQ(red_pixels(0, 250, 157, 120), 0);   // left of the panel, under the banner
    EXPECT_EQ(red_pixels(643, 250, 245, 120), 0); // as far out on the right
    EXPECT_GT(red_pixels(200, 262, 400, 60), 0);  // the message is there
    run.kill();
}

TEST(MainPageE2E, ProgressShowsWhileAPatchDownloads) {
    Options options;
    // The patch stalls after its first bytes, so the progress stays on screen.
    options.devserver_args = {"--fault", "stall:/patches/demo-1.zip", "--stall-seconds", "8"};
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] {
            auto r = run.server()->requests();
            return std::count_if(r.begin(), r.end(), [](auto& l) { return contains(l, "range=bytes="); }) > 0;
        },
        20s));
    std::this_thread::sleep_for(1500ms);
    run.screenshot("main-updating");
    EXPECT_FALSE(run.update_finished());
    // What holds the progress on screen is the stalled body, not a slow length request.
    auto stalled = run.server()->fault_hits();
    EXPECT_TRUE(std::any_of(stalled.begin(), stalled.end(), [](auto& h) {
        return h.starts_with("fault stall hit at /patches/demo-1.zip range=bytes=0-");
    })) << testing::PrintToString(stalled);
    run.kill();
}

} // namespace

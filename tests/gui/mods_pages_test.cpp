#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "flows/mods_texts.hpp"
#include "gui/app_state.hpp"
#include "gui/gui_fixture.hpp"
#include "gui/main_page.hpp"
#include "gui/mods/graphical_packs.hpp"
#include "gui/mods/mods_state.hpp"
#include "gui/mods/network.hpp"
#include "gui/mods/page.hpp"
#include "gui/mods/page_widgets.hpp"
#include "gui/support/counting_textures.hpp"
#include "support/devserver.hpp"
#include "support/scoped_env.hpp"
#include "support/test_images.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
using namespace velmora;
namespace mods = velmora::gui::mods;
namespace stdfs = std::filesystem;

namespace {

// The archive a catalogue address ending in <stem>.zip downloads to (MODS/<stem>-<key of the
// address>.zip), when there is one.
std::optional<stdfs::path> archive_in(const stdfs::path& mods, std::string_view stem) {
    std::error_code ec;
    for (stdfs::directory_iterator it(mods, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(std::string(stem) + "-") && name.ends_with(".zip")) return it->path();
    }
    return std::nullopt;
}

using velmora::test::ScopedEnv;

// A launcher folder (MODS, tes3mp/openmw.cfg) as the working folder, an AppState loaded from it,
// and the mods pages drawn headless with a probe that tells where their controls are.
class ModsPagesTest : public testing::Test {
protected:
    ModsPagesTest() : cwd_(dir_.path()) {
        appcore::log::open(dir_.str("launcher.log"));
        mods::set_item_probe(&probe_);
    }
    ~ModsPagesTest() override {
        if (state_) mods::drop_mods_state(*state_);
        mods::set_item_probe(nullptr);
        runtime_.shutdown();
        appcore::log::close();
    }

    stdfs::path at(std::string_view rel) const { return dir_.path() / rel; }
    void mod(std::string_view folder) const { stdfs::create_directories(at("MODS") / folder); }
    static std::string data_line(std::string_view path, bool enabled = true) {
        return std::string(enabled ? "data=\"" : "#data=\"") + std::string(path) + "\"\n";
    }
    static std::string mods_line(std::string_view folder, bool enabled = true) {
        return data_line(settings::mods_folder_path(folder), enabled);
    }

    // The AppState of a start with this openmw.cfg.
    void start(const std::string& openmw_cfg) {
        test::write_text(at("tes3mp/openmw.cfg"), openmw_cfg);
        state_ = std::make_unique<app::AppState>(runtime_, flows::UpdateSettings{},
                                                 make_channel<appcore::AudioCommand>().first);
        state_->documents.openmw = settings::load_openmw_config();
    }
    mods::ModsPagesState& pages() { return mods::mods_state(*state_); }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& e : pages().list.entries) out.push_back(e.display_name);
        return out;
    }

    using Page = void (*)(mods::ModsPagesState&, app::FrameContext&);
    void frame(Page page) {
        probe_.items.clear();
        app::FrameContext ctx{runtime_, textures_, gui_.input, [this] { ++wakes_; }};
        // What the list's tasks found joins it before the frame draws, as in the frame loop.
        if (state_->mods_folder.busy()) state_->mods_folder.poll(pages().list);
        gui_.frame([&] { page(pages(), ctx); });
    }
    // Frames until the list's disk work (deletions, rescans, rows of installs) has reported.
    void tasks_done(Page page) {
        ASSERT_TRUE(run_until(page, [&] { return !state_->mods_folder.busy(); })) << "a task never reported";
        frame(page);
    }
    // Frames until every queued input event reached ImGui, then one more to show the result.
    void settle(Page page) {
        do frame(page);
        while (!gui_.input.pending.empty());
        frame(page);
    }
    void events(Page page, const std::vector<gui_backend::WindowEvent>& raw) {
        gui_.events(raw);
        settle(page);
    }
    static ImVec2 centre(const mods::ItemProbe::Item& item) {
        return ImVec2((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
    }
    void click_at(Page page, ImVec2 p, int mouse_button = 0) {
        events(page, {test::cursor(p.x, p.y), test::button(mouse_button, GLFW_PRESS),
                      test::button(mouse_button, GLFW_RELEASE)});
    }
    // Clicks the n-th control drawn under `label` in the last frame.
    void click(Page page, std::string_view label, std::size_t nth = 0) {
        std::size_t seen = 0;
        for (const auto& item : probe_.items) {
            if (item.label != label || seen++ != nth) continue;
            click_at(page, centre(item));
            return;
        }
        FAIL() << "nothing drawn as '" << label << "'";
    }
    bool shown(std::string_view label) const { return probe_.find(label) != nullptr; }
    // Draws frames until `done` holds, for at most `limit` of real time.
    bool run_until(Page page, const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            frame(page);
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Screen position of a point on row `i` of the installed list, away from its controls.
    ImVec2 row_point(std::size_t i, float dy = 0.0f) {
        const auto& d = pages().drag;
        return ImVec2(d.origin_x + 300.0f, d.origin_y + d.pitch * static_cast<float>(i) + 9.0f + dy);
    }

    test::TempDir dir_;
    test::ScopedCwd cwd_;
    test::GuiFixture gui_;
    test::CountingTextures textures_;
    std::atomic<int> wakes_{0}; // before the runtime: its tasks may wake until it has ended
    TaskRuntime runtime_;
    mods::ItemProbe probe_;
    std::unique_ptr<app::AppState> state_;
};

constexpr auto INSTALLED = &mods::draw_installed_mods;

TEST_F(ModsPagesTest, ThirdRowDraggedAboveTheFirstIsSavedInTheNewOrder) {
    for (auto name : {"A", "B", "C"}) mod(name);
    start("fallback=Water_Map_Alpha,0.4\n" + mods_line("A") + mods_line("B", false) + mods_line("C"));
    settle(INSTALLED);
    ASSERT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));

    const ImVec2 from = row_point(2);
    gui_.events({test::cursor(from.x, from.y), test::button(0, GLFW_PRESS)});
    settle(INSTALLED);
    for (float dy : {-10.0f, -30.0f}) {
        gui_.events({test::cursor(from.x, from.y + dy)});
        settle(INSTALLED);
    }
    const ImVec2 top = row_point(0, -7.0f); // the upper half of the first row
    gui_.events({test::cursor(top.x, top.y)});
    settle(INSTALLED);
    EXPECT_EQ(pages().drag.row, std::optional<std::size_t>(2));
    EXPECT_EQ(pages().drag.drop, 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"})) << "nothing moves before the drop";
    events(INSTALLED, {test::button(0, GLFW_RELEASE)});

    EXPECT_EQ(names(), (std::vector<std::string>{"C", "A", "B"}));
    EXPECT_TRUE(mods::mods_changed(*state_));
    EXPECT_TRUE(pages().list.entries[0].enabled) << "the dragged row's checkbox did not tick";
    EXPECT_TRUE(state_->documents.save_openmw().empty());
    EXPECT_FALSE(mods::mods_changed(*state_));
    EXPECT_EQ(test::read_text(at("tes3mp/openmw.cfg")),
              "fallback=Water_Map_Alpha,0.4\n" + mods_line("C") + mods_line("A") + mods_line("B", false));
}

TEST_F(ModsPagesTest, ClickTicksAndContextMenuMovesToTheEnd) {
    for (auto name : {"A", "B", "C"}) mod(name);
    start(mods_line("A", false) + mods_line("B") + mods_line("C"));
    settle(INSTALLED);
    click_at(INSTALLED, row_point(0));
    EXPECT_FALSE(pages().list.entries[0].enabled) << "a click beside the controls is no tick";
    click(INSTALLED, "A");
    EXPECT_TRUE(pages().list.entries[0].enabled) << "the name ticks like the checkbox";
    EXPECT_TRUE(mods::mods_changed(*state_));

    click_at(INSTALLED, row_point(0), 1);
    ASSERT_TRUE(shown("Переместить в конец"));
    click(INSTALLED, "Переместить в конец");
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A"}));
    click_at(INSTALLED, row_point(2), 1);
    click(INSTALLED, "Переместить в начало");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ModsPagesTest, RescanListsANewFolderOnceAndPacksWithTheirLabel) {
    mod("A");
    start(mods_line("A"));
    settle(INSTALLED);
    mod("Rain");
    mod("Sky_pack");
    click(INSTALLED, "Обновить список");
    tasks_done(INSTALLED);
    click(INSTALLED, "Обновить список");
    tasks_done(INSTALLED);
    ASSERT_EQ(names(), (std::vector<std::string>{"A", "Rain", "Sky"}));
    const auto& rain = pages().list.entries[1];
    EXPECT_FALSE(rain.enabled);
    EXPECT_EQ(flows::mod_description(rain), "Мод, установленный пользователем.");
    EXPECT_FALSE(mods::mods_changed(*state_)) << "new rows are not a list change";

    // The pack's label stands on its own row, and the description shows over the name.
    const auto* sky = probe_.find("Sky");
    const auto* label = probe_.find("граф. пак");
    ASSERT_TRUE(sky && label);
    EXPECT_EQ(probe_.count("граф. пак"), 1u);
    EXPECT_FLOAT_EQ(label->min.y, sky->min.y);
    EXPECT_GT(label->min.x, sky->max.x);
    gui_.events({test::cursor(centre(*probe_.find("Rain")).x, centre(*probe_.find("Rain")).y)});
    settle(INSTALLED);
    EXPECT_TRUE(shown("Мод, установленный пользователем."));
}

TEST_F(ModsPagesTest, DeleteAsksFirstAndNeverDeletesOutsideMods) {
    mod("A");
    mod("Rain");
    stdfs::create_directories(at("elsewhere/Data"));
    const std::string outside = at("elsewhere/Data").string();
    start(mods_line("A") + mods_line("Rain") + data_line(outside));
    settle(INSTALLED);
    ASSERT_EQ(probe_.count("##delete"), 3u);

    // "Нет" takes the question back.
    click(INSTALLED, "##delete", 1);
    EXPECT_TRUE(shown("Удалить Rain?"));
    click(INSTALLED, "Нет");
    EXPECT_FALSE(shown("Удалить Rain?"));
    EXPECT_TRUE(stdfs::exists(at("MODS/Rain")));
    EXPECT_EQ(names().size(), 3u);

    // "Да" removes the folder and the row; closing then saves openmw.cfg without it.
    click(INSTALLED, "##delete", 1);
    click(INSTALLED, "Да");
    tasks_done(INSTALLED);
    EXPECT_FALSE(stdfs::exists(at("MODS/Rain")));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "Data"}));
    EXPECT_TRUE(pages().list.folder_changed);
    EXPECT_FALSE(mods::mods_changed(*state_));
    EXPECT_TRUE(state_->documents.save_after_folder_deletion().empty());
    EXPECT_FALSE(pages().list.folder_changed);
    EXPECT_EQ(test::read_text(at("tes3mp/openmw.cfg")), mods_line("A") + data_line(outside));

    // A data folder outside MODS leaves the list and stays on disk.
    click(INSTALLED, "##delete", 1);
    click(INSTALLED, "Да");
    tasks_done(INSTALLED);
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(stdfs::exists(at("elsewhere/Data")));
    EXPECT_TRUE(mods::mods_changed(*state_)) << "only a list change takes it out of openmw.cfg";
}

// A name far wider than the list is cut with "…" and shown whole in the tooltip; the row's buttons
// and the panel beside the list keep their places, the delete question's too.
TEST_F(ModsPagesTest, LongNameIsCutAndTheButtonsStayInPlace) {
    std::string long_name;
    for (int i = 0; i < 6; ++i) long_name += "Очень длинное имя "; // 200 bytes: a folder may hold it
    long_name += "мода";
    mod("A");
    start(mods_line("A"));
    settle(INSTALLED);
    const auto open_before = *probe_.find("Открыть папку MODS");
    const float short_trash_right = probe_.find("##delete")->max.x;

    mod(long_name);
    click(INSTALLED, "Обновить список");
    tasks_done(INSTALLED);
    ASSERT_EQ(names(), (std::vector<std::string>{"A", long_name}));
    const auto open_after = *probe_.find("Открыть папку MODS");
    EXPECT_EQ(open_after.min.x, open_before.min.x);
    EXPECT_EQ(open_after.min.y, open_before.min.y);
    ASSERT_EQ(probe_.count("##delete"), 2u);
    const mods::ItemProbe::Item* second_trash = nullptr;
    for (const auto& item : probe_.items)
        if (item.label == "##delete") second_trash = &item;
    ASSERT_NE(second_trash, nullptr);
    const auto long_trash = *second_trash;
    EXPECT_LT(long_trash.max.x, open_after.min.x) << "the delete button stays beside the name, in the list";
    EXPECT_GE(long_trash.min.x, short_trash_right) << "and after a short name's";

    EXPECT_FALSE(shown(long_name)) << "the whole name is not drawn in the row";
    const mods::ItemProbe::Item* cut = nullptr;
    for (const auto& item : probe_.items)
        if (item.label.ends_with("…") && long_name.starts_with(item.label.substr(0, item.label.size() - 3)))
            cut = &item;
    ASSERT_NE(cut, nullptr);
    EXPECT_LT(cut->max.x, long_trash.min.x);
    gui_.events({test::cursor(centre(*cut).x, centre(*cut).y)});
    settle(INSTALLED);
    EXPECT_TRUE(shown(long_name)) << "the tooltip names it whole";
    EXPECT_TRUE(shown("Мод, установленный пользователем."));

    click(INSTALLED, "##delete", 1);
    ASSERT_TRUE(shown("Нет"));
    EXPECT_LT(probe_.find("Нет")->max.x, open_after.min.x);
    click(INSTALLED, "Нет");
}

// The devserver serves both catalogues, a preview picture and the archives.
class CatalogueTest : public ModsPagesTest {
protected:
    void SetUp() override {
        auto file = [&](std::string_view rel, std::string_view content) {
            test::write_text(scenario_.path() / "files" / rel, content);
        };
        file("mods/Big_Rain.zip/Big Rain/rain.esp", "rain");
        file("gp/a.zip/SkyA/textures/sky.dds", "sky");
        file("gp/b.zip/SkyB/meshes/cloud.nif", "cloud");
        file("pics/rain.png", test::encode_png(4, 3, test::gradient_rgba(4, 3)));
        test::write_text(scenario_.path() / "catalogue" / "mods.json",
                         R"([{"title":"Большой дождь","description":"Капли","author":"Автор","porting":"Порт",
                              "url":"{HTTPS}/mods/Big_Rain.zip","image_url":"{HTTPS}/pics/rain.png"}])");
        test::write_text(
            scenario_.path() / "catalogue" / "gp.json",
            R"([{"title":"Sky","description":"Небо","urls":"{HTTPS}/gp/a.zip\r\n{HTTPS}/gp/b.zip",
                              "image_url":""}])");
        server_ = std::make_unique<test::DevServer>(scenario_.path());
        if (!server_->started()) GTEST_SKIP() << server_->error();
        site_.emplace("VELMORA_SITE_BASE_URL", server_->https(""));
        mod("A");
        start(mods_line("A"));
    }

    // Loads the page's catalogue, installs its one entry and acknowledges the success.
    void install(Page page) {
        frame(page);
        EXPECT_TRUE(shown("Загрузка данных..."));
        ASSERT_TRUE(run_until(page, [&] { return shown("Установить"); })) << "the catalogue never showed";
        click(page, "Установить");
        // The row joins the list once its description was read.
        ASSERT_TRUE(run_until(page, [&] { return shown("Ок") && !state_->mods_folder.busy(); }))
            << "the install never ended";
        EXPECT_FALSE(shown("Установить")) << "the list is hidden while the success shows";
        EXPECT_FALSE(shown("Ошибка загрузки!"));
        click(page, "Ок");
        EXPECT_TRUE(shown("Установлено"));
        EXPECT_FALSE(shown("Установить"));
    }

    test::TempDir scenario_;
    std::unique_ptr<test::DevServer> server_;
    std::optional<ScopedEnv> site_;
};

TEST_F(CatalogueTest, OnlineModInstallEndsTickedAtTheEndOfTheList) {
    install(&mods::draw_online_mods);
    EXPECT_TRUE(stdfs::exists(at("MODS/Big Rain/rain.esp")));
    EXPECT_EQ(archive_in(at("MODS"), "Big_Rain"), std::nullopt);
    ASSERT_EQ(names(), (std::vector<std::string>{"A", "Big Rain"}));
    EXPECT_TRUE(pages().list.entries.back().enabled);
    EXPECT_TRUE(mods::mods_changed(*state_));

    // The preview arrived as one texture; a click enlarges it, another goes back.
    ASSERT_TRUE(run_until(&mods::draw_online_mods, [&] { return textures_.created == 1; }));
    EXPECT_EQ(textures_.last_width, 4u);
    EXPECT_EQ(textures_.last_bytes, 4u * 3u * 4u);
    click(&mods::draw_online_mods, "picture");
    EXPECT_TRUE(pages().image_shown);
    EXPECT_FALSE(shown("Установлено"));
    click(&mods::draw_online_mods, "enlarged_picture");
    EXPECT_FALSE(pages().image_shown);
    EXPECT_EQ(textures_.created, 1u);
}

// Drawn by the main page as the frame loop draws it: a catalogue page's picture textures go when
// the page is left (for another sub-tab, or with the settings page), and come back, fetched again,
// when it is shown again.
TEST_F(CatalogueTest, PicturesAreReleasedWhenTheirPageClosesAndLoadedAgainWhenItOpens) {
    auto main_frame = [&] {
        app::FrameContext ctx{runtime_, textures_, gui_.input, {}};
        gui_.frame([&] { gui::draw_main_page(*state_, ctx); });
    };
    auto main_until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 4000; ++i) {
            main_frame();
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    auto freed = [&](gui_backend::TextureId id) {
        return std::find(textures_.freed_ids.begin(), textures_.freed_ids.end(), id) !=
               textures_.freed_ids.end();
    };
    state_->shell.settings_open = true;
    state_->settings_page.tab = settings::Tab::Mods;
    state_->settings_page.mods_sub_tab = gui::ModsSubTab::Online;
    ASSERT_TRUE(main_until([&] { return textures_.created == 1; })) << "the picture never arrived";
    const gui_backend::TextureId first = textures_.next_id - 1;
    main_frame();
    EXPECT_FALSE(freed(first));

    state_->settings_page.mods_sub_tab = gui::ModsSubTab::GraphicalPacks;
    main_frame();
    EXPECT_TRUE(freed(first)) << "the sub-tab was left";

    state_->settings_page.mods_sub_tab = gui::ModsSubTab::Online;
    ASSERT_TRUE(main_until([&] { return textures_.created == 2; })) << "the page shown again fetches again";
    const gui_backend::TextureId second = textures_.next_id - 1;
    EXPECT_EQ(textures_.last_width, 4u);

    state_->shell.settings_open = false;
    main_frame();
    EXPECT_TRUE(freed(second)) << "the settings page was closed";
    std::size_t fetches = 0;
    for (const auto& line : server_->requests()) fetches += line.find("/pics/rain.png") != std::string::npos;
    EXPECT_EQ(fetches, 2u);
}

// Six pictures of 4 MiB each (as large as a picture becomes) against a budget of 16 MiB: those
// scrolled away go while the others arrive, and one comes back, fetched again, when its cell does.
TEST_F(CatalogueTest, PicturesOffScreenGoPastTheBudgetAndComeBackWithTheirCells) {
    constexpr auto page = &mods::draw_online_mods;
    const std::string png = test::encode_png(1024, 1024, std::vector<std::uint8_t>(1024u * 1024u * 4u, 200));
    std::string entries;
    for (int i = 0; i < 6; ++i) {
        test::write_text(scenario_.path() / "files" / "pics" / (std::to_string(i) + ".png"), png);
        entries += std::string(i ? "," : "") + R"({"title":"Мод )" + std::to_string(i) +
                   R"(","description":"d","author":"a","porting":"","url":"{HTTPS}/mods/)" +
                   std::to_string(i) + R"(.zip","image_url":"{HTTPS}/pics/)" + std::to_string(i) +
                   R"(.png"})";
    }
    test::write_text(scenario_.path() / "catalogue" / "mods.json", "[" + entries + "]");
    auto fetches = [&](std::string_view path) {
        std::size_t n = 0;
        for (const auto& line : server_->requests()) n += line.find(path) != std::string::npos;
        return n;
    };
    ASSERT_TRUE(run_until(page, [&] { return textures_.created >= 1; }));
    for (int i = 0; i < 30 && textures_.created < 6; ++i) {
        const std::size_t before = textures_.created;
        events(page, {test::cursor(300, 200), test::scroll(0, -4)}); // about one cell
        const bool arrived = run_until(
            page, [&] { return textures_.created > before; }, 1s);
        (void)arrived; // a step that shows no new cell brings nothing
    }
    ASSERT_EQ(textures_.created, 6u) << "every picture arrived once";
    EXPECT_GE(textures_.freed, 2u) << "no more than the budget and what is on screen stays";
    EXPECT_EQ(fetches("/pics/0.png"), 1u);

    // Back at the top the first cells come back; more than one picture may arrive in one frame.
    events(page, {test::cursor(300, 200), test::scroll(0, 100)});
    ASSERT_TRUE(run_until(page, [&] { return fetches("/pics/0.png") == 2 && textures_.created >= 7; }))
        << "the first cell is back on screen";
    EXPECT_EQ(fetches("/pics/0.png"), 2u);
}

TEST_F(CatalogueTest, FailedDownloadShowsItsErrorUntilOkThenTheNextInstallStartsAfresh) {
    constexpr auto page = &mods::draw_online_mods;
    ASSERT_TRUE(server_->fault("404", "/mods/Big_Rain.zip"));
    ASSERT_TRUE(run_until(page, [&] { return shown("Установить"); }));
    click(page, "Установить");
    ASSERT_TRUE(run_until(page, [&] { return shown("Ошибка загрузки!"); }));
    EXPECT_TRUE(shown("При загрузке произошла ошибка, убедитесь, что у вас есть доступ к сайту Velmora."));
    EXPECT_FALSE(shown("Установить"));
    click(page, "Ок");
    EXPECT_FALSE(shown("Ошибка загрузки!"));

    ASSERT_TRUE(server_->fault("none"));
    click(page, "Установить");
    EXPECT_FALSE(shown("Ошибка загрузки!")) << "the new install shows its own progress";
    ASSERT_TRUE(run_until(page, [&] { return shown("Ок") && !state_->mods_folder.busy(); }));
    EXPECT_TRUE(shown("Установка 'Большой дождь' успешно завершена!"));
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "Big Rain"}));
}

// A failed fetch is no empty page: it says what happened and "Повторить" fetches again.
TEST_F(CatalogueTest, FailedCatalogueShowsItsErrorAndRetryShowsTheList) {
    constexpr auto page = &mods::draw_online_mods;
    ASSERT_TRUE(server_->fault("500"));
    ASSERT_TRUE(run_until(page, [&] { return shown("Не удалось загрузить каталог"); }));
    EXPECT_TRUE(shown(pages().online.list.error().message));
    EXPECT_FALSE(shown("Загрузка данных..."));
    EXPECT_FALSE(server_->fault_hits().empty());

    ASSERT_TRUE(server_->fault("none"));
    click(page, "Повторить");
    EXPECT_FALSE(shown("Не удалось загрузить каталог"));
    ASSERT_TRUE(run_until(page, [&] { return shown("Установить"); }));
    EXPECT_TRUE(shown("Большой дождь"));
}

// "Отменить" in the page keeps what was downloaded, "Продолжить" finishes it; the success then
// tells the mod is on (the install ticks it) and not to tick it.
TEST_F(CatalogueTest, CancelledInstallContinuesFromThePage) {
    constexpr auto page = &mods::draw_online_mods;
    ASSERT_TRUE(server_->fault("stall", "/mods/Big_Rain.zip"));
    ASSERT_TRUE(run_until(page, [&] { return shown("Установить"); }));
    click(page, "Установить");
    ASSERT_TRUE(run_until(page, [&] { return pages().online.install.view().progress.done > 0; }));
    click(page, "Отменить");
    ASSERT_TRUE(run_until(page, [&] { return shown("Продолжить"); }));
    EXPECT_FALSE(shown("Установить"));
    EXPECT_NE(archive_in(at("MODS"), "Big_Rain"), std::nullopt);

    ASSERT_TRUE(server_->fault("none"));
    click(page, "Продолжить");
    ASSERT_TRUE(run_until(page, [&] { return shown("Ок") && !state_->mods_folder.busy(); }));
    EXPECT_TRUE(shown("Установка 'Большой дождь' успешно завершена!"));
    EXPECT_TRUE(shown("Мод установлен и включён во вкладке 'Пользовательские'."));
    pages().list.entries.back().enabled = false; // unticked on the other sub-tab meanwhile
    frame(page);
    EXPECT_TRUE(shown("Мод установлен. Включите его во вкладке 'Пользовательские'."));
}

TEST_F(CatalogueTest, GraphicalPackInstallEndsTickedAtTheEndOfTheList) {
    install(&mods::draw_graphical_packs);
    EXPECT_TRUE(stdfs::exists(at("MODS/Sky_pack/textures/sky.dds")));
    EXPECT_TRUE(stdfs::exists(at("MODS/Sky_pack/meshes/cloud.nif")));
    ASSERT_EQ(names(), (std::vector<std::string>{"A", "Sky"}));
    EXPECT_TRUE(pages().list.entries.back().enabled);
    EXPECT_TRUE(pages().list.entries.back().is_pack);
    EXPECT_TRUE(settings::pack_installed(pages().list, "Sky"));
}

} // namespace

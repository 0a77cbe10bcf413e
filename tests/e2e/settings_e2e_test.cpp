// The settings page in the real window: every tab on screen, an edit applied to the files.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace velmora::e2e;

namespace {

// Starts the launcher, waits for the update and opens the settings page.
void open_settings(LauncherRun& run) {
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(run.open_settings_after_update()) << run.log();
}

TEST(SettingsE2E, ACheckboxAndTheChatKeyReachTheFiles) {
    LauncherRun run;
    ASSERT_TRUE(run.ready()) << run.error();
    const auto client_cfg = run.install() / "tes3mp/tes3mp-client-default.cfg";
    ASSERT_NO_FATAL_FAILURE(open_settings(run));
    run.click(17, 81); // "Всегда бежать"
    run.click(118, TAB_Y);
    run.click(245, 364); // the field of "Кнопка чата:"
    run.key("F5");
    std::this_thread::sleep_for(300ms);
    run.screenshot("settings-edited");
    run.click(APPLY_X, APPLY_Y);
    std::this_thread::sleep_for(1s);
    auto user_cfg =
        fs::path(run.install().parent_path().parent_path() / "home/Documents/My Games/OpenMW/settings.cfg");
    ASSERT_TRUE(fs::exists(user_cfg));
    auto settings = velmora::test::read_text(user_cfg);
    EXPECT_TRUE(contains(settings, "[Input]\r\n")) << settings;
    EXPECT_TRUE(contains(settings, "always run=true\r\n")) << settings;
    auto client = velmora::test::read_text(client_cfg);
    EXPECT_TRUE(contains(client, "keySay=F5\r\n")) << client;
    EXPECT_TRUE(contains(client, "keyChatMode=F2\r\n")) << client;
    // Every line of the written files ends with "\r\n".
    for (const auto* text : {&settings, &client}) {
        for (std::size_t i = 0; i < text->size(); ++i) {
            if ((*text)[i] == '\n') {
                EXPECT_TRUE(i > 0 && (*text)[i - 1] == '\r');
            }
        }
    }
    run.kill();
}

TEST(SettingsE2E, Screens) {
    LauncherRun run;
    ASSERT_TRUE(run.ready()) << run.error();
    ASSERT_NO_FATAL_FAILURE(open_settings(run));
    run.screenshot("settings-basic");
    const std::pair<const char*, int> tabs[] = {{"interface", 118},   {"visual", 198}, {"graphics", 272},
                                                {"performance", 373}, {"mods", 468},   {"debug", 527}};
    for (auto [name, x] : tabs) {
        run.click(x, TAB_Y);
        std::this_thread::sleep_for(600ms);
        run.screenshot(std::string("settings-") + name);
        std::vector<std::pair<const char*, int>> sub_tabs;
        if (std::string(name) == "graphics") sub_tabs = {{"shadows", 101}, {"water", 147}, {"light", 190}};
        if (std::string(name) == "mods") sub_tabs = {{"online", 151}, {"packs", 238}, {"installed", 64}};
        for (auto [sub, sx] : sub_tabs) {
            run.click(sx, SUB_TAB_Y);
            std::this_thread::sleep_for(1500ms);
            run.screenshot(std::string("settings-") + name + "-" + sub);
            if (std::string(sub) == "online") {
                // The second title carries Latin-1 letters ("Étoilé"), drawn at the title size.
                for (int i = 0; i < 10; ++i) run.scroll(220, 300, false);
                std::this_thread::sleep_for(800ms);
                run.screenshot("settings-mods-online-scrolled");
            }
        }
    }
    run.kill();
}

// The keyboard alone: Tab shows the focus on the settings page, Escape leaves it, Enter plays.
TEST(SettingsE2E, TabEscapeAndEnter) {
    LauncherRun run;
    ASSERT_TRUE(run.ready()) << run.error();
    ASSERT_NO_FATAL_FAILURE(open_settings(run));
    // The close button and the seven tab labels, then the first box of the page.
    for (int i = 0; i < 10; ++i) {
        run.key("Tab");
        std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(300ms);
    run.screenshot("settings-focus");
    run.key("Escape");
    std::this_thread::sleep_for(800ms);
    run.screenshot("settings-left-by-escape");
    run.key("Return");
    EXPECT_EQ(run.wait_exit(20s), 0) << run.log();
    // The stand-in runs detached: its record may still be in writing when the launcher has gone.
    LauncherRun::wait_for([&] { return contains(run.recorded("wine"), "--\n"); }, 10s);
    EXPECT_EQ(run.recorded("wine"), "cmd\n/c\npatch.cmd\n--\n");
}

} // namespace

namespace {

TEST(ModsE2E, AnOnlineModInstallsTickedAndReachesOpenMwCfg) {
    LauncherRun run;
    ASSERT_TRUE(run.ready()) << run.error();
    ASSERT_NO_FATAL_FAILURE(open_settings(run));
    run.click(468, TAB_Y);     // "Моды"
    run.click(151, SUB_TAB_Y); // "В сети"
    std::this_thread::sleep_for(1500ms);
    run.click(45, 398); // "Установить" of the first mod
    ASSERT_TRUE(
        LauncherRun::wait_for([&] { return fs::exists(run.install() / "MODS/Ashlands Grass/mod.txt"); }, 30s))
        << run.log();
    std::this_thread::sleep_for(1s);
    run.screenshot("mods-online-installed");
    run.click(64, SUB_TAB_Y); // "Пользовательские"
    std::this_thread::sleep_for(800ms);
    run.screenshot("mods-installed-list");
    run.click(APPLY_X, APPLY_Y);
    std::this_thread::sleep_for(1s);
    auto cfg = velmora::test::read_text(run.install() / "tes3mp/openmw.cfg");
    auto line = cfg.find("MODS\\Ashlands Grass\"\n");
    ASSERT_NE(line, std::string::npos) << cfg;
    auto start = cfg.rfind('\n', line);
    EXPECT_EQ(cfg.substr(start + 1, 6), "data=\"") << cfg.substr(start + 1, line - start + 20);
    run.kill();
}

} // namespace

/*
 * Drives the settings page through SettingsPageHarness, whose frame, click and press_key calls
 * advance the GUI. Each test then checks the state the page edits: the selected tab, the settings
 * documents and their modified flags, and the shell's open and close flags. Closing with edits
 * shows the Unsaved tab instead of requesting the close. Apply starts a save that each test
 * completes with finish_save before it inspects the files. LauncherFolder gives the tests that
 * write files a temporary working folder and HOME, so the documents bind to paths under it.
 */
#include "gui/settings_page.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/mods/mods_state.hpp"

#include "appcore/paths.hpp"
#include "flows/settings_labels.hpp"
#include "gui/settings_page_parts.hpp"
#include "gui/support/settings_page_harness.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using settings::Tab;
using test::BODY_WINDOW;
using test::PAGE_WINDOW;
using test::SettingsPageHarness;
using test::Widget;

namespace {

namespace stdfs = std::filesystem;

// Each Widget names the window it is drawn in and the chain of ID labels that leads to the
// control; APPLY sits two child panels deep in the page window.
const Widget CLOSE{PAGE_WINDOW, {"❌"}};
const Widget APPLY{PAGE_WINDOW, {"bottom_panel", "bottom_right", "Применить"}};
// Cancel belongs to the unsaved-changes question, which is drawn in the body window once the tab
// is Unsaved.
const Widget CANCEL{BODY_WINDOW, {"Отменить"}};
const Widget ALWAYS_RUN{BODY_WINDOW, {"Всегда бежать", "Всегда бежать"}};
const Widget HD_FONT{BODY_WINDOW, {"Использовать HD шрифт", "Использовать HD шрифт"}};
// Fields pair the row's visible label with the field's hidden ## ID, so the click finds the
// control rather than the label.
const Widget CHAT_KEY{BODY_WINDOW, {"Кнопка чата:", "##key"}};
const Widget WINDOW_MODE{BODY_WINDOW, {"Режим окна:", "##Режим окна:"}};

// Tab labels are buttons inside the page window's top_panel child, looked up by their visible
// title.
Widget tab(std::string_view title) {
    return {PAGE_WINDOW, {"top_panel", title}};
}

// What the frame loop does after the page asked to close, then the main page's settings button.
void leave_and_reopen(SettingsPageHarness& h) {
    h.frame();
    // Stops the test if the preceding frame did not actually close the page, so the later checks
    // never run against a page that stayed open.
    ASSERT_FALSE(h.state.shell.settings_open);
    h.state.shell.settings_open = true;
    h.frame();
}

// Opening the Graphics tab alone leaves the settings changed, so the ❌ click shows the Unsaved
// question and requests no close.
TEST(SettingsPage, ClosingAfterOpeningGraphicsAsksAboutUnsavedChanges) {
    SettingsPageHarness h;
    h.frame();
    ASSERT_TRUE(h.click(tab("Графика")));
    EXPECT_EQ(h.state.settings_page.tab, Tab::Graphics);
    // Drawing the sub-page keeps distant terrain in step with the viewing distance.
    EXPECT_EQ(h.state.documents.user_settings.find("Terrain", "distant terrain"), "false");
    ASSERT_TRUE(h.click(CLOSE));
    EXPECT_EQ(h.state.settings_page.tab, Tab::Unsaved);
    EXPECT_FALSE(h.state.shell.settings_close_requested);
}

// With nothing touched, ❌ requests the close at once, the tab stays Basic and the user settings
// stay unmodified.
TEST(SettingsPage, ClosingAtOnceLeavesWithoutAQuestion) {
    SettingsPageHarness h;
    h.frame();
    ASSERT_TRUE(h.click(CLOSE));
    EXPECT_TRUE(h.state.shell.settings_close_requested);
    EXPECT_EQ(h.state.settings_page.tab, Tab::Basic);
    EXPECT_FALSE(h.state.documents.user_settings.modified);
}

// Cancel on the Unsaved question closes the page without discarding anything. After reopening, the
// edit and the modified flag are still there, so a second ❌ asks again.
TEST(SettingsPage, CancelKeepsTheEditsAndAsksAgain) {
    SettingsPageHarness h;
    h.frame();
    ASSERT_TRUE(h.click(ALWAYS_RUN));
    EXPECT_EQ(h.state.documents.user_settings.find("Input", "always run"), "true");
    ASSERT_TRUE(h.click(CLOSE));
    ASSERT_EQ(h.state.settings_page.tab, Tab::Unsaved);
    ASSERT_TRUE(h.click(CANCEL));
    EXPECT_TRUE(h.state.shell.settings_close_requested);
    EXPECT_EQ(h.state.settings_page.tab, Tab::Basic);

    leave_and_reopen(h);
    EXPECT_EQ(h.state.documents.user_settings.find("Input", "always run"), "true");
    EXPECT_TRUE(h.state.documents.user_settings.modified);
    ASSERT_TRUE(h.click(CLOSE));
    EXPECT_EQ(h.state.settings_page.tab, Tab::Unsaved);
    EXPECT_FALSE(h.state.shell.settings_close_requested);
}

// Escape is the ❌ button: it leaves at once, or asks first when something was changed.
TEST(SettingsPage, EscapeClosesThePageOrAsksFirst) {
    // Runs the same steps without an edit and after toggling always run. A fresh harness on each
    // pass keeps the two cases apart.
    for (bool edited : {false, true}) {
        SettingsPageHarness h;
        h.frame();
        if (edited) {
            ASSERT_TRUE(h.click(ALWAYS_RUN));
        }
        h.press_key(GLFW_KEY_ESCAPE); // the harness ends a closing page in the frame after the key
        // An unedited page is closed by Escape, while an edited one stays open on the Unsaved tab.
        EXPECT_EQ(h.state.shell.settings_open, edited) << edited;
        EXPECT_EQ(h.state.settings_page.tab, edited ? Tab::Unsaved : Tab::Basic) << edited;
    }
}

// Escape in an open list closes the list; in the chat key field it is the key. The page stays.
TEST(SettingsPage, EscapeInAListOrTheKeyFieldKeepsThePageOpen) {
    SettingsPageHarness h;
    h.frame();
    ASSERT_TRUE(h.click(tab("Интерфейс")));
    ASSERT_TRUE(h.click(CHAT_KEY));
    h.press_key(GLFW_KEY_ESCAPE);
    // The key field takes Escape as the key name instead of passing it on to close the page.
    EXPECT_EQ(h.state.settings_page.say.text, "Escape");
    EXPECT_TRUE(h.state.shell.settings_open);

    ASSERT_TRUE(h.click(tab("Основные")));
    ASSERT_TRUE(h.click(WINDOW_MODE));
    // Any popup at any level counts, so the combo's list is found without knowing its ID.
    const auto list_open = [] {
        return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    };
    ASSERT_TRUE(list_open());
    h.press_key(GLFW_KEY_ESCAPE);
    EXPECT_FALSE(list_open());
    EXPECT_TRUE(h.state.shell.settings_open);
    EXPECT_EQ(h.state.settings_page.tab, Tab::Basic);
}

// Tab moves the focus over every control, tab labels and boxes included, with a ring in the focus
// colour; Enter or Space then works the focused control.
TEST(SettingsPage, TabMovesAVisibleFocusAndEnterOrSpaceWorksIt) {
    SettingsPageHarness h;
    h.frame();
    const auto tab_to = [&](std::string_view window, const std::vector<std::string_view>& path) {
        const ImGuiID id = SettingsPageHarness::id_of(SettingsPageHarness::window(window), path);
        // Presses Tab until ImGui's navigation ID reaches the target, at most 40 times so a
        // control that cannot be reached ends the loop; the result says whether it was reached.
        for (int i = 0; i < 40 && GImGui->NavId != id; ++i) h.press_key(GLFW_KEY_TAB);
        return GImGui->NavId == id;
    };
    const auto ring_drawn = [] {
        // Every vertex of the last frame's draw lists is scanned for the exact focus colour; any
        // such vertex counts as a drawn ring.
        for (const ImDrawList* list :
             std::span(ImGui::GetDrawData()->CmdLists, ImGui::GetDrawData()->CmdListsCount))
            for (const ImDrawVert& v : list->VtxBuffer)
                if (v.col == gui_backend::theme::FOCUS_COLOUR) return true;
        return false;
    };
    // Before any Tab press nothing has focus, so no vertex may carry the focus colour.
    EXPECT_FALSE(ring_drawn());

    ASSERT_TRUE(tab_to(PAGE_WINDOW, {"top_panel", "Интерфейс"}));
    EXPECT_TRUE(ring_drawn());
    h.press_key(GLFW_KEY_ENTER);
    EXPECT_EQ(h.state.settings_page.tab, Tab::Interface);

    ASSERT_TRUE(tab_to(PAGE_WINDOW, {"top_panel", "Основные"})); // round past the end
    h.press_key(GLFW_KEY_SPACE);
    EXPECT_EQ(h.state.settings_page.tab, Tab::Basic);

    ASSERT_TRUE(tab_to(ALWAYS_RUN.window, ALWAYS_RUN.path));
    EXPECT_TRUE(ring_drawn());
    // Space turns always run on and Enter turns it off again; neither key closes the page.
    h.press_key(GLFW_KEY_SPACE);
    EXPECT_EQ(h.state.documents.user_settings.find("Input", "always run"), "true");
    h.press_key(GLFW_KEY_ENTER);
    EXPECT_EQ(h.state.documents.user_settings.find("Input", "always run"), "false");
    EXPECT_TRUE(h.state.shell.settings_open);
}

TEST(SettingsPage, AKeyPressedInTheChatKeyFieldIsAnUnsavedChange) {
    SettingsPageHarness h;
    h.frame();
    ASSERT_TRUE(h.click(tab("Интерфейс")));
    ASSERT_TRUE(h.click(CHAT_KEY));
    h.press_key(GLFW_KEY_F5);
    EXPECT_EQ(h.state.settings_page.say.text, "F5");
    // say.changed alone makes the page count as edited, so the ❌ click below goes to Unsaved
    // although no document is modified.
    EXPECT_TRUE(h.state.settings_page.say.changed);
    EXPECT_FALSE(h.state.documents.client_cfg.modified); // the key reaches the client file with a save only
    ASSERT_TRUE(h.click(CLOSE));
    EXPECT_EQ(h.state.settings_page.tab, Tab::Unsaved);
}

TEST(SettingsPage, ANumberFieldClickedWithoutDraggingTakesATypedNumber) {
    SettingsPageHarness h;
    // Seeds a known font size and clears the flag, so the modified flag checked at the end can
    // come only from the typed value.
    h.state.documents.user_settings.set_text("GUI", "font size", "16");
    h.state.documents.user_settings.modified = false;
    h.frame();
    ASSERT_TRUE(h.click(tab("Интерфейс")));
    ASSERT_TRUE(h.click({BODY_WINDOW, {"Размер шрифта:", "##value"}}));
    // The field turns into a text field within the next frames.
    h.frame();
    h.frame();
    // Characters are sent only after the drag field has switched into ImGui's temporary text
    // input.
    ASSERT_NE(GImGui->ActiveId, 0u);
    ASSERT_TRUE(ImGui::TempInputIsActive(GImGui->ActiveId));
    h.gui.events({test::chr('1'), test::chr('3'), test::key(GLFW_KEY_ENTER, GLFW_PRESS),
                  test::key(GLFW_KEY_ENTER, GLFW_RELEASE)});
    // settle keeps drawing until the committed value reaches the user settings document.
    h.settle();
    EXPECT_EQ(h.state.documents.user_settings.find("GUI", "font size"), "13");
    EXPECT_TRUE(h.state.documents.user_settings.modified);
}

// A launcher folder in a temporary folder, HOME beside it, the documents as start-up binds them.
struct LauncherFolder {
    test::TempDir root;
    test::ScopedCwd cwd{root.path()};
    test::ScopedEnv home{"HOME", root.str("home").c_str()};
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", nullptr};

    // Only the tes3mp folder exists at the start, so files() reports nothing until a save writes a
    // file.
    LauncherFolder() { stdfs::create_directories(root.path() / "tes3mp"); }
    // Loads the documents from the standard paths, which resolve under the working folder and HOME
    // set above.
    void bind(app::AppState& s) const { s.documents.load(settings::standard_document_paths()); }
    stdfs::path user_settings() const { return root.path() / "home/Documents/My Games/OpenMW/settings.cfg"; }
    // Lists every regular file under the root as a path relative to it; folders are left out, so
    // folders a save creates do not show up.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : stdfs::recursive_directory_iterator(root.path()))
            if (e.is_regular_file()) out.push_back(stdfs::relative(e.path(), root.path()).string());
        return out;
    }
};

// True when each '\n' follows a '\r'; empty text and text without line breaks also pass, while a
// '\n' at index 0 fails.
bool crlf_only(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return true;
}

TEST(SettingsPage, TheLogButtonOpensTheLaunchersLogByItsFullPath) {
    LauncherFolder folder;
    SettingsPageHarness h;
    std::vector<std::string> opened;
    // open_file only records the path it is given, so the test can compare the path without
    // opening anything.
    h.state.shell.open_file = [&](const std::string& path) -> Result<> {
        opened.push_back(path);
        return {};
    };
    h.frame();
    ASSERT_TRUE(h.click(tab("Отладка")));
    ASSERT_TRUE(h.click({BODY_WINDOW, {"Открыть журнал"}}));
    // Under LauncherFolder the current folder is the temporary root, so the expected path is
    // root/launcher.log.
    EXPECT_EQ(opened, std::vector<std::string>{(stdfs::current_path() / "launcher.log").string()});
}

// Applying with nothing changed must write no file and still close the page, and the page reopens
// on Basic instead of the last tab shown.
TEST(SettingsPage, ApplyWithoutEditsWritesNothingAndReopensOnTheFirstTab) {
    LauncherFolder folder;
    SettingsPageHarness h;
    folder.bind(h.state);
    h.frame();
    ASSERT_TRUE(h.click(tab("Визуальное")));
    ASSERT_TRUE(h.click(APPLY));
    h.finish_save();
    EXPECT_TRUE(h.state.shell.settings_close_requested);
    EXPECT_EQ(folder.files(), std::vector<std::string>{});

    leave_and_reopen(h);
    EXPECT_EQ(h.state.settings_page.tab, Tab::Basic);
}

TEST(SettingsPage, ApplyWritesTheUserAndClientSettingsAndTheFonts) {
    LauncherFolder folder;
    // The chat layout file is created beforehand in the resource folder that the font save works
    // on.
    test::write_text(folder.root.path() / "tes3mp/vmresources/mygui/tes3mp_chat.layout", "Russo");
    SettingsPageHarness h;
    folder.bind(h.state);
    h.frame();
    ASSERT_TRUE(h.click(ALWAYS_RUN));
    ASSERT_TRUE(h.click(tab("Интерфейс")));
    ASSERT_TRUE(h.click(HD_FONT));
    // Toggling the HD font sets fonts_changed straight away, before any save.
    EXPECT_TRUE(h.state.settings_save.fonts().fonts_changed);
    ASSERT_TRUE(h.click(CHAT_KEY));
    h.press_key(GLFW_KEY_F5);
    ASSERT_TRUE(h.click(APPLY));
    h.finish_save();
    EXPECT_TRUE(h.state.shell.settings_close_requested);

    const std::string user =
        test::read_text(folder.root.path() / "home/Documents/My Games/OpenMW/settings.cfg");
    // The user settings are written with CRLF line endings throughout, the new key included.
    EXPECT_NE(user.find("[Input]\r\nalways run=true\r\n"), std::string::npos) << user;
    EXPECT_TRUE(crlf_only(user));
    const std::string client = test::read_text(folder.root.path() / "tes3mp/tes3mp-client-default.cfg");
    // The client file holds only the Chat section with the chosen key.
    EXPECT_EQ(client, "[Chat]\r\nkeySay=F5\r\n");
    // A successful save clears the modified and changed flags but keeps the key text shown in the
    // field.
    EXPECT_FALSE(h.state.documents.user_settings.modified);
    EXPECT_FALSE(h.state.settings_page.say.changed);
    EXPECT_EQ(h.state.settings_page.say.text, "F5");
    // The HD font reached the resource copy through the patcher.
    EXPECT_FALSE(h.state.settings_save.fonts().fonts_changed);
    EXPECT_NE(
        test::read_text(folder.root.path() / "tes3mp/vmresources/mygui/openmw_font.xml").find("pelagiad.ttf"),
        std::string::npos);
}

TEST(SettingsPage, ApplyHandsTheWorkingModsListToOpenmwCfg) {
    LauncherFolder folder;
    stdfs::create_directories(folder.root.path() / "MODS/Rain");
    stdfs::create_directories(folder.root.path() / "MODS/Sky_pack");
    test::write_text(folder.root.path() / "tes3mp/openmw.cfg", "encoding=win1251\n");
    SettingsPageHarness h;
    folder.bind(h.state);
    h.frame();
    // Replaces the mods list with Sky_pack enabled and Rain disabled, and marks it as changed so
    // the save writes it.
    auto& list = gui::mods::mods_state(h.state).list;
    list.entries = {settings::make_mod_entry(settings::mods_folder_path("Sky_pack"), "Sky_pack", true),
                    settings::make_mod_entry(settings::mods_folder_path("Rain"), "Rain", false)};
    list.list_changed = true;
    // Calls apply_settings directly instead of clicking Apply, since the list was changed without
    // drawing the Mods tab.
    gui::apply_settings(h.state);
    h.finish_save();
    EXPECT_TRUE(h.state.shell.settings_close_requested);
    EXPECT_FALSE(gui::mods::mods_changed(h.state));
    EXPECT_EQ(h.state.documents.openmw.mods.size(), 2u);
    const std::string cfg = test::read_text(folder.root.path() / "tes3mp/openmw.cfg");
    // An enabled mod is written as a data= line and a disabled one as a commented #data= line; sky
    // before rain shows that the list order is kept.
    const auto sky = cfg.find("data=\"" + settings::mods_folder_path("Sky_pack") + "\"");
    const auto rain = cfg.find("#data=\"" + settings::mods_folder_path("Rain") + "\"");
    ASSERT_NE(sky, std::string::npos) << cfg;
    ASSERT_NE(rain, std::string::npos) << cfg;
    EXPECT_LT(sky, rain);
}

// An update patches openmw.cfg on a task thread while the page holds the model it loaded; "Применить"
// keeps the patch's values and the player's edit, whichever came first.
TEST(SettingsPage, ApplyKeepsAnUpdatesOpenmwCfgPatchInEitherOrder) {
    // Runs both orders, each with a fresh folder and harness.
    for (bool patch_first : {true, false}) {
        LauncherFolder folder;
        const auto cfg = folder.root.path() / "tes3mp/openmw.cfg";
        test::write_text(
            cfg, "fallback=LightAttenuation_LinearRadiusMult,1.0\nfallback=Weather_Snow_Max_Snowflakes,25\n");
        SettingsPageHarness h;
        folder.bind(h.state);
        h.frame();
        // Writes a patch file beside openmw.cfg and applies it on disk, raising the snowflakes
        // from 25 to 50 behind the model the page loaded.
        auto patch = [&] {
            test::write_text(folder.root.path() / "tes3mp/openmw.cfg.patch",
                             "fallback=Weather_Snow_Max_Snowflakes,50\n");
            ASSERT_TRUE(settings::apply_openmw_patch());
        };
        // What picking "3x" in the light multiplier list stores.
        auto edit = [&] {
            gui::settings_stores(h.state).fallback.set("LightAttenuation_LinearRadiusMult", "3.0");
        };
        if (patch_first) {
            patch();
            edit();
        } else {
            edit();
            patch();
        }
        ASSERT_TRUE(h.click(APPLY));
        h.finish_save();
        EXPECT_TRUE(h.state.shell.settings_close_requested) << patch_first;
        // Either order must end with the player's 3.0 light multiplier and the patch's 50
        // snowflakes.
        EXPECT_EQ(test::read_text(cfg),
                  "fallback=LightAttenuation_LinearRadiusMult,3.0\nfallback=Weather_Snow_Max_Snowflakes,50\n")
            << patch_first;
    }
}

// Any vertex of the last frame in RED_TEXT counts as a drawn error message.
bool red_drawn() {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == gui::settings_parts::RED_TEXT) return true;
    return false;
}

TEST(SettingsPage, AnUncreatableSettingsFolderKeepsThePageOpenWithAMessage) {
    LauncherFolder folder;
    // HOME is a file: nothing can be created under it.
    test::write_text(folder.root.path() / "home", "");
    SettingsPageHarness h;
    folder.bind(h.state);
    h.frame();
    ASSERT_TRUE(h.click(ALWAYS_RUN));
    ASSERT_TRUE(h.click(APPLY));
    h.finish_save();
    // One more frame draws the page with the failure it recorded.
    h.frame();
    EXPECT_TRUE(h.state.shell.settings_open);
    EXPECT_FALSE(h.state.shell.settings_close_requested);
    EXPECT_TRUE(h.state.settings_save.view().folder_failed);
    EXPECT_TRUE(h.state.documents.user_settings.modified);
    // The only file is the home file itself: the failed save created nothing.
    EXPECT_EQ(folder.files(), std::vector<std::string>{"home"});
    EXPECT_TRUE(red_drawn());
}

TEST(SettingsPage, AFailedSaveNamesTheFileAndStaysOpenWithTheEdits) {
    LauncherFolder folder;
    // A section header without its closing bracket makes the save treat the file as damaged.
    const std::string broken = "[Input]\n[broken\n";
    test::write_text(folder.user_settings(), broken);
    SettingsPageHarness h;
    folder.bind(h.state);
    h.frame();
    ASSERT_TRUE(h.click(ALWAYS_RUN));
    ASSERT_TRUE(h.click(APPLY));
    h.finish_save();
    h.frame();
    EXPECT_TRUE(h.state.shell.settings_open);
    EXPECT_FALSE(h.state.shell.settings_close_requested);
    EXPECT_EQ(h.state.documents.user_settings.find("Input", "always run"), "true");
    EXPECT_TRUE(h.state.documents.user_settings.modified);
    // The damaged file is left exactly as it was.
    EXPECT_EQ(test::read_text(folder.user_settings()), broken);
    const auto& failures = h.state.settings_save.view().failure_lines;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Не удалось сохранить " + folder.user_settings().string() +
                               ": файл повреждён и оставлен без изменений.");
    EXPECT_TRUE(red_drawn());

    // Once the file is mended the same edits save, over what the file holds now.
    test::write_text(folder.user_settings(), "[Video]\nvsync=true\n");
    ASSERT_TRUE(h.click(APPLY));
    h.finish_save();
    EXPECT_TRUE(h.state.shell.settings_close_requested);
    EXPECT_TRUE(h.state.settings_save.view().failure_lines.empty());
    const std::string saved = test::read_text(folder.user_settings());
    EXPECT_NE(saved.find("[Input]\r\nalways run=true\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[Video]\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("vsync=true\r\n"), std::string::npos) << saved;
}

// The window-mode list shows the stored mode for every stored pair, and every pick stores its mode,
// the item already shown too: "Оконный" stands for border with and without fullscreen.
TEST(SettingsPage, WindowModeListStoresEveryPick) {
    const Widget mode{BODY_WINDOW, {"Режим окна:", "##Режим окна:"}};
    const std::string_view items[] = {"Оконный", "Оконный без рамки", "Полноэкранный"};
    // Index by pick: the border and fullscreen values each list item stores.
    const std::pair<std::string, std::string> stored_by_pick[] = {
        {"true", "false"}, {"false", "false"}, {"false", "true"}};
    struct Stored {
        const char* border;
        const char* fullscreen;
        // shown is the item the list shows for the stored pair; true/true shows item 0, so
        // "Оконный" covers two pairs.
        std::size_t shown;
    };
    SettingsPageHarness h;
    settings::ConfigFile& user = h.state.documents.user_settings;
    const settings::Row& row = *flows::find_row_by_label("Режим окна:");
    h.frame();
    for (Stored stored :
         {Stored{"true", "false", 0}, {"false", "false", 1}, {"false", "true", 2}, {"true", "true", 0}}) {
        for (std::size_t pick = 0; pick < 3; ++pick) {
            const std::string where =
                std::string(stored.border) + "/" + stored.fullscreen + " pick " + std::to_string(pick);
            user.set_text("Video", "window border", stored.border);
            user.set_text("Video", "fullscreen", stored.fullscreen);
            // Clearing the flag makes the check below see only this pick's effect.
            user.modified = false;
            EXPECT_EQ(settings::read_choice(gui::settings_stores(h.state), row), stored.shown) << where;
            ASSERT_TRUE(h.click(mode)) << where;
            const ImGuiWindow* popup = SettingsPageHarness::window("##Combo_00");
            ASSERT_NE(popup, nullptr) << where;
            const int index = static_cast<int>(pick);
            // Rebuilds the ID ImGui gives an item drawn under a pushed int index: the label is
            // hashed with a seed made by hashing the index within the popup's ID.
            const ImGuiID item = ImHashStr(items[pick].data(), items[pick].size(),
                                           ImHashData(&index, sizeof index, popup->ID));
            ASSERT_TRUE(h.click("##Combo_00", item)) << where;
            EXPECT_EQ(user.find("Video", "window border"), stored_by_pick[pick].first) << where;
            EXPECT_EQ(user.find("Video", "fullscreen"), stored_by_pick[pick].second) << where;
            // modified turns true only when the pick changes a stored value. For example, stored
            // true/true with pick 0 writes true/false, so fullscreen changes; stored true/false
            // with pick 0 writes the same pair and leaves modified false.
            EXPECT_EQ(user.modified, stored.border != stored_by_pick[pick].first ||
                                         stored.fullscreen != stored_by_pick[pick].second)
                << where;
        }
    }
}

// Every page with all its conditional rows shown fits the 888-point window: no label or field
// reaches past the right edge of the area it is drawn in.
TEST(SettingsPage, EveryTabFitsTheWindow) {
    SettingsPageHarness h;
    auto& user = h.state.documents.user_settings;
    // These values bring up the rows that exist only under them; a viewing distance of 8000 is
    // above the 7168 named in the longest label.
    user.set_text("GUI", "color topic enable", "true");
    user.set_text("Shadows", "enable shadows", "true");
    user.set_text("Camera", "small feature culling pixel size", "12");
    user.set_text("Camera", "viewing distance", "8000");
    {
        // HOME is a file: the save cannot make its folder, and the page says so beside Apply.
        test::TempDir scratch;
        test::write_text(scratch.path() / "home", "");
        test::ScopedEnv home("HOME", scratch.str("home").c_str());
        test::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        gui::apply_settings(h.state);
        h.finish_save();
        ASSERT_TRUE(h.state.settings_save.view().folder_failed);
    }
    // Long resolution and system strings fill the rows that show them.
    h.state.resolutions = {"3840x2160", "1920x1080"};
    h.state.system_info = {.os = "Microsoft Windows 10 Pro",
                           .os_version = "10.0.19045 (19045)",
                           .cpu = "Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz",
                           .memory = "16Gb",
                           .gpu = "NVIDIA GeForce GTX 1080 Ti/PCIe/SSE2",
                           .logical_processors = 12};

    struct Page {
        Tab tab;
        int sub = 0;
    };
    std::vector<Page> pages;
    // Collects every tab up to Unsaved, with four Graphics sub-tabs, three Mods sub-tabs and one
    // page for each other tab; this assumes the Tab values run from 0 without gaps.
    for (int t = 0; t <= static_cast<int>(Tab::Unsaved); ++t) {
        const int subs = t == static_cast<int>(Tab::Graphics) ? 4 : t == static_cast<int>(Tab::Mods) ? 3 : 1;
        for (int s = 0; s < subs; ++s) pages.push_back({static_cast<Tab>(t), s});
    }
    for (const Page& p : pages) {
        auto& page = h.state.settings_page;
        page.tab = p.tab;
        if (p.tab == Tab::Graphics) page.graphics_sub_tab = static_cast<settings::GraphicsSubTab>(p.sub);
        if (p.tab == Tab::Mods) page.mods_sub_tab = static_cast<gui::ModsSubTab>(p.sub);
        // Two frames are drawn, so the measurements come from a frame laid out after the tab
        // switch.
        h.frame();
        h.frame();
        const std::string where = std::to_string(static_cast<int>(p.tab)) + "/" + std::to_string(p.sub);
        for (std::string_view name : {PAGE_WINDOW, BODY_WINDOW}) {
            const ImGuiWindow* w = SettingsPageHarness::window(name);
            ASSERT_NE(w, nullptr);
            // Takes the farther of the cursor's real and ideal extent, so content that was clipped
            // still counts; half a point is allowed for rounding.
            const float right = std::max(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x);
            EXPECT_LE(right, w->WorkRect.Max.x + 0.5f) << name << " on page " << where;
        }
        const ImGuiWindow* body = SettingsPageHarness::window(BODY_WINDOW);
        // A grid keeps its width and clips what does not fit: its columns must fit by themselves.
        const std::string_view grid = p.tab == Tab::Performance ? "grid_performance"
                                      : p.tab == Tab::Debug     ? "debug_information"
                                                                : "";
        if (!grid.empty()) {
            const ImGuiTable* t = ImGui::TableFindByID(SettingsPageHarness::id_of(body, {grid}));
            ASSERT_NE(t, nullptr) << grid;
            EXPECT_LE(t->ColumnsAutoFitWidth, t->OuterRect.GetWidth() + 0.5f) << grid;
        }
    }
    // The longest label of all stays well inside the window.
    EXPECT_LT(ImGui::CalcTextSize("(При настройке выше 7168 автоматически включается удалённый ландшафт.)").x,
              888.0f - 2 * ImGui::GetStyle().WindowPadding.x);
}

} // namespace

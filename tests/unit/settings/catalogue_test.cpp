/*
 * Tests the settings catalogue against in-memory stores: four ConfigFile layers and a fake
 * fallback map, bundled per test by SettingsStores. Each test finds rows by their shown label,
 * reads, writes, steps or settles them, and then checks both the shown value and the stored text.
 * The modified flags tell whether any store was written. Tests that call use_engine_defaults load
 * the engine's defaults file and are skipped where it is not installed. The last tests check
 * number and colour text forms and the consistency of the catalogue table itself.
 */
#include "settings/catalogue.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "flows/settings_labels.hpp"
#include "settings/defaults.hpp"
#include "settings/settings_model.hpp"
#include "settings/stored_text.hpp"

using namespace velmora::settings;
using velmora::flows::find_row_by_label;
using velmora::flows::row_text;

namespace {

// Read only by use_engine_defaults, so the tests that depend on it skip rather than fail on
// machines without the file.
const std::string ENGINE_DEFAULTS = "/etc/openmw/defaults.bin";

// A stand-in for the openmw.cfg model's fallback values.
struct FakeFallbacks {
    // std::less<> lets find take a string_view without building a std::string first.
    std::map<std::string, std::string, std::less<>> values;
    // Raised only by the writer, so a test can tell a read-only pass from one that stored
    // something.
    bool modified = false;

    // The reader returns the caller's default when the name is absent. The writer stores the value
    // and raises modified. Both capture this, so the FakeFallbacks must outlive the access it
    // returns.
    FallbackAccess access() {
        return {[this](std::string_view name, std::string_view def) {
                    auto it = values.find(name);
                    return it == values.end() ? std::string(def) : it->second;
                },
                [this](std::string_view name, std::string_view value) {
                    values[std::string(name)] = std::string(value);
                    modified = true;
                }};
    }
};

class Catalogue : public ::testing::Test {
protected:
    // Each test starts with these empty. defaults is a lower layer that is read but, as the
    // antialiasing test checks, never written.
    ConfigFile user, defaults, client, launcher;
    FakeFallbacks fallbacks;

    // The engine's own defaults as Debian's openmw-data ships them.
    void use_engine_defaults() {
        if (!std::filesystem::exists(ENGINE_DEFAULTS)) GTEST_SKIP() << "openmw-data is not installed";
        defaults = load_defaults(ENGINE_DEFAULTS);
        ASSERT_FALSE(defaults.document.empty());
    }
    // The processor count bounds the physics thread field: with the default 8, a stored 12 reads
    // as 8. Tests reassign user after building s and expect s to see the new file.
    SettingsStores stores(unsigned processors = 8) {
        return SettingsStores{user, defaults, client, launcher, fallbacks.access(), processors};
    }
    // Rows are looked up by their shown label, so a renamed label shows up here with that label in
    // the failure message.
    const Row& row(std::string_view label) {
        const Row* r = find_row_by_label(label);
        EXPECT_NE(r, nullptr) << label;
        return *r;
    }
    // "<absent>" marks a missing key, so a test can tell it apart from an empty stored value.
    std::string user_value(std::string_view section, std::string_view key) {
        return user.find(section, key).value_or("<absent>");
    }
};

// The shown value of any row as one text, for table comparisons.
std::string shown(SettingsStores& s, const Row& r) {
    // Each editor kind has its own reader. A choice row shows the item text at the read index. The
    // resolution row reads the user file only. Any other kind shows as empty text.
    switch (r.editor) {
    case EditorKind::Checkbox:
        return read_bool(s, r) ? "true" : "false";
    case EditorKind::NumberField:
    case EditorKind::Slider:
        return format_number(read_number(s, r));
    case EditorKind::ChoiceList:
        return std::string(row_text(r).items[read_choice(s, r)]);
    case EditorKind::Colour:
        return format_colour(read_colour(s, r));
    case EditorKind::KeyField:
        return load_key_field(s, r).text;
    case EditorKind::Resolution:
        return stored_resolution(s.user);
    default:
        return "";
    }
}

TEST_F(Catalogue, EveryRowShownForEmptyUserFile) {
    use_engine_defaults();
    // Every row that carries a value must have an entry, and the count check after the loop makes
    // sure there is no extra entry either.
    const std::map<std::string_view, std::string_view> expected = {
        {"Всегда бежать", "false"},
        {"Переключение режима скрытности", "false"},
        {"Захватывать курсор", "true"},
        {"Вертикальная синхронизация", "false"},
        {"Ограничение FPS:", "300"},
        {"Разрешение:", "1360x768"}, // user only: the engine's 800x600 is not consulted
        {"Режим окна:", "Оконный"},
        {"Показывать владельца вещи:", "Не показывать"},
        {"Показывать продолжительность эффектов", "false"},
        {"Показывать шанс зачарования", "false"},
        {"Показывать дополнительные параметры оружия", "false"},
        {"Показывать урон метательного оружия", "false"},
        {"Альтернативный цвет новых топиков", "false"},
        {"Цвет нового диалога:", "0.45 0.5 0.8 1.0"},
        {"Цвет прочитанного диалога:", "0.3 0.3 0.3 1.0"},
        {"Растягивать изображения загрузки", "false"},
        {"Размер шрифта:", "16"},
        {"Масштабирование интерфейса:", "1"},
        {"Кнопка чата:", "Y"},
        {"Кнопка скрытия чата:", "F2"},
        {"Отображение оружия на поясе", "false"},
        {"Отображение щитов за спиной", "false"},
        {"Поворачивать туловище за камерой", "false"},
        {"Обзор от третьего лица за плечом", "false"},
        {"Отображать магическое свечение предметов", "false"},
        {"Включить визуализацию урона", "true"},
        {"Включить покачивание головой", "false"},
        {"Отключить новую музыку", "false"},
        {"Плавные движения", "false"},
        {"Дистанция прорисовки", "7168"},
        {"Сглаживание:", "0x"},
        {"Радиальный туман", "false"},
        {"Включить тени", "false"},
        {"Максимальная дистанция теней", "8192"},
        {"Тени NPC", "false"},
        {"Тени игрока", "false"},
        {"Тени в помещениях", "true"},
        {"Тени объектов", "false"},
        {"Тени ландшафта", "false"},
        {"Чёткие тени", "true"},
        {"Размер карты теней:", "1024"},
        {"Включить шейдер воды", "false"},
        {"Включить преломления", "false"},
        {"Качество отражений воды:", "Низкое"}, // user only, built-in 4
        {"Вода отображает:", "Объекты"},
        {"Размер карты отражений:", "128"}, // engine 1.0 lies below the field's minimum
        {"Попиксельное освещение", "false"},
        {"Множитель размера источников света:", "1x"},
        {"Размер обрезки пикселей:", "2"},
        {"Минимальный размер объекта на экране:", "0.01"},
        {"Отключить предзагрузку", "false"},
        {"Кол-во потоков обработки физики:", "0"},
        {"Количество снежинок на экране:", "50"},
    };
    auto s = stores();
    std::size_t valued = 0;
    for (const Row& r : catalogue()) {
        // Text, Button and Fonts rows carry no value and are not counted.
        if (r.editor == EditorKind::Text || r.editor == EditorKind::Button || r.editor == EditorKind::Fonts)
            continue;
        ++valued;
        auto it = expected.find(row_text(r).label);
        ASSERT_NE(it, expected.end()) << "no expectation for " << r.id;
        EXPECT_EQ(shown(s, r), it->second) << r.id;
    }
    EXPECT_EQ(valued, expected.size());
    // Reading every row writes nothing to any store.
    EXPECT_FALSE(user.modified || client.modified || launcher.modified || fallbacks.modified);

    // Conditional rows are hidden on an empty file.
    for (const Row& r : catalogue()) EXPECT_EQ(row_visible(s, r), r.visible == Visibility::Always) << r.id;
}

TEST_F(Catalogue, DrawingBasicTabOfInRangeValuesLeavesFileAlone) {
    use_engine_defaults();
    auto s = stores();
    // Settling the Basic tab's in-range values stores nothing.
    for (const Row& r : catalogue())
        if (r.tab == Tab::Basic) settle_row(s, r);
    EXPECT_FALSE(user.modified);

    // Drawing the water sub-page stores the clamped refraction scale.
    for (const Row& r : catalogue())
        if (r.tab == Tab::Graphics && r.sub_tab == GraphicsSubTab::Water) settle_row(s, r);
    // The engine's refraction scale lies below the field's minimum, so settling the water page
    // writes the clamped 128 into the user file.
    EXPECT_EQ(user_value("Water", "refraction scale"), "128");
}

TEST_F(Catalogue, AntialiasingReadsLayersAndWritesUserOnly) {
    // The value is present only in the defaults layer, and it is still shown.
    defaults = config_from_text("[Video]\nantialiasing = 4\n");
    auto s = stores();
    const Row& aa = row("Сглаживание:");
    EXPECT_EQ(shown(s, aa), "4x");
    // Item 4 stores "16" in the user file; the defaults layer keeps its "4".
    write_choice(s, aa, 4);
    EXPECT_EQ(user_value("Video", "antialiasing"), "16");
    EXPECT_EQ(defaults.find("Video", "antialiasing"), "4");
    // A stored "3" matches no item, so it shows the first item, "0x".
    for (auto [stored, item] : {std::pair{"2", "2x"}, {"3", "0x"}, {"16", "16x"}}) {
        user.set_text("Video", "antialiasing", stored);
        EXPECT_EQ(shown(s, aa), item) << stored;
    }
}

// Every stored pair shows its mode, and every pick, the shown item too,
// leaves the pair of the picked mode stored: "Оконный" is shown for two pairs.
TEST_F(Catalogue, WindowModeEveryPickStoresItsPair) {
    auto s = stores();
    const Row& mode = row("Режим окна:");
    // picked[i] is the (window border, fullscreen) pair that picking item i must leave stored.
    const std::pair<const char*, const char*> picked[] = {
        {"true", "false"}, {"false", "false"}, {"false", "true"}};
    // true/true has no item of its own and reads as item 0, the same as true/false.
    for (auto [border, full, shown_item] : {std::tuple{"true", "false", 0u},
                                            {"false", "false", 1u},
                                            {"false", "true", 2u},
                                            {"true", "true", 0u}}) {
        for (std::size_t pick = 0; pick < 3; ++pick) {
            // The file is reset for each pick, so every pick starts from the pair under test.
            user = ConfigFile{};
            user.set_text("Video", "window border", border);
            user.set_text("Video", "fullscreen", full);
            EXPECT_EQ(read_choice(s, mode), shown_item) << border << "/" << full;
            // Picking the item already shown still rewrites the pair: true/true picked as item 0
            // ends up stored as true/false.
            pick_choice(s, mode, pick);
            EXPECT_EQ(user_value("Video", "window border"), picked[pick].first) << border << full << pick;
            EXPECT_EQ(user_value("Video", "fullscreen"), picked[pick].second) << border << full << pick;
            EXPECT_EQ(read_choice(s, mode), pick);
        }
    }
    // Elsewhere the shown item stays a no-op pick: an unreadable stored value is left alone.
    const Row& owned = row("Показывать владельца вещи:");
    user = ConfigFile{};
    user.set_text(owned.section, owned.key, "many");
    // Here the pick is of the shown default item over the unreadable "many", and the stored text
    // must survive it.
    pick_choice(s, owned, read_choice(s, owned));
    EXPECT_EQ(user_value(owned.section, owned.key), "many");
}

TEST_F(Catalogue, WindowModeMapsTwoBools) {
    auto s = stores();
    const Row& mode = row("Режим окна:");
    for (auto [border, full, item] : {std::tuple{"true", "false", 0u},
                                      {"false", "false", 1u},
                                      {"false", "true", 2u},
                                      {"true", "true", 0u}}) {
        user.set_text("Video", "window border", border);
        user.set_text("Video", "fullscreen", full);
        EXPECT_EQ(read_choice(s, mode), item) << border << full;
    }
    // Item 0 and item 2 each write both keys.
    write_choice(s, mode, 0);
    EXPECT_EQ(user_value("Video", "window border"), "true");
    EXPECT_EQ(user_value("Video", "fullscreen"), "false");
    write_choice(s, mode, 2);
    EXPECT_EQ(user_value("Video", "window border"), "false");
    EXPECT_EQ(user_value("Video", "fullscreen"), "true");
}

TEST_F(Catalogue, ViewingDistanceDrivesDistantTerrain) {
    auto s = stores();
    // Settling this notice row is what derives distant terrain from the viewing distance.
    const Row& notice =
        *find_row_by_label("(При настройке выше 7168 автоматически включается удалённый ландшафт.)");
    // Only a value above 7168 turns it on, so 7168.5 counts; the unreadable "far" counts as off.
    for (auto [distance, on] : {std::pair{"7168", false}, {"7169", true}, {"7168.5", true}, {"far", false}}) {
        user = config_from_text(std::string("[Camera]\nviewing distance = ") + distance + "\n");
        settle_row(s, notice);
        EXPECT_EQ(user_value("Terrain", "distant terrain"), on ? "true" : "false") << distance;
        EXPECT_EQ(row_visible(s, notice), on) << distance;
        // The derived value is written each time, even when it is "false", so the file always ends
        // up modified.
        EXPECT_TRUE(user.modified);
    }
}

TEST_F(Catalogue, ChoicesWithStoredTexts) {
    auto s = stores();
    const Row& rtt = row("Качество отражений воды:");
    // "768" is not one of the listed sizes, yet it shows "Низкое". Writing item 1 stores "1024",
    // which then shows "Среднее".
    user.set_text("Water", "rtt size", "768");
    EXPECT_EQ(shown(s, rtt), "Низкое");
    write_choice(s, rtt, 1);
    EXPECT_EQ(user_value("Water", "rtt size"), "1024");
    EXPECT_EQ(shown(s, rtt), "Среднее");

    const Row& light = row("Множитель размера источников света:");
    // This row's value lives among the fallbacks, not in the user file; item 2 stores "3.0".
    write_choice(s, light, 2);
    EXPECT_EQ(fallbacks.values[std::string(FALLBACK_LIGHT_MULTIPLIER)], "3.0");
    EXPECT_TRUE(fallbacks.modified);
    // "4.9" shows "4x", while "7", "0.5" and "bright" all show "1x".
    for (auto [text, item] :
         {std::pair{"3.0", "3x"}, {"4.9", "4x"}, {"1", "1x"}, {"7", "1x"}, {"0.5", "1x"}, {"bright", "1x"}}) {
        fallbacks.values[std::string(FALLBACK_LIGHT_MULTIPLIER)] = text;
        EXPECT_EQ(shown(s, light), item) << text;
    }

    const Row& owned = row("Показывать владельца вещи:");
    // For this row the item index itself is the stored text.
    write_choice(s, owned, 3);
    EXPECT_EQ(user_value("Game", "show owned"), "3");
}

TEST_F(Catalogue, ColoursReadThreeNumbersAndWriteAlpha) {
    auto s = stores();
    const Row& specific = row("Цвет нового диалога:");
    // Three numbers are enough to read a colour, and writing always adds an alpha of "1.0".
    user.set_text("GUI", "color topic specific", "1 0 0");
    EXPECT_EQ(read_colour(s, specific), (Colour{1, 0, 0}));
    write_colour(s, specific, Colour{0.25f, 0.45f, 1});
    EXPECT_EQ(user_value("GUI", "color topic specific"), "0.25 0.45 1 1.0");

    const Row& enable = row("Альтернативный цвет новых топиков");
    // The colour row stays hidden until its enabling checkbox is set.
    EXPECT_FALSE(row_visible(s, specific));
    write_bool(s, enable, true);
    EXPECT_TRUE(row_visible(s, specific));
}

TEST_F(Catalogue, SnowflakesStoreWholeNumbers) {
    auto s = stores();
    const Row& snow = row("Количество снежинок на экране:");
    // Snowflakes are stored as whole numbers: 49.6 becomes "50".
    write_number(s, snow, 49.6);
    EXPECT_EQ(fallbacks.values[std::string(FALLBACK_SNOWFLAKES)], "50");
    fallbacks.values[std::string(FALLBACK_SNOWFLAKES)] = "5000";
    // Reading clamps 5000 to 1000 without writing anything; only the settle stores the clamped
    // value.
    EXPECT_EQ(read_number(s, snow), 1000);
    settle_row(s, snow);
    EXPECT_EQ(fallbacks.values[std::string(FALLBACK_SNOWFLAKES)], "1000");
}

TEST_F(Catalogue, NumberFieldsClampAndStep) {
    use_engine_defaults();
    auto s = stores(8);
    const Row& scale = row("Масштабирование интерфейса:");
    user.set_text("GUI", "scaling factor", "8");
    // 8 is the field's top, so stepping up leaves it unchanged.
    step_number(s, scale, +1);
    EXPECT_EQ(user_value("GUI", "scaling factor"), "8");
    user.set_text("GUI", "scaling factor", "1.1");
    // One step is 0.1: 1.1 goes to 1.2, and two steps down reach 1.0, stored as "1".
    step_number(s, scale, +1);
    EXPECT_EQ(user_value("GUI", "scaling factor"), "1.2");
    step_number(s, scale, -1);
    step_number(s, scale, -1);
    EXPECT_EQ(user_value("GUI", "scaling factor"), "1");

    const Row& min_size = row("Минимальный размер объекта на экране:");
    user.set_text("Terrain", "object paging min size", "0.034");
    // This field steps by 0.01: 0.034 becomes 0.044.
    step_number(s, min_size, +1);
    EXPECT_EQ(user_value("Terrain", "object paging min size"), "0.044");

    const Row& threads = row("Кол-во потоков обработки физики:");
    user.set_text("Physics", "async num threads", "12");
    // A stored 12 is clamped to the 8 processors passed to stores.
    EXPECT_EQ(read_number(s, threads), 8);
    settle_row(s, threads);
    EXPECT_EQ(user_value("Physics", "async num threads"), "8");

    const Row& fps = row("Ограничение FPS:");
    user.set_text("Video", "framerate limit", "5");
    settle_row(s, fps);
    // A limit of 5 is raised to the field's minimum of 15 when settled.
    EXPECT_EQ(user_value("Video", "framerate limit"), "15");
    write_number(s, fps, 144.0);
    EXPECT_EQ(user_value("Video", "framerate limit"), "144");

    // A hidden field is not drawn, so it stores nothing.
    const Row& map_size = row("Размер карты теней:");
    user.set_text("Shadows", "shadow map resolution", "9000");
    // Clearing the flag leaves the settle below as the only thing that could raise it.
    user.modified = false;
    settle_row(s, map_size);
    EXPECT_FALSE(user.modified);
}

TEST_F(Catalogue, PreloadCheckboxIsInverted) {
    auto s = stores();
    const Row& preload = row("Отключить предзагрузку");
    // The checkbox is set but "preload enabled" is stored as "false", and the box then reads back
    // as set.
    write_bool(s, preload, true);
    EXPECT_EQ(user_value("Cells", "preload enabled"), "false");
    EXPECT_TRUE(read_bool(s, preload));
}

// Values that do not fit their editor show the default and leave the store alone until changed.
TEST_F(Catalogue, IllFittingValuesShowDefaultWithoutWriting) {
    use_engine_defaults();
    // Each value fails its editor: item 7 is out of range, "big" is not a number, the colour has
    // only two numbers, and "huge" is not a number.
    user = config_from_text("[Game]\nshow owned = 7\n[GUI]\nfont size = big\ncolor topic enable = true\n"
                            "color topic exhausted = 1 0\n[Water]\nrefraction scale = huge\n");
    // "lots" is not a number, and 9.0 has no item among the multipliers.
    fallbacks.values[std::string(FALLBACK_SNOWFLAKES)] = "lots";
    fallbacks.values[std::string(FALLBACK_LIGHT_MULTIPLIER)] = "9.0";
    auto s = stores();
    const std::map<std::string_view, std::string_view> expected = {
        {"Показывать владельца вещи:", "Не показывать"},   {"Размер шрифта:", "16"},
        {"Цвет прочитанного диалога:", "0.3 0.3 0.3 1.0"}, {"Размер карты отражений:", "128"},
        {"Количество снежинок на экране:", "50"},          {"Множитель размера источников света:", "1x"},
    };
    for (auto [label, value] : expected) {
        const Row& r = row(label);
        EXPECT_EQ(shown(s, r), value) << label;
        // Settling must not write the shown default back over the ill-fitting value.
        settle_row(s, r);
    }
    EXPECT_FALSE(user.modified);
    EXPECT_FALSE(fallbacks.modified);
    EXPECT_EQ(user_value("Water", "refraction scale"), "huge");

    // An explicit choice does replace the ill-fitting value.
    write_choice(s, row("Показывать владельца вещи:"), 1);
    EXPECT_EQ(user_value("Game", "show owned"), "1");
}

TEST_F(Catalogue, SaveCouplingsInOrder) {
    auto s = stores();
    KeyField say = load_key_field(s, row("Кнопка чата:"));
    KeyField mode = load_key_field(s, row("Кнопка скрытия чата:"));
    press_key(say, "F5");
    // A name that is not a key is ignored: the field keeps "F2" and stays unchanged.
    press_key(mode, "NotAKey");
    EXPECT_EQ(say.text, "F5");
    EXPECT_EQ(mode.text, "F2");
    EXPECT_FALSE(mode.changed);
    EXPECT_FALSE(client.modified); // the key waits for the save

    // With distant terrain on, the save also turns on object paging and its active grid.
    user.set_text("Terrain", "distant terrain", "true");
    // The resolution text is split into x and y, and only the key field that changed is written to
    // the client file.
    apply_save_couplings(s, "1920x1080", say, mode);
    EXPECT_EQ(user_value("Video", "resolution x"), "1920");
    EXPECT_EQ(user_value("Video", "resolution y"), "1080");
    EXPECT_EQ(client.find("Chat", "keySay"), "F5");
    EXPECT_FALSE(client.find("Chat", "keyChatMode"));
    EXPECT_FALSE(say.changed);
    EXPECT_EQ(user_value("Camera", "small feature culling"), "true"); // pixel size: built-in 2
    EXPECT_EQ(user_value("Terrain", "object paging"), "true");
    EXPECT_EQ(user_value("Terrain", "object paging active grid"), "true");

    // Pixel size 0 leaves culling alone; distant terrain off leaves paging alone.
    user = config_from_text("[Camera]\nsmall feature culling pixel size = 0\n");
    user.modified = true;
    // Saving 800x600 here leaves culling and paging absent: the pixel size is 0 and there is no
    // distant terrain.
    apply_save_couplings(s, "800x600", say, mode);
    EXPECT_EQ(user_value("Camera", "small feature culling"), "<absent>");
    EXPECT_EQ(user_value("Terrain", "object paging"), "<absent>");
}

TEST_F(Catalogue, SaveWithoutEditsStoresNothing) {
    auto s = stores();
    // Both keys hold the values a fresh client file shows, and neither is marked changed.
    KeyField say{"Y", false}, mode{"F2", false};
    apply_save_couplings(s, "1920x1080", say, mode);
    EXPECT_FALSE(user.modified);
    EXPECT_FALSE(client.modified);
    // Nothing was written, not even an empty section.
    EXPECT_TRUE(user.document.empty());

    // Selecting a resolution is an edit of settings.cfg.
    mark_resolution_selected(s);
    apply_save_couplings(s, "1920x1080", say, mode);
    EXPECT_EQ(user_value("Video", "resolution x"), "1920");
}

TEST_F(Catalogue, ResolutionInitialSelection) {
    std::vector<std::string> modes = {"1920x1080", "1360x768", "800x600"};
    // An empty user file selects "1360x768", the resolution the empty-file page shows.
    EXPECT_EQ(initial_resolution_index(user, modes), 1u);
    user.set_text("Video", "resolution x", "800");
    user.set_text("Video", "resolution y", "600");
    EXPECT_EQ(initial_resolution_index(user, modes), 2u);
    user.set_text("Video", "resolution y", "601");
    // 800x601 matches no mode, so the first mode is selected.
    EXPECT_EQ(initial_resolution_index(user, modes), 0u);
}

TEST_F(Catalogue, ChatKeysAtStartFollowTheirRows) {
    auto s = stores();
    // stored_chat_keys reads the client file directly and must agree with what the key rows show.
    auto keys = stored_chat_keys(client);
    EXPECT_EQ(keys.say, load_key_field(s, *find_row("Chat", "keySay")).text);
    EXPECT_EQ(keys.chat_mode, load_key_field(s, *find_row("Chat", "keyChatMode")).text);
    EXPECT_EQ(keys.say, "Y");
    client.set_text("Chat", "keySay", "F5");
    EXPECT_EQ(stored_chat_keys(client).say, "F5");
    EXPECT_EQ(stored_chat_keys(client).chat_mode, "F2");
}

TEST_F(Catalogue, RecommendedSettings) {
    use_engine_defaults();
    auto s = stores(8);
    // With a target of 144 and 8 processors, the recommendation stores 144 and 4 physics threads.
    set_recommended_settings(s, 144, 8);
    const std::map<std::pair<std::string_view, std::string_view>, std::string_view> expected = {
        {{"Cells", "preload enabled"}, "false"},
        {{"Cells", "target framerate"}, "144"},
        {{"Shaders", "force shaders"}, "true"},
        {{"Camera", "small feature culling"}, "true"},
        {{"Camera", "small feature culling pixel size"}, "11.0"},
        {{"Terrain", "object paging"}, "true"},
        {{"Terrain", "object paging min size"}, "0.034"},
        {{"Terrain", "object paging active grid"}, "true"},
        {{"Physics", "async num threads"}, "4"},
    };
    for (auto [key, value] : expected) EXPECT_EQ(user_value(key.first, key.second), value) << key.second;
    EXPECT_EQ(fallbacks.values[std::string(FALLBACK_SNOWFLAKES)], "50");
    EXPECT_TRUE(user.modified && fallbacks.modified);

    // The performance page shows them at once.
    EXPECT_TRUE(read_bool(s, row("Отключить предзагрузку")));
    EXPECT_EQ(read_number(s, row("Размер обрезки пикселей:")), 11);
    // A pixel size of 11 is not above 11, so the warning stays hidden.
    EXPECT_FALSE(row_visible(s, row("Высокие значения обрезки (выше 11) ухудшают картинку.")));
    EXPECT_EQ(read_number(s, row("Минимальный размер объекта на экране:")), 0.034);
    EXPECT_EQ(read_number(s, row("Кол-во потоков обработки физики:")), 4);

    // A target of 0 and a single processor store 0 for both.
    set_recommended_settings(s, 0, 1);
    EXPECT_EQ(user_value("Physics", "async num threads"), "0");
    EXPECT_EQ(user_value("Cells", "target framerate"), "0");
}

TEST(StoredText, NumberForms) {
    // Numbers are written in plain notation with no exponent, in the shortest form that reads back
    // the same: 1/3 gives sixteen digits, and -0.0 gives "0".
    const std::pair<double, const char*> cases[] = {
        {2.0, "2"},          {0.5, "0.5"},
        {0.1, "0.1"},        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"}, {-0.0, "0"},
        {7168.0, "7168"},    {0.034, "0.034"},
        {-12.25, "-12.25"},  {1.0 / 3, "0.3333333333333333"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(format_number(value), text) << text;
    // Floats print in their shortest float form, not with the digits they gain when widened to
    // double.
    EXPECT_EQ(format_number(0.45f), "0.45");
    EXPECT_EQ(format_number(0.3f), "0.3");
}

TEST(StoredText, Colours) {
    EXPECT_EQ(format_colour({1, 0, 0}), "1 0 0 1.0");
    EXPECT_EQ(format_colour({0.45f, 0.5f, 0.8f}), "0.45 0.5 0.8 1.0");
    // Spaces and tabs separate the numbers, and a fourth number is ignored.
    EXPECT_EQ(parse_colour("  0.5\t0.25  1 0.3 "), (Colour{0.5f, 0.25f, 1}));
    // Fewer than three numbers, a word, nan and comma separators are all rejected.
    for (const char* bad : {"", "1 0", "1 x 0", "1 0 nan", "1,0,0"}) EXPECT_FALSE(parse_colour(bad)) << bad;
}

TEST(CatalogueTable, KeysAndLabelsAreConsistent) {
    // F20 is a key but F21 is not, and a lower-case letter is not a key.
    EXPECT_TRUE(is_key_name("F20") && is_key_name("Backtick") && is_key_name("0") && is_key_name("Z"));
    EXPECT_FALSE(is_key_name("F21") || is_key_name("a") || is_key_name(""));
    std::map<std::string_view, int> ids, labels;
    for (const Row& r : catalogue()) {
        EXPECT_EQ(++ids[r.id], 1) << "duplicate id " << r.id;
        // Every row has its words, found by its id, and a list has one item per choice.
        const velmora::flows::RowText& text = row_text(r);
        EXPECT_EQ(text.id, r.id) << "no words for " << r.id;
        EXPECT_EQ(++labels[text.label], 1) << "duplicate label " << text.label;
        // A list row has one item per choice, and stored texts, where a row has them, also come
        // one per choice.
        EXPECT_EQ(text.items.size(), r.choices) << r.id;
        if (!r.stored.empty()) {
            EXPECT_EQ(r.stored.size(), r.choices) << r.id;
        }
        if (r.editor == EditorKind::NumberField) {
            // A positive step is required so that step_number moves a number field at all.
            EXPECT_GT(r.step, 0) << r.id;
        }
    }
    // Equal counts, together with each row finding its own words, mean no words are left over for
    // a row that no longer exists.
    EXPECT_EQ(velmora::flows::row_texts().size(), catalogue().size()) << "words for a row that is gone";
    // Continuation lines of long tooltips carry their indent; "Cильно" starts with a Latin C.
    EXPECT_EQ(row_text(*find_row("", FALLBACK_SNOWFLAKES)).tooltip,
              "Количество снежинок на экране влияет на\n        производительность, когда вы попадаете в "
              "снежную бурю.\n        Стандартное значение 50.");
    EXPECT_NE(row_text(*find_row("Shadows", "enable shadows")).tooltip.find(" Cильно"),
              std::string_view::npos);
    EXPECT_EQ(row_text(*find_row("Shadows", "enable shadows")).tooltip.find(" Сильно"),
              std::string_view::npos);
    // The row is checked for presence before it is dereferenced.
    ASSERT_NE(find_row("Chat", "keySay"), nullptr);
    EXPECT_EQ(find_row("Chat", "keySay")->lookup, Lookup::Client);
    EXPECT_EQ(find_row("", FALLBACK_SNOWFLAKES)->tab, Tab::Performance);
}

} // namespace

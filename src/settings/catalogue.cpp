/*
 * Defines the table of settings rows and the lookups over it. Small constexpr helpers build each
 * kind of row, fixing its editor, lookup and built-in default, and ROWS lists the rows grouped by
 * tab in table order; rows of odd shape are written out in full. catalogue hands out the whole
 * table, find_row finds the row that stores a given section and key, and is_key_name checks a name
 * against KEY_NAMES.
 */
#include "settings/catalogue.hpp"

#include <algorithm>

namespace velmora::settings {

namespace {

using sv = std::string_view;

// Where a row sits: its tab and, for graphics rows, the sub-tab. Other tabs leave the default
// Basic sub-tab.
struct Place {
    Tab tab;
    GraphicsSubTab sub_tab = GraphicsSubTab::Basic;
};
// One Place per tab and graphics sub-tab, so each helper call below names its place in one word.
constexpr Place BASIC{Tab::Basic};
constexpr Place INTERFACE{Tab::Interface};
constexpr Place VISUAL{Tab::Visual};
// Graphics places also name the sub-tab the row appears under.
constexpr Place GFX_BASIC{Tab::Graphics, GraphicsSubTab::Basic};
constexpr Place GFX_SHADOWS{Tab::Graphics, GraphicsSubTab::Shadows};
constexpr Place GFX_WATER{Tab::Graphics, GraphicsSubTab::Water};
constexpr Place GFX_LIGHT{Tab::Graphics, GraphicsSubTab::Light};
constexpr Place PERFORMANCE{Tab::Performance};

// The number fields' built-in default; the engine defaults normally supply the real one.
constexpr sv NUMBER_BUILTIN = "60";

// Checkbox rows default to "false". The caller picks the lookup, since some checkboxes pass
// Lookup::Launcher rather than Layered.
constexpr Row checkbox(Place p, Lookup lookup, SettingKey k) {
    return Row{.id = k.key,
               .tab = p.tab,
               .sub_tab = p.sub_tab,
               .lookup = lookup,
               .section = k.section,
               .key = k.key,
               .builtin = "false",
               .editor = EditorKind::Checkbox};
}

// Number fields use Lookup::Layered, take their bounds and step from the caller, and fall back to
// NUMBER_BUILTIN.
constexpr Row number(Place p, SettingKey k, double min, double max, double step) {
    return Row{.id = k.key,
               .tab = p.tab,
               .sub_tab = p.sub_tab,
               .lookup = Lookup::Layered,
               .section = k.section,
               .key = k.key,
               .builtin = NUMBER_BUILTIN,
               .editor = EditorKind::NumberField,
               .min = min,
               .max = max,
               .step = step};
}

// Sliders use Lookup::Layered with bounds but no step, and default to "0".
constexpr Row slider(Place p, SettingKey k, double min, double max) {
    return Row{.id = k.key,
               .tab = p.tab,
               .sub_tab = p.sub_tab,
               .lookup = Lookup::Layered,
               .section = k.section,
               .key = k.key,
               .builtin = "0",
               .editor = EditorKind::Slider,
               .min = min,
               .max = max};
}

// A choice list of `choices` entries, Lookup::Layered, defaulting to "0".
constexpr Row choice(Place p, SettingKey k, std::size_t choices) {
    return Row{.id = k.key,
               .tab = p.tab,
               .sub_tab = p.sub_tab,
               .lookup = Lookup::Layered,
               .section = k.section,
               .key = k.key,
               .builtin = "0",
               .editor = EditorKind::ChoiceList,
               .choices = choices};
}

// Colour rows keep the default sub-tab, use Lookup::UserOnly and visibility TopicColoursEnabled;
// the builtin is the colour text, such as "0.45 0.5 0.8 1.0".
constexpr Row colour(Place p, SettingKey k, sv builtin) {
    return Row{.id = k.key,
               .tab = p.tab,
               .lookup = Lookup::UserOnly,
               .section = k.section,
               .key = k.key,
               .builtin = builtin,
               .editor = EditorKind::Colour,
               .visible = Visibility::TopicColoursEnabled};
}

// Key fields use Lookup::Client and keep the default sub-tab.
constexpr Row key_field(Place p, SettingKey k, sv builtin) {
    return Row{.id = k.key,
               .tab = p.tab,
               .lookup = Lookup::Client,
               .section = k.section,
               .key = k.key,
               .builtin = builtin,
               .editor = EditorKind::KeyField};
}

// Text rows set no section or key, only an id, a style and a visibility.
constexpr Row text(Place p, sv id, TextStyle style, Visibility visible = Visibility::Always) {
    return Row{.id = id,
               .tab = p.tab,
               .sub_tab = p.sub_tab,
               .editor = EditorKind::Text,
               .visible = visible,
               .style = style};
}

// The row is taken by value, so a copy comes back with only the visibility changed; the shadow
// rows use it with ShadowsEnabled.
constexpr Row when(Row r, Visibility visible) {
    r.visible = visible;
    return r;
}

// The values stored for each entry of these lists. Each row that uses one sets choices from its
// size(), so the count of entries and of stored values agree.
constexpr std::array<sv, 5> AA_STORED = {"0", "2", "4", "8", "16"};
// The rtt size row takes its three choices from these three sizes.
constexpr std::array<sv, 3> RTT_STORED = {"512", "1024", "2048"};
// The light multiplier row's builtin "1.0" is the first of these stored texts.
constexpr std::array<sv, 4> LIGHT_STORED = {"1.0", "2.0", "3.0", "4.0"};

// std::to_array deduces the count, so rows can be added without editing a size. Rows with two
// keys, such as resolution ("1360" by "768") and window border with fullscreen (three choices
// under Rule::WindowMode), are written out in full, as are the rows carrying a Rule. The fallback
// rows set a key but no section. The pixel size warning sets same_grid_row to share a grid row
// with the field before it.
constexpr auto ROWS = std::to_array<Row>({
    // Basic
    checkbox(BASIC, Lookup::Layered, {"Input", "always run"}),
    checkbox(BASIC, Lookup::Layered, {"Input", "toggle sneak"}),
    checkbox(BASIC, Lookup::Layered, {"Input", "grab cursor"}),
    checkbox(BASIC, Lookup::Layered, {"Video", "vsync"}),
    number(BASIC, {"Video", "framerate limit"}, 15, 3000, 1),
    Row{.id = KEY_RESOLUTION_X.key,
        .tab = Tab::Basic,
        .lookup = Lookup::UserOnly,
        .section = KEY_RESOLUTION_X.section,
        .key = KEY_RESOLUTION_X.key,
        .key2 = KEY_RESOLUTION_Y.key,
        .builtin = "1360",
        .builtin2 = "768",
        .editor = EditorKind::Resolution},
    Row{.id = "window border",
        .tab = Tab::Basic,
        .lookup = Lookup::Layered,
        .section = "Video",
        .key = "window border",
        .key2 = "fullscreen",
        .builtin = "true",
        .builtin2 = "false",
        .editor = EditorKind::ChoiceList,
        .rule = Rule::WindowMode,
        .choices = 3},

    // Interface
    choice(INTERFACE, {"Game", "show owned"}, 4),
    checkbox(INTERFACE, Lookup::Layered, {"Game", "show effect duration"}),
    checkbox(INTERFACE, Lookup::Layered, {"Game", "show enchant chance"}),
    checkbox(INTERFACE, Lookup::Layered, {"Game", "show melee info"}),
    checkbox(INTERFACE, Lookup::Layered, {"Game", "show projectile damage"}),
    checkbox(INTERFACE, Lookup::Layered, KEY_TOPIC_COLOUR_ENABLE),
    colour(INTERFACE, {"GUI", "color topic specific"}, "0.45 0.5 0.8 1.0"),
    colour(INTERFACE, {"GUI", "color topic exhausted"}, "0.3 0.3 0.3 1.0"),
    checkbox(INTERFACE, Lookup::Layered, {"GUI", "stretch menu background"}),
    Row{.id = "fonts", .tab = Tab::Interface, .editor = EditorKind::Fonts, .choices = 2},
    number(INTERFACE, {"GUI", "font size"}, 12, 18, 1),
    number(INTERFACE, {"GUI", "scaling factor"}, 0.5, 8, 0.1),
    key_field(INTERFACE, KEY_CHAT_SAY, CHAT_SAY_BUILTIN),
    key_field(INTERFACE, KEY_CHAT_MODE, CHAT_MODE_BUILTIN),

    // Visual
    checkbox(VISUAL, Lookup::Layered, {"Game", "weapon sheathing"}),
    checkbox(VISUAL, Lookup::Layered, {"Game", "shield sheathing"}),
    checkbox(VISUAL, Lookup::Layered, {"Game", "turn to movement direction"}),
    checkbox(VISUAL, Lookup::Layered, {"Camera", "view over shoulder"}),
    checkbox(VISUAL, Lookup::Launcher, {"Assets", "caust enabled"}),
    checkbox(VISUAL, Lookup::Layered, {"GUI", "hit fader"}),
    checkbox(VISUAL, Lookup::Layered, {"Camera", "head bobbing"}),
    checkbox(VISUAL, Lookup::Launcher, {"Assets", "disable new music"}),
    checkbox(VISUAL, Lookup::Layered, {"Game", "smooth movement"}),

    // Graphics / basic
    slider(GFX_BASIC, KEY_VIEWING_DISTANCE, 1000, 100000),
    Row{.id = KEY_DISTANT_TERRAIN.key,
        .tab = Tab::Graphics,
        .sub_tab = GraphicsSubTab::Basic,
        .section = KEY_DISTANT_TERRAIN.section,
        .key = KEY_DISTANT_TERRAIN.key,
        .editor = EditorKind::Text,
        .rule = Rule::DistantTerrain,
        .visible = Visibility::DistanceAbove7168},
    Row{.id = "antialiasing",
        .tab = Tab::Graphics,
        .sub_tab = GraphicsSubTab::Basic,
        .lookup = Lookup::Layered,
        .section = "Video",
        .key = "antialiasing",
        .builtin = "0",
        .editor = EditorKind::ChoiceList,
        .rule = Rule::Antialiasing,
        .choices = AA_STORED.size(),
        .stored = AA_STORED},
    checkbox(GFX_BASIC, Lookup::Layered, {"Shaders", "radial fog"}),

    // Graphics / shadows
    checkbox(GFX_SHADOWS, Lookup::Layered, KEY_ENABLE_SHADOWS),
    text(GFX_SHADOWS, "shadows warning", TextStyle::Red, Visibility::ShadowsEnabled),
    when(slider(GFX_SHADOWS, {"Shadows", "maximum shadow map distance"}, 1000, 50000),
         Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "actor shadows"}), Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "player shadows"}), Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "enable indoor shadows"}),
         Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "object shadows"}), Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "terrain shadows"}), Visibility::ShadowsEnabled),
    when(checkbox(GFX_SHADOWS, Lookup::Layered, {"Shadows", "allow shadow map overlap"}),
         Visibility::ShadowsEnabled),
    when(number(GFX_SHADOWS, {"Shadows", "shadow map resolution"}, 128, 4096, 128),
         Visibility::ShadowsEnabled),

    // Graphics / water
    checkbox(GFX_WATER, Lookup::Layered, {"Water", "shader"}),
    checkbox(GFX_WATER, Lookup::Layered, {"Water", "refraction"}),
    Row{.id = "rtt size",
        .tab = Tab::Graphics,
        .sub_tab = GraphicsSubTab::Water,
        .lookup = Lookup::UserOnly,
        .section = "Water",
        .key = "rtt size",
        .builtin = "4",
        .editor = EditorKind::ChoiceList,
        .rule = Rule::RttSize,
        .choices = RTT_STORED.size(),
        .stored = RTT_STORED},
    choice(GFX_WATER, {"Water", "reflection detail"}, 6),
    number(GFX_WATER, {"Water", "refraction scale"}, 128, 4096, 128),

    // Graphics / light
    checkbox(GFX_LIGHT, Lookup::Layered, {"Shaders", "force per pixel lighting"}),
    Row{.id = FALLBACK_LIGHT_MULTIPLIER,
        .tab = Tab::Graphics,
        .sub_tab = GraphicsSubTab::Light,
        .lookup = Lookup::Fallback,
        .key = FALLBACK_LIGHT_MULTIPLIER,
        .builtin = "1.0",
        .editor = EditorKind::ChoiceList,
        .rule = Rule::LightMultiplier,
        .choices = LIGHT_STORED.size(),
        .stored = LIGHT_STORED},

    // Performance, one grid row each
    number(PERFORMANCE, KEY_PIXEL_SIZE, 0, 50, 1),
    Row{.id = "pixel size warning",
        .tab = Tab::Performance,
        .editor = EditorKind::Text,
        .visible = Visibility::PixelSizeAbove11,
        .style = TextStyle::Red,
        .same_grid_row = true},
    number(PERFORMANCE, KEY_OBJECT_PAGING_MIN_SIZE, 0.01, 0.9, 0.01),
    Row{.id = KEY_PRELOAD_ENABLED.key,
        .tab = Tab::Performance,
        .lookup = Lookup::UserOnly,
        .section = KEY_PRELOAD_ENABLED.section,
        .key = KEY_PRELOAD_ENABLED.key,
        .builtin = "true",
        .editor = EditorKind::Checkbox,
        .rule = Rule::PreloadInverted},
    Row{.id = KEY_PHYSICS_THREADS.key,
        .tab = Tab::Performance,
        .lookup = Lookup::Layered,
        .section = KEY_PHYSICS_THREADS.section,
        .key = KEY_PHYSICS_THREADS.key,
        .builtin = NUMBER_BUILTIN,
        .editor = EditorKind::NumberField,
        .rule = Rule::ProcessorBound,
        .min = 0,
        .max = 0,
        .step = 1},
    Row{.id = FALLBACK_SNOWFLAKES,
        .tab = Tab::Performance,
        .lookup = Lookup::Fallback,
        .key = FALLBACK_SNOWFLAKES,
        .builtin = "50",
        .editor = EditorKind::NumberField,
        .rule = Rule::Snowflakes,
        .min = 1,
        .max = 1000,
        .step = 1},
    text(PERFORMANCE, "performance notice", TextStyle::Red),
    Row{.id = "recommended", .tab = Tab::Performance, .editor = EditorKind::Button},
});

} // namespace

// clang-format off
const std::array<std::string_view, 85> KEY_NAMES = {
    "Down", "Left", "Right", "Up", "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete",
    "Home", "End", "PageUp", "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma", "Backslash",
    "OpenBracket", "CloseBracket", "Backtick", "Minus", "Period", "Plus", "Equals", "Semicolon",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20"};
// clang-format on

std::span<const Row> catalogue() {
    // The whole table in ROWS order; the span refers to static storage and so stays valid for the
    // program's life.
    return ROWS;
}

// A linear search in table order, so the first row with that section and key wins. Rows whose
// lookup is None never match, and nullptr means no row stores that setting.
const Row* find_row(std::string_view section, std::string_view key) {
    auto it = std::ranges::find_if(
        ROWS, [&](const Row& r) { return r.lookup != Lookup::None && r.section == section && r.key == key; });
    // The pointer, like catalogue's span, refers into the static table and is never freed.
    return it == ROWS.end() ? nullptr : &*it;
}

// An exact, case-sensitive comparison against the 85 entries of KEY_NAMES, so "a" or "f1" is not a
// key name.
bool is_key_name(std::string_view name) {
    return std::ranges::find(KEY_NAMES, name) != KEY_NAMES.end();
}

} // namespace velmora::settings

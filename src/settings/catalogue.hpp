#pragma once
// The fixed set of engine, client and launcher settings the launcher edits for the player, as one
// table of rows. The settings page draws these rows in table order with a generic editor per kind;
// settings_model reads and writes them. Anything special about a row is a named rule here, so the
// table stays the only place that says which key lives where and how it is edited; the words the
// page shows for a row are the flows' (found by the row's id).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmora::settings {

// The settings page's tabs, in the order of its tab row. Unsaved is the confirmation page and has
// no tab button.
enum class Tab : std::uint8_t { Basic, Interface, Visual, Graphics, Performance, Mods, Debug, Unsaved };

enum class GraphicsSubTab : std::uint8_t { Basic, Shadows, Water, Light };

// Where the shown value comes from (the letters of the catalogue).
enum class Lookup : std::uint8_t {
    None,     // no stored value (texts, the button, the font row)
    Layered,  // L: user settings.cfg, then the engine defaults, then the built-in default
    UserOnly, // U: user settings.cfg, then the built-in default
    Client,   // C: tes3mp-client-default.cfg
    Launcher, // A: launcher.cfg
    Fallback, // F: a fallback= value of openmw.cfg
};

enum class Store : std::uint8_t { None, User, Client, Launcher, Fallback };

// The store a row is written to follows from its lookup: L and U rows only ever write the user's file.
constexpr Store store_of(Lookup lookup) {
    switch (lookup) {
    case Lookup::Layered:
    case Lookup::UserOnly:
        return Store::User;
    case Lookup::Client:
        return Store::Client;
    case Lookup::Launcher:
        return Store::Launcher;
    case Lookup::Fallback:
        return Store::Fallback;
    case Lookup::None:
        break;
    }
    return Store::None;
}

enum class EditorKind : std::uint8_t {
    Checkbox,
    NumberField, // min, max, arrow step
    Slider,      // min, max
    ChoiceList,  // items; index stored unless the row's `stored` texts say otherwise
    Colour,      // three floats 0..1
    KeyField,    // a key name, held in the page state until a save
    Resolution,  // the monitor's modes; held in the page state until a save
    Fonts,       // the HD-font checkbox and the chat-font list (resource patcher, not a key)
    Text,        // a plain or red line
    Button,      // the recommended-settings button
};

// Behaviour beyond the editor kind's generic one, by name.
enum class Rule : std::uint8_t {
    None,
    WindowMode,      // two bools (key, key2) shown as one list of three modes
    Antialiasing,    // list of sample counts; unknown counts show the first item
    RttSize,         // list of texture sizes; unknown sizes show the first item
    LightMultiplier, // fallback float truncated to 1..4
    Snowflakes,      // fallback 32-bit float, stored as a whole number
    DistantTerrain,  // the viewing distance switches distant terrain on every draw
    PreloadInverted, // the checkbox shows the negation of the stored bool
    ProcessorBound,  // the maximum is the machine's logical processor count
};

// When a row is shown at all.
enum class Visibility : std::uint8_t {
    Always,
    TopicColoursEnabled, // GUI / color topic enable reads true
    ShadowsEnabled,      // Shadows / enable shadows reads true
    PixelSizeAbove11,    // Camera / small feature culling pixel size above 11
    DistanceAbove7168,   // Camera / viewing distance above 7168
};

enum class TextStyle : std::uint8_t { Plain, Red };

struct Row {
    // Stable and unique: the INI key or fallback name where the row has one. The page's words
    // for the row are found by it.
    std::string_view id;
    Tab tab = Tab::Basic;
    GraphicsSubTab sub_tab = GraphicsSubTab::Basic; // meaningful on the graphics tab only
    Lookup lookup = Lookup::None;
    std::string_view section; // empty for fallback rows
    std::string_view key;     // the INI key or the fallback name
    std::string_view key2;    // second key of the resolution and window-mode rows
    std::string_view builtin; // built-in default as the text the store would hold
    std::string_view builtin2;
    EditorKind editor = EditorKind::Text;
    Rule rule = Rule::None;
    double min = 0;
    double max = 0;
    double step = 0;
    std::size_t choices = 0;                  // a choice list's number of items
    std::span<const std::string_view> stored; // per item, the text stored instead of the index
    Visibility visible = Visibility::Always;
    TextStyle style = TextStyle::Plain;
    bool same_grid_row = false; // drawn after the previous row, in its grid row
};

// Keys that rules and couplings refer to besides their own rows.
struct SettingKey {
    std::string_view section;
    std::string_view key;
};
inline constexpr SettingKey KEY_RESOLUTION_X{"Video", "resolution x"};
inline constexpr SettingKey KEY_RESOLUTION_Y{"Video", "resolution y"};
inline constexpr SettingKey KEY_CHAT_SAY{"Chat", "keySay"};
inline constexpr SettingKey KEY_CHAT_MODE{"Chat", "keyChatMode"};
// Built-in values of those keys, for the rows and for what reads the keys at start-up.
inline constexpr long long RESOLUTION_X_BUILTIN = 1360;
inline constexpr long long RESOLUTION_Y_BUILTIN = 768;
inline constexpr std::string_view CHAT_SAY_BUILTIN = "Y";
inline constexpr std::string_view CHAT_MODE_BUILTIN = "F2";
inline constexpr SettingKey KEY_TOPIC_COLOUR_ENABLE{"GUI", "color topic enable"};
inline constexpr SettingKey KEY_ENABLE_SHADOWS{"Shadows", "enable shadows"};
inline constexpr SettingKey KEY_VIEWING_DISTANCE{"Camera", "viewing distance"};
inline constexpr SettingKey KEY_DISTANT_TERRAIN{"Terrain", "distant terrain"};
inline constexpr SettingKey KEY_PIXEL_SIZE{"Camera", "small feature culling pixel size"};
inline constexpr SettingKey KEY_SMALL_FEATURE_CULLING{"Camera", "small feature culling"};
inline constexpr SettingKey KEY_OBJECT_PAGING{"Terrain", "object paging"};
inline constexpr SettingKey KEY_OBJECT_PAGING_GRID{"Terrain", "object paging active grid"};
inline constexpr SettingKey KEY_OBJECT_PAGING_MIN_SIZE{"Terrain", "object paging min size"};
inline constexpr SettingKey KEY_PRELOAD_ENABLED{"Cells", "preload enabled"};
inline constexpr SettingKey KEY_TARGET_FRAMERATE{"Cells", "target framerate"};
inline constexpr SettingKey KEY_FORCE_SHADERS{"Shaders", "force shaders"};
inline constexpr SettingKey KEY_PHYSICS_THREADS{"Physics", "async num threads"};
inline constexpr std::string_view FALLBACK_SNOWFLAKES = "Weather_Snow_Max_Snowflakes";
inline constexpr std::string_view FALLBACK_LIGHT_MULTIPLIER = "LightAttenuation_LinearRadiusMult";

// The viewing distance above which distant terrain is switched on.
inline constexpr double DISTANT_TERRAIN_THRESHOLD = 7168;
// The pixel size above which the performance page warns.
inline constexpr double PIXEL_SIZE_WARNING_THRESHOLD = 11;

// Every row, page by page, each page top to bottom.
std::span<const Row> catalogue();
// The row of an INI key (section and key) or of a fallback name (empty section).
const Row* find_row(std::string_view section, std::string_view key);

// The 85 key names a key field accepts.
extern const std::array<std::string_view, 85> KEY_NAMES;
bool is_key_name(std::string_view name);

} // namespace velmora::settings

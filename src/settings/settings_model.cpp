/*
 * Reads and writes settings-page rows over several INI stores plus a fallback get/set pair kept in
 * `SettingsStores`. A read takes the stores that `ini_layers` picks for the row's lookup, keeps
 * the first value that converts and fits the editor, and otherwise uses the row's built-in text. A
 * write goes only to the row's own store: a `ConfigFile`, or the fallback setter for fallback
 * rows. Choice rows translate between item indexes and stored texts according to their rule. The
 * save couplings copy the chosen resolution and the changed chat keys into their stores and force
 * dependent flags on.
 */
#include "settings/settings_model.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "appcore/resolution.hpp"

namespace velmora::settings {

namespace {

using sv = std::string_view;

// Typed reads of one INI store that tell "absent or not convertible" apart from a value: the
// store's own getters are asked with two different defaults, so their parse rules stay the only ones.
std::optional<bool> bool_at(const ConfigFile& f, sv section, sv key) {
    // Both defaults come back only when the getter fell back: a missing key gives false and then
    // true, so the result is nothing, while a parsed value is returned by both calls.
    bool a = f.get_bool(section, key, false);
    return a == f.get_bool(section, key, true) ? std::optional(a) : std::nullopt;
}
std::optional<double> float_at(const ConfigFile& f, sv section, sv key) {
    // A NaN default marks absence; a stored value that parses to infinity is also treated as
    // absent by the isfinite test.
    double v = f.get_float(section, key, std::numeric_limits<double>::quiet_NaN());
    return std::isfinite(v) ? std::optional(v) : std::nullopt;
}
std::optional<std::int64_t> int_at(const ConfigFile& f, sv section, sv key) {
    // The two extreme defaults disagree only when the getter fell back; a stored value equal to
    // either extreme is still returned by both calls and kept.
    auto v = f.get_int(section, key, std::numeric_limits<std::int64_t>::min());
    return v == f.get_int(section, key, std::numeric_limits<std::int64_t>::max()) ? std::optional(v)
                                                                                  : std::nullopt;
}
std::optional<std::uint64_t> uint_at(const ConfigFile& f, sv section, sv key) {
    // Same test with 0 and the largest value as the two defaults.
    auto v = f.get_uint(section, key, 0);
    return v == f.get_uint(section, key, std::numeric_limits<std::uint64_t>::max()) ? std::optional(v)
                                                                                    : std::nullopt;
}

// Built-in defaults are the catalogue's own texts and always well-formed.
template <class T> T builtin_as(sv text) {
    // On a parse failure from_chars leaves v unchanged, so it stays zero.
    T v{};
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// The INI stores a lookup consults before the built-in default, in order.
std::array<const ConfigFile*, 2> ini_layers(const SettingsStores& s, Lookup lookup) {
    // Layered rows read the user file first and the defaults file second; Fallback and None rows
    // get no layers, so first_fitting always gives nothing for them.
    switch (lookup) {
    case Lookup::Layered:
        return {&s.user, &s.defaults};
    case Lookup::UserOnly:
        return {&s.user, nullptr};
    case Lookup::Client:
        return {&s.client, nullptr};
    case Lookup::Launcher:
        return {&s.launcher, nullptr};
    case Lookup::Fallback:
    case Lookup::None:
        break;
    }
    return {nullptr, nullptr};
}

// The first layer whose value converts and fits the editor; nothing when none does.
template <class Get, class Fits>
auto first_fitting(const SettingsStores& s, const Row& row, sv key, Get get, Fits fits)
    -> decltype(get(s.user, row.section, key)) {
    // A value that converts but fails `fits` does not stop the search: for a Layered row an
    // out-of-range user value falls through to the defaults file.
    for (const ConfigFile* file : ini_layers(s, row.lookup)) {
        if (!file) continue;
        if (auto v = get(*file, row.section, key); v && fits(*v)) return v;
    }
    return std::nullopt;
}

// Fallback and None have no `ConfigFile`, so writers that go through this do nothing for them.
ConfigFile* file_of(SettingsStores& s, Store store) {
    switch (store) {
    case Store::User:
        return &s.user;
    case Store::Client:
        return &s.client;
    case Store::Launcher:
        return &s.launcher;
    case Store::Fallback:
    case Store::None:
        break;
    }
    return nullptr;
}

// Stores `text` into the row's own store.
void store_text(SettingsStores& s, const Row& row, sv text) {
    // Fallback rows go through the setter callback, and nothing is stored when no setter is
    // installed.
    if (row.lookup == Lookup::Fallback) {
        if (s.fallback.set) s.fallback.set(row.key, text);
    } else if (ConfigFile* file = file_of(s, store_of(row.lookup))) {
        file->set_text(row.section, row.key, text);
    }
}

std::string fallback_text(const SettingsStores& s, const Row& row) {
    // With no getter installed the text is empty, which the number parsers reject and callers
    // treat as absent.
    return s.fallback.get ? s.fallback.get(row.key, "") : std::string();
}

// --- number fields and sliders ---

std::optional<double> fallback_number(const SettingsStores& s, const Row& row) {
    auto v = parse_float32(fallback_text(s, row));
    return v ? std::optional<double>(*v) : std::nullopt;
}

double unclamped_number(const SettingsStores& s, const Row& row) {
    auto finite = [](double) { return true; };
    // Fallback rows consult only the fallback text; other rows accept any finite number from their
    // layers.
    auto v = row.lookup == Lookup::Fallback ? fallback_number(s, row)
                                            : first_fitting(s, row, row.key, float_at, finite);
    if (v) return *v;
    // Both branches rely on the built-in text parsing; the fallback branch dereferences the parse
    // result without checking it.
    return row.lookup == Lookup::Fallback ? static_cast<double>(*parse_float32(row.builtin))
                                          : builtin_as<double>(row.builtin);
}

// The row's own store holds text that is not a number.
bool own_number_ill_formed(const SettingsStores& s, const Row& row) {
    // Empty fallback text counts as absent, not as ill-formed.
    if (row.lookup == Lookup::Fallback) {
        auto text = fallback_text(s, row);
        return !text.empty() && !parse_float32(text);
    }
    // Only the row's own store is checked; for a Layered row that is the user file, so bad text in
    // the defaults file does not count.
    const ConfigFile* own = ini_layers(s, row.lookup)[0];
    return own && own->find(row.section, row.key) && !float_at(*own, row.section, row.key);
}

// --- choice lists ---

// (window border, fullscreen) as stored, and as each mode stores it.
std::pair<bool, bool> window_pair(const SettingsStores& s, const Row& row) {
    auto fits = [](bool) { return true; };
    // The border flag comes from key and the fullscreen flag from key2, each with its own built-in
    // text.
    return {first_fitting(s, row, row.key, bool_at, fits).value_or(row.builtin == "true"),
            first_fitting(s, row, row.key2, bool_at, fits).value_or(row.builtin2 == "true")};
}
std::pair<bool, bool> window_pair_of(std::size_t mode) {
    // Mode 0 stores (true, false), mode 1 stores (false, false) and mode 2 stores (false, true).
    return {mode == 0, mode == 2};
}

std::size_t window_mode(const SettingsStores& s, const Row& row) {
    auto [border, full] = window_pair(s, row);
    // A stored (true, true) pair matches no mode's pair and shows as mode 0.
    if (!border && full) return 2;
    return !border && !full ? 1 : 0;
}

// Antialiasing and rtt size: the item whose stored number equals the value; any other shows item 0.
std::size_t matched_item(const SettingsStores& s, const Row& row) {
    // Example: with stored texts "0", "2", "4", "8", a value of 4 selects item 2, and a value of 3
    // matches nothing and shows item 0.
    auto v = first_fitting(s, row, row.key, int_at, [](std::int64_t) {
                 return true;
             }).value_or(builtin_as<std::int64_t>(row.builtin));
    auto it = std::ranges::find_if(row.stored, [&](sv text) { return builtin_as<std::int64_t>(text) == v; });
    return it == row.stored.end() ? 0 : static_cast<std::size_t>(it - row.stored.begin());
}

// The multiplier n (1..4) from the fallback float, truncated toward zero.
std::optional<std::size_t> light_item(std::string_view text, std::size_t count) {
    auto f = parse_float32(text);
    // Accepts 1 <= f < count + 1; NaN fails the `>=` test. With count 4, "2.7" gives item 1, while
    // "0.5" and "5.0" give nothing.
    if (!f || !(*f >= 1.0f) || *f >= static_cast<float>(count + 1)) return std::nullopt;
    return static_cast<std::size_t>(std::trunc(*f)) - 1;
}

std::size_t index_item(const SettingsStores& s, const Row& row) {
    // An index at or above row.choices is skipped, so the next layer or the built-in is used
    // instead.
    auto fits = [&](std::uint64_t v) { return v < row.choices; };
    return static_cast<std::size_t>(
        first_fitting(s, row, row.key, uint_at, fits).value_or(builtin_as<std::uint64_t>(row.builtin)));
}

// --- visibility conditions (all read the user's file only) ---

bool user_bool(const SettingsStores& s, SettingKey k, bool builtin) {
    return s.user.get_bool(k.section, k.key, builtin);
}
double user_number(const SettingsStores& s, SettingKey k, double builtin) {
    return s.user.get_float(k.section, k.key, builtin);
}
// A viewing distance with a fraction compares as the number it is.
bool distance_above_threshold(const SettingsStores& s) {
    // The built-in equals the threshold, so a missing key is not above it.
    return user_number(s, KEY_VIEWING_DISTANCE, DISTANT_TERRAIN_THRESHOLD) > DISTANT_TERRAIN_THRESHOLD;
}

} // namespace

Bounds bounds_of(const SettingsStores& stores, const Row& row) {
    // The upper bound is the logical processor count from the stores.
    if (row.rule == Rule::ProcessorBound) return {row.min, static_cast<double>(stores.logical_processors)};
    return {row.min, row.max};
}

bool row_visible(const SettingsStores& stores, const Row& row) {
    switch (row.visible) {
    case Visibility::Always:
        return true;
    case Visibility::TopicColoursEnabled:
        return user_bool(stores, KEY_TOPIC_COLOUR_ENABLE, false);
    case Visibility::ShadowsEnabled:
        return user_bool(stores, KEY_ENABLE_SHADOWS, false);
    case Visibility::PixelSizeAbove11:
        return user_number(stores, KEY_PIXEL_SIZE, 2) > PIXEL_SIZE_WARNING_THRESHOLD;
    case Visibility::DistanceAbove7168:
        return distance_above_threshold(stores);
    }
    return true;
}

bool read_bool(const SettingsStores& stores, const Row& row) {
    bool v = first_fitting(stores, row, row.key, bool_at, [](bool) {
                 return true;
             }).value_or(row.builtin == "true");
    // PreloadInverted rows show the negation of the stored flag; write_bool negates it back.
    return row.rule == Rule::PreloadInverted ? !v : v;
}

double read_number(const SettingsStores& stores, const Row& row) {
    auto b = bounds_of(stores, row);
    // Taking max(min, max) keeps std::clamp's lower bound at or below its upper bound: with min 1
    // and a processor bound of 0, the range becomes [1, 1].
    return std::clamp(unclamped_number(stores, row), b.min, std::max(b.min, b.max));
}

std::size_t read_choice(const SettingsStores& stores, const Row& row) {
    switch (row.rule) {
    case Rule::WindowMode:
        return window_mode(stores, row);
    case Rule::Antialiasing:
    case Rule::RttSize:
        return matched_item(stores, row);
    case Rule::LightMultiplier:
        // The fallback text is tried first, then the built-in text, then item 0.
        return light_item(fallback_text(stores, row), row.choices)
            .value_or(light_item(row.builtin, row.choices).value_or(0));
    default:
        return index_item(stores, row);
    }
}

Colour read_colour(const SettingsStores& stores, const Row& row) {
    auto parse = [](const ConfigFile& f, sv section, sv key) {
        return parse_colour(f.get_text(section, key, ""));
    };
    // Any text that parse_colour accepts fits; a colour that fails to parse falls through to the
    // next layer.
    auto v = first_fitting(stores, row, row.key, parse, [](const Colour&) { return true; });
    return v ? *v : parse_colour(row.builtin).value_or(Colour{});
}

void write_bool(SettingsStores& stores, const Row& row, bool shown) {
    bool value = row.rule == Rule::PreloadInverted ? !shown : shown;
    // The value is stored inverted again for PreloadInverted rows; nothing is written when file_of
    // finds no file for the row's store.
    if (ConfigFile* file = file_of(stores, store_of(row.lookup))) file->set_bool(row.section, row.key, value);
}

void write_number(SettingsStores& stores, const Row& row, double value) {
    // Non-finite input is dropped before clamping, so the stores never receive NaN or infinity.
    if (!std::isfinite(value)) return;
    auto b = bounds_of(stores, row);
    value = std::clamp(value, b.min, std::max(b.min, b.max));
    // Snowflake counts are stored as whole numbers: 49.6 becomes "50".
    if (row.rule == Rule::Snowflakes)
        store_text(stores, row, std::to_string(std::lround(value)));
    else
        store_text(stores, row, format_number(value));
}

void write_choice(SettingsStores& stores, const Row& row, std::size_t index) {
    // Out-of-range indexes are ignored.
    if (index >= row.choices) return;
    // Window mode always writes both flags to the user file, whatever the row's lookup is.
    if (row.rule == Rule::WindowMode) {
        auto [border, full] = window_pair_of(index);
        stores.user.set_bool(row.section, row.key, border);
        stores.user.set_bool(row.section, row.key2, full);
    } else if (!row.stored.empty()) {
        store_text(stores, row, row.stored[index]);
    } else {
        store_text(stores, row, std::to_string(index));
    }
}

void pick_choice(SettingsStores& stores, const Row& row, std::size_t index) {
    if (index >= row.choices) return;
    // An unchanged pick writes nothing. Window mode compares pairs rather than indexes, so a
    // stored (true, true), which shows as mode 0, is still rewritten when mode 0 is picked.
    if (row.rule == Rule::WindowMode ? window_pair(stores, row) == window_pair_of(index)
                                     : index == read_choice(stores, row))
        return;
    write_choice(stores, row, index);
}

void write_colour(SettingsStores& stores, const Row& row, const Colour& colour) {
    store_text(stores, row, format_colour(colour));
}

void step_number(SettingsStores& stores, const Row& row, int direction) {
    double current = read_number(stores, row);
    // Keep decimal steps decimal: 1.1 + 0.1 is stored as 1.2, not 1.2000000000000002.
    int decimals = std::max(decimals_of(row.step), decimals_of(current));
    // The sum goes through write_number, so a step past a bound is clamped: at max 10 with step 1,
    // a +1 step stores 10.
    write_number(stores, row, round_to_decimals(current + direction * row.step, decimals));
}

void settle_row(SettingsStores& stores, const Row& row) {
    // The distant-terrain flag is derived from the viewing distance, not from the row's own value.
    if (row.rule == Rule::DistantTerrain) {
        stores.user.set_bool(KEY_DISTANT_TERRAIN.section, KEY_DISTANT_TERRAIN.key,
                             distance_above_threshold(stores));
        return;
    }
    // Only visible number fields are settled, and own text that is not a number is left untouched.
    if (row.editor != EditorKind::NumberField || !row_visible(stores, row) ||
        own_number_ill_formed(stores, row))
        return;
    double value = unclamped_number(stores, row);
    // Rewrites only when clamping changes the value: a stored 20 with a max of 16 stores 16. A
    // Layered row whose value came from the defaults file gets the clamped value written into its
    // own store.
    if (value != read_number(stores, row)) write_number(stores, row, value);
}

std::string stored_resolution(const ConfigFile& user) {
    auto x = user.get_int(KEY_RESOLUTION_X.section, KEY_RESOLUTION_X.key, RESOLUTION_X_BUILTIN);
    auto y = user.get_int(KEY_RESOLUTION_Y.section, KEY_RESOLUTION_Y.key, RESOLUTION_Y_BUILTIN);
    return appcore::resolution_text(x, y);
}

std::size_t initial_resolution_index(const ConfigFile& user, std::span<const std::string> modes) {
    // The index of the mode text equal to the stored resolution, or 0 when none matches.
    auto it = std::ranges::find(modes, stored_resolution(user));
    return it == modes.end() ? 0 : static_cast<std::size_t>(it - modes.begin());
}

void mark_resolution_selected(SettingsStores& stores) {
    // Setting modified is what lets apply_save_couplings write the chosen resolution, since it
    // acts only when the user file is modified.
    stores.user.modified = true;
}

// Key fields read the client file and start unchanged.
KeyField load_key_field(const SettingsStores& stores, const Row& row) {
    return KeyField{stores.client.get_text(row.section, row.key, row.builtin), false};
}

ChatKeys stored_chat_keys(const ConfigFile& client) {
    return {client.get_text(KEY_CHAT_SAY.section, KEY_CHAT_SAY.key, CHAT_SAY_BUILTIN),
            client.get_text(KEY_CHAT_MODE.section, KEY_CHAT_MODE.key, CHAT_MODE_BUILTIN)};
}

void press_key(KeyField& field, std::string_view key_name) {
    // Names that is_key_name rejects leave the field as it was; an accepted name marks the field
    // for the next save.
    if (!is_key_name(key_name)) return;
    field.text = key_name;
    field.changed = true;
}

void apply_save_couplings(SettingsStores& stores, std::string_view selected_resolution, KeyField& say,
                          KeyField& chat_mode) {
    ConfigFile& user = stores.user;
    // Captured before any write, so the couplings run only when the user file already had pending
    // edits.
    const bool user_pending = user.modified;
    // "1920x1080" splits at the first 'x' into "1920" and "1080"; text without an 'x' leaves the
    // stored resolution as it is.
    if (auto x = selected_resolution.find('x'); user_pending && x != std::string_view::npos) {
        user.set_text(KEY_RESOLUTION_X.section, KEY_RESOLUTION_X.key, selected_resolution.substr(0, x));
        user.set_text(KEY_RESOLUTION_Y.section, KEY_RESOLUTION_Y.key, selected_resolution.substr(x + 1));
    }
    for (auto [field, key] : {std::pair{&say, KEY_CHAT_SAY}, std::pair{&chat_mode, KEY_CHAT_MODE}}) {
        // Only changed fields are written, and the flag is cleared so the next save does not
        // repeat the write.
        if (!field->changed) continue;
        stores.client.set_text(key.section, key.key, field->text);
        field->changed = false;
    }
    if (!user_pending) return;
    // A pixel size above zero forces small-feature culling on; a missing key reads as 2.
    if (user_number(stores, KEY_PIXEL_SIZE, 2) > 0)
        user.set_bool(KEY_SMALL_FEATURE_CULLING.section, KEY_SMALL_FEATURE_CULLING.key, true);
    // Distant terrain forces both object-paging flags on.
    if (user_bool(stores, KEY_DISTANT_TERRAIN, false)) {
        user.set_bool(KEY_OBJECT_PAGING.section, KEY_OBJECT_PAGING.key, true);
        user.set_bool(KEY_OBJECT_PAGING_GRID.section, KEY_OBJECT_PAGING_GRID.key, true);
    }
}

// Writes plain texts into the user file; physics threads get half the processors by integer
// division, so 7 gives 3 and 1 gives 0.
void set_recommended_settings(SettingsStores& stores, unsigned refresh_rate, unsigned logical_processors) {
    auto set = [&](SettingKey k, std::string_view value) { stores.user.set_text(k.section, k.key, value); };
    set(KEY_PRELOAD_ENABLED, "false");
    set(KEY_TARGET_FRAMERATE, std::to_string(refresh_rate));
    set(KEY_FORCE_SHADERS, "true");
    set(KEY_SMALL_FEATURE_CULLING, "true");
    set(KEY_PIXEL_SIZE, "11.0");
    set(KEY_OBJECT_PAGING, "true");
    set(KEY_OBJECT_PAGING_MIN_SIZE, "0.034");
    set(KEY_OBJECT_PAGING_GRID, "true");
    set(KEY_PHYSICS_THREADS, std::to_string(logical_processors / 2));
    // The snowflake fallback is set only when a fallback setter is installed.
    if (stores.fallback.set) stores.fallback.set(FALLBACK_SNOWFLAKES, "50");
}

} // namespace velmora::settings

#pragma once
// Reading and writing the catalogue's rows against the in-memory stores. Nothing here touches the
// disk: every write goes into a ConfigFile (or the openmw.cfg model through FallbackAccess) and marks
// it modified; the settings page saves later.
//
// A stored value that does not fit its editor (a choice index past the list, a number field holding
// a non-number, a colour with fewer than three numbers, a light multiplier outside 1..4) is shown
// as the row's default, and the row leaves that store alone until the player changes it.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "settings/catalogue.hpp"
#include "settings/config.hpp"
#include "settings/stored_text.hpp"

namespace velmora::settings {

// The fallback= values of openmw.cfg, bound by the caller to the openmw.cfg model. `get` returns
// `def` when the name is absent; `set` marks the model modified.
struct FallbackAccess {
    std::function<std::string(std::string_view name, std::string_view def)> get;
    std::function<void(std::string_view name, std::string_view value)> set;
};

// The stores the rows live in, lent for one operation (the page builds it each frame).
struct SettingsStores {
    ConfigFile& user;           // settings.cfg in the user's config folder
    const ConfigFile& defaults; // the engine defaults, never written
    ConfigFile& client;         // tes3mp-client-default.cfg
    ConfigFile& launcher;       // launcher.cfg
    FallbackAccess fallback;
    unsigned logical_processors = 1; // upper bound of the physics-threads field
};

struct Bounds {
    double min = 0;
    double max = 0;
};
// The range of a number field or slider (the threads field's maximum is the processor count).
Bounds bounds_of(const SettingsStores& stores, const Row& row);

// Whether the row is shown now (conditional colour, shadow and warning rows).
bool row_visible(const SettingsStores& stores, const Row& row);

// Shown values, by editor kind.
bool read_bool(const SettingsStores& stores, const Row& row);          // Checkbox
double read_number(const SettingsStores& stores, const Row& row);      // NumberField, Slider; within bounds
std::size_t read_choice(const SettingsStores& stores, const Row& row); // ChoiceList
Colour read_colour(const SettingsStores& stores, const Row& row);      // Colour

// Changes made by the player, stored in the row's text form.
void write_bool(SettingsStores& stores, const Row& row, bool shown);
void write_number(SettingsStores& stores, const Row& row, double value); // clamped to the bounds
void write_choice(SettingsStores& stores, const Row& row, std::size_t index);
// A pick in a choice list, the shown item included. Picking the shown item stores nothing, except
// in the window-mode list: it shows the windowed mode for two stored pairs, so a pick stores whenever the
// stored pair is not the picked mode's.
void pick_choice(SettingsStores& stores, const Row& row, std::size_t index);
void write_colour(SettingsStores& stores, const Row& row, const Colour& colour);
// The arrow buttons of a number field: one step up (+1) or down (-1), clamped, stored.
void step_number(SettingsStores& stores, const Row& row, int direction);

// What drawing a row stores by itself. Call it every frame for every row of the page being shown,
// visible or not: the viewing distance keeps distant terrain in step, and a visible number field
// whose value lies outside its range stores the nearest bound.
void settle_row(SettingsStores& stores, const Row& row);

// The resolution row. The page keeps the list and the selected index; the keys are stored at save.
std::string stored_resolution(const ConfigFile& user); // "1360x768" when settings.cfg holds none
// Index of the stored resolution in the page's list; 0 when it is not listed.
std::size_t initial_resolution_index(const ConfigFile& user, std::span<const std::string> modes);
void mark_resolution_selected(SettingsStores& stores);

// A key field: the text held by the page until a save, and whether the player set it.
struct KeyField {
    std::string text;
    bool changed = false;
};
KeyField load_key_field(const SettingsStores& stores, const Row& row);
// The chat keys tes3mp-client-default.cfg holds, else their built-in keys.
struct ChatKeys {
    std::string say;
    std::string chat_mode;
};
ChatKeys stored_chat_keys(const ConfigFile& client);
// A key held down while the field has focus; names outside the key list are ignored.
void press_key(KeyField& field, std::string_view key_name);

// The couplings a save runs before anything is written, in order: resolution, chat keys, small
// feature culling, object paging. A key field is stored when the player set it (its flag is then
// cleared); the settings.cfg couplings run only when settings.cfg is about to be written anyway,
// so a save without edits writes no file.
void apply_save_couplings(SettingsStores& stores, std::string_view selected_resolution, KeyField& say,
                          KeyField& chat_mode);

// The recommended performance settings, written into the in-memory stores.
void set_recommended_settings(SettingsStores& stores, unsigned refresh_rate, unsigned logical_processors);

} // namespace velmora::settings

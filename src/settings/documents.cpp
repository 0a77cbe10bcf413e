/*
 * Keeps the working copies of launcher.cfg, the user settings.cfg, the client config and
 * openmw.cfg. For each copy it also keeps a synced record: the file text last read or written, and
 * the model parsed from that text. On refresh and before each save, the file is read again. When
 * its text differs from the synced text, the disk content becomes the base and the edits made
 * since the sync are laid over it, so outside changes and unsaved edits both survive.
 * adopt_written merges the result of a save made on a copy back into live documents that may have
 * changed meanwhile. openmw.cfg is read and written under lock_openmw_cfg.
 */
#include "settings/documents.hpp"

#include <algorithm>
#include <map>

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "settings/defaults.hpp"

namespace velmora::settings {

namespace {

constexpr std::string_view DOCUMENTS_LOG = "launcher::settings::documents";

// An empty path gives nullopt, the same as a missing file, so both compare equal to a synced text
// of nullopt.
std::optional<std::string> file_text(const std::string& path) {
    if (path.empty()) return std::nullopt;
    auto text = appcore::fs::read_file(path);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

// A file that is there but cannot be read just now (held by another program) is not merged: read
// as empty, its values would be dropped from the working copy and then from the file.
bool unreadable(const std::string& path) {
    if (path.empty()) return false;
    auto text = appcore::fs::read_file(path);
    // Only NotFound counts as a readable absence; any other read error makes the file unreadable.
    return !text && text.error().kind != ErrorKind::NotFound;
}

// `disk` with the changes that lead from `base` to `working` laid over it.
IniDocument overlay(const IniDocument& disk, const IniDocument& base, const IniDocument& working) {
    // Example: base {a=1,b=2,e=7}, working {a=1,b=3,c=4}, disk {a=5,b=2,d=6} gives
    // {a=5,b=3,c=4,d=6}. b and c changed in working, so they win; a is unchanged, so the disk
    // value stays; e was deleted in working, so it is erased.
    IniDocument out = disk;
    for (const auto& [name, section] : working) {
        auto base_section = base.find(name);
        for (const auto& [key, value] : section) {
            if (base_section != base.end()) {
                auto b = base_section->second.find(key);
                // The values compare as optionals, so a bare key and a key with an empty value
                // count as different.
                if (b != base_section->second.end() && b->second == value) continue;
            }
            out[name][key] = value;
        }
    }
    for (const auto& [name, section] : base) {
        auto w = working.find(name);
        for (const auto& [key, value] : section) {
            if (w != working.end() && w->second.contains(key)) continue;
            if (auto o = out.find(name); o != out.end()) o->second.erase(key);
        }
    }
    // Sections that lose all their keys are removed, so the result never holds an empty section
    // map.
    std::erase_if(out, [](const auto& section) { return section.second.empty(); });
    return out;
}

bool valued(const ConfigEntry& e) {
    return e.kind == EntryKind::Plain || e.kind == EntryKind::Fallback;
}

// The n-th entry with a value named `name`: a name may repeat ("content=" names every plugin).
template <class Entries> auto nth_valued(Entries& entries, std::string_view name, std::size_t n) {
    // n counts down across matching entries, so n == 0 returns the first match and n == 1 returns
    // the second.
    for (auto& e : entries)
        if (valued(e) && e.name == name && n-- == 0) return &e;
    // The cast gives the null return the same pointer type, const or not, as the return inside the
    // loop.
    return static_cast<decltype(&entries.front())>(nullptr);
}

bool same_mods(const std::vector<ModEntry>& a, const std::vector<ModEntry>& b) {
    return std::ranges::equal(a, b, [](const ModEntry& x, const ModEntry& y) {
        return x.path == y.path && x.enabled == y.enabled;
    });
}

// The pages change openmw.cfg's values (set_fallback) and its mods; other lines are the file's.
// Values are matched by name and by which occurrence of the name they are.
OpenMwConfig overlay(const OpenMwConfig& disk, const OpenMwConfig& base, const OpenMwConfig& working) {
    // Example: working has content=A and content=B, base has content=A and content=C. Only the
    // second occurrence changed, so out's second content= takes B, or B is appended when out has
    // only one. Here entries are only changed or appended.
    OpenMwConfig out = disk;
    std::map<std::string, std::size_t, std::less<>> seen;
    for (const auto& e : working.entries) {
        if (!valued(e)) continue;
        const std::size_t n = seen[e.name]++;
        const ConfigEntry* before = nth_valued(base.entries, e.name, n);
        if (before && before->value == e.value) continue;
        if (ConfigEntry* target = nth_valued(out.entries, e.name, n))
            target->value = e.value;
        else
            out.entries.push_back(e);
    }
    // The mods list is taken whole from working when it differs from base; otherwise the disk's
    // list stays.
    if (!same_mods(working.mods, base.mods)) out.mods = working.mods;
    // Copying modified from working keeps a pending save pending.
    out.modified = working.modified;
    return out;
}

// Flags are compared too, so adopt_ini sees any change made to the live copy while a task wrote.
bool same_ini(const ConfigFile& a, const ConfigFile& b) {
    return a.path == b.path && a.document == b.document && a.modified == b.modified && a.invalid == b.invalid;
}

bool same_openmw(const OpenMwConfig& a, const OpenMwConfig& b) {
    return a.modified == b.modified && same_mods(a.mods, b.mods) &&
           std::ranges::equal(a.entries, b.entries, [](const ConfigEntry& x, const ConfigEntry& y) {
               return x.name == y.name && x.value == y.value && x.kind == y.kind;
           });
}

ConfigFile load_ini(const std::string& path, std::optional<std::string>& text) {
    // The text is read before the parse; it becomes the synced text that later refreshes compare
    // against.
    text = file_text(path);
    return load_config(path);
}

} // namespace

// launcher.cfg is relative to the working directory. The user settings path is empty when there is
// no per-user folder; load_config then gives an empty document, and refresh_ini skips that copy.
DocumentPaths standard_document_paths() {
    const std::string user_dir = appcore::paths::user_config_dir();
    return DocumentPaths{
        .launcher = "launcher.cfg",
        .user_settings = user_dir.empty() ? std::string() : user_dir + "/settings.cfg",
        .client = appcore::paths::client_path("tes3mp-client-default.cfg"),
    };
}

void Documents::load(const DocumentPaths& paths) {
    {
        auto lock = lock_openmw_cfg();
        openmw = load_openmw_config();
        openmw_synced_ = {file_text(std::string(OPENMW_CFG_PATH)), openmw};
    }
    for (auto [working, synced, path] : {std::tuple{&launcher_cfg, &launcher_synced_, &paths.launcher},
                                         std::tuple{&user_settings, &user_synced_, &paths.user_settings},
                                         std::tuple{&client_cfg, &client_synced_, &paths.client}}) {
        *working = load_ini(*path, synced->text);
        *synced = {synced->text, working->document, working->invalid};
    }
    // Dropping the list makes the next mods_list() build it from the openmw just loaded.
    mods_list_.reset();
}

void Documents::load_launcher(const std::string& path) {
    launcher_cfg = load_ini(path, launcher_synced_.text);
    launcher_synced_ = {launcher_synced_.text, launcher_cfg.document, launcher_cfg.invalid};
}

void Documents::load_defaults(const std::string& path) {
    defaults = settings::load_defaults(path);
}

void Documents::refresh_ini(ConfigFile& working, SyncedIni& synced) {
    if (working.path.empty()) return;
    auto text = file_text(working.path);
    // An unreadable file changes nothing: read as empty, it would erase values from the working
    // copy.
    if (text == synced.text || unreadable(working.path)) return;
    appcore::log::info(DOCUMENTS_LOG, "'{}' changed on disk; the unsaved edits are kept over it",
                       working.path);
    ConfigFile disk = load_config(working.path);
    // An invalid disk file leaves the working document as it is, but setting the invalid flag
    // blocks saving. The synced document stays the last good one, so a later valid file is
    // overlaid against it.
    if (!disk.invalid) working.document = overlay(disk.document, synced.document, working.document);
    working.invalid = disk.invalid;
    synced = {std::move(text), disk.invalid ? synced.document : disk.document, disk.invalid};
}

void Documents::refresh_openmw() {
    auto text = file_text(std::string(OPENMW_CFG_PATH));
    if (text == openmw_synced_.text || unreadable(std::string(OPENMW_CFG_PATH))) return;
    appcore::log::info(DOCUMENTS_LOG, "{} changed on disk; the unsaved edits are kept over it",
                       OPENMW_CFG_PATH);
    OpenMwConfig disk = load_openmw_config();
    openmw = overlay(disk, openmw_synced_.model, openmw);
    openmw_synced_ = {std::move(text), std::move(disk)};
}

void Documents::refresh() {
    refresh_ini(launcher_cfg, launcher_synced_);
    refresh_ini(user_settings, user_synced_);
    refresh_ini(client_cfg, client_synced_);
    auto lock = lock_openmw_cfg();
    refresh_openmw();
}

// Returns the file as last synced, not the working copy, so the caller can write single values
// without also saving the page's pending edits.
ConfigFile Documents::saved_launcher_cfg() {
    refresh_ini(launcher_cfg, launcher_synced_);
    ConfigFile saved;
    saved.path = launcher_cfg.path;
    saved.invalid = launcher_synced_.invalid;
    if (!saved.invalid) saved.document = launcher_synced_.document;
    return saved;
}

Result<> Documents::store_launcher_values(std::span<const StoredValue> values) {
    ConfigFile file = saved_launcher_cfg();
    for (const auto& v : values)
        if (file.find(v.section, v.key) != v.value) file.set_text(v.section, v.key, v.value);
    if (auto saved = save_config(file); !saved) return saved;
    // The working copy keeps its own edits and takes the newly stored values. The synced text is
    // serialize_ini of the same document, which is what save_config wrote, so the next refresh
    // sees no change.
    if (!file.path.empty() && launcher_synced_.document != file.document) {
        launcher_cfg.document = overlay(file.document, launcher_synced_.document, launcher_cfg.document);
        launcher_synced_ = {serialize_ini(file.document), file.document, false};
    }
    return {};
}

ModsList& Documents::mods_list() {
    // The list is built only on first use, from openmw as it is at that moment; existing_mods_list
    // never builds it.
    if (!mods_list_) mods_list_ = make_mods_list(openmw);
    return *mods_list_;
}

const ModsList* Documents::existing_mods_list() const {
    return mods_list_ ? &*mods_list_ : nullptr;
}

void Documents::drop_mods_list() {
    mods_list_.reset();
}

Result<> Documents::save_ini(ConfigFile& working, SyncedIni& synced) {
    // The refresh comes first so that changes made on disk are merged before the write replaces
    // the file.
    refresh_ini(working, synced);
    if (!working.modified) return {};
    if (auto saved = save_config(working); !saved) return saved;
    synced = {serialize_ini(working.document), working.document, false};
    return {};
}

std::vector<SaveFailure> Documents::save_settings() {
    std::vector<SaveFailure> failures;
    // A failing file does not stop the others; each failure is listed with its kind and path.
    for (auto [kind, working, synced] :
         {std::tuple{DocumentKind::Client, &client_cfg, &client_synced_},
          std::tuple{DocumentKind::Launcher, &launcher_cfg, &launcher_synced_},
          std::tuple{DocumentKind::UserSettings, &user_settings, &user_synced_}}) {
        if (auto saved = save_ini(*working, *synced); !saved)
            failures.push_back({kind, working->path, saved.error()});
    }
    return failures;
}

std::vector<SaveFailure> Documents::write_openmw() {
    auto lock = lock_openmw_cfg();
    refresh_openmw();
    // Nothing is written unless the model is modified or a mods folder was deleted.
    if (!openmw.modified && !(mods_list_ && mods_list_->folder_changed)) return {};
    auto saved = mods_list_ ? settings::save_after_folder_deletion(*mods_list_, openmw) : Result<>{};
    if (saved) saved = save_openmw_config(openmw);
    if (!saved) return {{DocumentKind::OpenMw, std::string(OPENMW_CFG_PATH), saved.error()}};
    // The synced text is read back from the file after the write.
    openmw_synced_ = {file_text(std::string(OPENMW_CFG_PATH)), openmw};
    return {};
}

std::vector<SaveFailure> Documents::save_openmw() {
    // Pending edits from the mods page go into openmw before the write.
    if (mods_list_) apply_mods_list(*mods_list_, openmw);
    return write_openmw();
}

std::vector<SaveFailure> Documents::save_after_folder_deletion() {
    if (!mods_list_ || !mods_list_->folder_changed) return {};
    return write_openmw();
}

void Documents::adopt_ini(ConfigFile& working, SyncedIni& synced, const ConfigFile& before,
                          ConfigFile written, SyncedIni written_synced) {
    // An untouched live copy takes the written result whole. The synced record always comes from
    // the written copy, because that matches the disk.
    if (same_ini(working, before)) {
        working = std::move(written);
    } else {
        // Edited while the task wrote: the edits since the copy go over what the file holds now.
        if (!written.invalid) working.document = overlay(written.document, before.document, working.document);
        working.invalid = written.invalid;
    }
    synced = std::move(written_synced);
}

void Documents::adopt_written(const Documents& before, Documents written,
                              std::span<const DocumentKind> kinds) {
    for (DocumentKind kind : kinds) {
        switch (kind) {
        case DocumentKind::Launcher:
            adopt_ini(launcher_cfg, launcher_synced_, before.launcher_cfg, std::move(written.launcher_cfg),
                      std::move(written.launcher_synced_));
            break;
        case DocumentKind::UserSettings:
            adopt_ini(user_settings, user_synced_, before.user_settings, std::move(written.user_settings),
                      std::move(written.user_synced_));
            break;
        case DocumentKind::Client:
            adopt_ini(client_cfg, client_synced_, before.client_cfg, std::move(written.client_cfg),
                      std::move(written.client_synced_));
            break;
        case DocumentKind::OpenMw:
            adopt_openmw(before, written);
            break;
        }
    }
}

void Documents::adopt_openmw(const Documents& before, Documents& written) {
    if (same_openmw(openmw, before.openmw)) {
        openmw = std::move(written.openmw);
    } else {
        // Either side's pending change keeps modified set after the merge.
        const bool modified = openmw.modified || written.openmw.modified;
        openmw = overlay(written.openmw, before.openmw, openmw);
        openmw.modified = modified;
    }
    openmw_synced_ = std::move(written.openmw_synced_);
    // The save hands the list to the model and clears its flags; a change made meanwhile sets them again.
    if (mods_list_ && before.mods_list_ && written.mods_list_) {
        const ModsList& b = *before.mods_list_;
        const ModsList& w = *written.mods_list_;
        // Example: before had list_changed set, the save cleared it in written, and the live list
        // has the same entries with the flag still set; the result is false. The flag is set only
        // if written still has it, if the live copy set it after the copy was taken, or if the
        // live entries now differ from before's.
        mods_list_->list_changed = w.list_changed || (mods_list_->list_changed && !b.list_changed) ||
                                   !same_mods(mods_list_->entries, b.entries);
        mods_list_->folder_changed = w.folder_changed || (mods_list_->folder_changed && !b.folder_changed);
    }
}

} // namespace velmora::settings

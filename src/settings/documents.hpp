#pragma once
// The one owner of the files the player's settings live in: launcher.cfg, the engine's per-user
// settings.cfg, the client's tes3mp-client-default.cfg, tes3mp/openmw.cfg, and the mods page's
// working list that becomes openmw.cfg's data lines. The pages edit the working copies in memory;
// every read and write of those files goes through here.
//
// The files have other writers: an update merges openmw.cfg.patch into openmw.cfg on a task
// thread, and the launcher records single launcher.cfg values at exit and at a game start. So each
// document remembers the file text it was last in step with. When the file holds other text at a
// refresh or a save, it is read again and the values the pages changed since are laid over it:
// neither the other writer's values nor the player's unsaved edits are lost, whichever came first.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config.hpp"
#include "settings/mods_list.hpp"
#include "settings/openmwcfg.hpp"
#include "utils/result.hpp"

namespace velmora::settings {

enum class DocumentKind : std::uint8_t { Launcher, UserSettings, Client, OpenMw };

struct DocumentPaths {
    std::string launcher;
    std::string user_settings; // empty without a per-user folder: nothing is read or written there
    std::string client;
};
// launcher.cfg, <Documents>/My Games/OpenMW/settings.cfg and tes3mp/tes3mp-client-default.cfg.
DocumentPaths standard_document_paths();

// A document that could not be written, the file as the player knows it, and why.
struct SaveFailure {
    DocumentKind document = DocumentKind::Launcher;
    std::string path;
    Error error;
};

struct StoredValue {
    std::string_view section;
    std::string_view key;
    std::string value;
};

class Documents {
public:
    // The working copies the pages edit; `modified` marks unsaved edits.
    ConfigFile launcher_cfg;
    ConfigFile user_settings;
    ConfigFile client_cfg;
    ConfigFile defaults; // the engine's defaults.bin, never saved
    OpenMwConfig openmw;

    // Reads launcher.cfg, settings.cfg, the client's cfg and openmw.cfg (with the MODS folders
    // merged in; MODS is made when missing).
    void load(const DocumentPaths& paths);
    // Reads launcher.cfg alone: the self-update hand-over, after the window is gone, records its
    // outcome there and needs none of the other documents.
    void load_launcher(const std::string& path);
    // Reads the engine defaults (tes3mp/defaults.bin).
    void load_defaults(const std::string& path);

    // Brings the working copies in step with files another writer changed, keeping unsaved edits.
    void refresh();

    // launcher.cfg as the game sees it: the file, without the page's unsaved edits.
    ConfigFile saved_launcher_cfg();
    // Writes values into launcher.cfg at once while the page's other edits stay unsaved; a key the
    // page has not changed shows the new value. Nothing is written when every value is stored.
    Result<> store_launcher_values(std::span<const StoredValue> values);

    // The mods page's working list, copied from the openmw.cfg model at first use.
    ModsList& mods_list();
    const ModsList* existing_mods_list() const;
    void drop_mods_list();

    // The settings save comes in two steps, so the fonts can be switched in between (the mod sync
    // of the second step copies over the same resource folder): first the client, launcher and user
    // settings; then the mods list into the openmw.cfg model, and openmw.cfg. Each returns what
    // failed; a failed document keeps its edits and its modified flag.
    std::vector<SaveFailure> save_settings();
    std::vector<SaveFailure> save_openmw();
    // Leaving the page without a save after mod folders were deleted: openmw.cfg stops naming them.
    std::vector<SaveFailure> save_after_folder_deletion();

    // The writes run on a task thread, on a copy: `before` is the copy as it was taken, `written` the
    // same copy after the task's reads and writes. For the listed documents (OpenMw brings the mods
    // list), what the files hold now becomes these documents' too. A working copy left alone
    // meanwhile takes the written one whole, its modified flag included (a failed write keeps it
    // set); one the player edited meanwhile keeps those edits, laid over what was written.
    void adopt_written(const Documents& before, Documents written, std::span<const DocumentKind> kinds);

private:
    // What a document's file held when the working copy was last in step with it.
    struct SyncedIni {
        std::optional<std::string> text; // nothing: the file was missing or unreadable
        IniDocument document;
        bool invalid = false;
    };
    struct SyncedOpenMw {
        std::optional<std::string> text;
        OpenMwConfig model;
    };

    void refresh_ini(ConfigFile& working, SyncedIni& synced);
    void refresh_openmw(); // the caller holds the openmw.cfg lock
    Result<> save_ini(ConfigFile& working, SyncedIni& synced);
    std::vector<SaveFailure> write_openmw();
    void adopt_ini(ConfigFile& working, SyncedIni& synced, const ConfigFile& before, ConfigFile written,
                   SyncedIni written_synced);
    void adopt_openmw(const Documents& before, Documents& written);

    SyncedIni launcher_synced_;
    SyncedIni user_synced_;
    SyncedIni client_synced_;
    SyncedOpenMw openmw_synced_;
    std::optional<ModsList> mods_list_;
};

} // namespace velmora::settings

#pragma once
// "Применить" and "Сохранить": the one save of the settings page. The per-user settings folder is
// made (the user's config folder), the save couplings run, and the client, launcher and user settings, the
// fonts and openmw.cfg (with the working mods list) are written through the documents, their one owner. The
// flow keeps what the last save could not write and words it for the page.
#include <string>
#include <string_view>
#include <vector>

#include "install/resourcepatcher.hpp"
#include "settings/documents.hpp"
#include "settings/settings_model.hpp"

namespace velmora::flows {

// The fonts the settings page edits and the save writes into the resource copy.
using FontSettings = install::FontSettings;
using ChatFont = install::ChatFont;

inline constexpr std::string_view SETTINGS_FOLDER_FAILED = "Не удалось создать папку настроек.";

// The fixed text for a file a save could not write: the file and the reason.
std::string save_failure_text(const settings::SaveFailure& failure);

struct SaveView {
    // The last save found no way to create the per-user settings folder: nothing was written.
    bool folder_failed = false;
    // One red line per file the last save could not write, until a save succeeds.
    std::vector<std::string> failure_lines;
};

// What the page hands over for one save: the stores bound to the documents, the chosen resolution
// and the chat key fields as edited.
struct SaveRequest {
    settings::SettingsStores& stores;
    std::string resolution;
    settings::KeyField& say;
    settings::KeyField& chat_mode;
};

class SettingsSaveFlow {
public:
    // The save. When the folder cannot be created nothing is written; when a file cannot be written
    // the others still are. True when everything was written.
    bool apply(settings::Documents& documents, const SaveRequest& request);
    // Leaving the page: openmw.cfg loses the data line of a mod folder deleted meanwhile. A failure
    // is logged by the writer and leaves the deletion pending: the next close tries again.
    void save_after_folder_deletion(settings::Documents& documents);

    FontSettings& fonts() { return fonts_; }
    const FontSettings& fonts() const { return fonts_; }
    void set_fonts(FontSettings fonts) { fonts_ = fonts; }

    const SaveView& view() const { return view_; }

private:
    FontSettings fonts_;
    SaveView view_;
};

} // namespace velmora::flows

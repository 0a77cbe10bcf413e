#pragma once
// "Применить" and "Сохранить": the one save of the settings page. The save couplings run on the
// main thread's documents; a task then makes the per-user settings folder (the user's config folder)
// and writes the client, launcher and user settings, the fonts and openmw.cfg (with the working mods
// list) through a copy of the documents. When it reports, the documents adopt what was written, so
// the pages keep editing the main thread's copy throughout. The flow keeps what the last save could
// not write and words it for the page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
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

enum class SavePhase : std::uint8_t {
    Idle,
    Saving, // the task writes; another apply waits for it
    Saved,  // everything was written
    Failed, // something was not written: the edits stay, the lines below say what
};

struct SaveView {
    SavePhase phase = SavePhase::Idle;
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
    explicit SettingsSaveFlow(TaskRuntime& runtime) : runtime_(runtime) {}

    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

    // The save: the couplings run here, the writes on a task. When the folder cannot be created
    // nothing is written; when a file cannot be written the others still are. Ignored while a
    // save runs.
    void apply(settings::Documents& documents, const SaveRequest& request);
    // Leaving the page: openmw.cfg loses the data line of a mod folder deleted meanwhile, on a task.
    // A failure is logged by the writer and leaves the deletion pending: the next close tries again.
    void save_after_folder_deletion(settings::Documents& documents);

    // One frame: takes a finished task's outcome without waiting and lets the documents adopt what
    // it wrote. True when the view changed.
    bool poll(settings::Documents& documents);
    // True once for each apply that wrote everything: the page closes then.
    bool take_saved();
    // A save task runs or waits to run.
    bool busy() const { return running_.has_value() || apply_pending_; }

    FontSettings& fonts() { return fonts_; }
    const FontSettings& fonts() const { return fonts_; }
    void set_fonts(FontSettings fonts) { fonts_ = fonts; }

    const SaveView& view() const { return view_; }

private:
    struct Outcome {
        settings::Documents written;
        FontSettings fonts;
        bool folder_failed = false;
        std::vector<settings::SaveFailure> failures;
    };
    struct Running {
        bool apply = false; // an apply, not the quiet save on leaving the page
        settings::Documents before;
        FontSettings fonts_before;
        Receiver<Outcome> outcome;
    };
    void spawn(const settings::Documents& documents, bool apply);

    TaskRuntime& runtime_;
    std::function<void()> wake_;
    FontSettings fonts_;
    SaveView view_;
    std::optional<Running> running_;
    bool saved_ = false;
    // Asked for while another save ran: started once it reports.
    bool apply_pending_ = false;
    bool folder_save_pending_ = false;
};

} // namespace velmora::flows

#pragma once
// "Применить" and "Сохранить": the one save of the settings page. The save couplings run on the
// main thread's documents; a task then makes the per-user settings folder (the user's config folder)
// and writes the client, launcher and user settings, the fonts and openmw.cfg (with the working mods
// list) through a copy of the documents. When it reports, the documents adopt what was written, so
// the pages keep editing the main thread's copy throughout. The flow keeps what the last save could
// not write and words it for the page.
//
// Every other read and write of the documents' files from the main thread's side goes through here
// too, one task at a time and in the order asked: the re-read when the settings page opens or a
// client was installed, and launcher.cfg's sound values at close. Each adopts its outcome the
// same way, so edits made while it ran survive.
#include <chrono>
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

// A launcher.cfg value to store, owned: it travels to a task.
struct LauncherValue {
    std::string section;
    std::string key;
    std::string value;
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

    // The files as they are now (an update may have patched openmw.cfg): read on a task, laid under
    // the edits made meanwhile.
    void refresh(settings::Documents& documents);
    // Every document read anew from `paths` with the engine defaults and the fonts of the resource
    // copy: a client installed into an empty folder brings the files start-up found missing.
    void reload(settings::Documents& documents, settings::DocumentPaths paths, std::string defaults_path);
    // Single launcher.cfg values (the sound at close) written at once; the page's other edits stay
    // unsaved. A failed write is logged by the writer.
    void store_launcher_values(settings::Documents& documents, std::vector<LauncherValue> values);

    // One frame: takes a finished task's outcome without waiting and lets the documents adopt what
    // it wrote or read. True when something was adopted.
    bool poll(settings::Documents& documents);
    // At shutdown, once the window is gone: runs the tasks to their end, waiting up to `limit`.
    // False when one was still running then (logged).
    bool finish(settings::Documents& documents, std::chrono::milliseconds limit);
    // True once for each apply that wrote everything: the page closes then.
    bool take_saved();
    // A task of the documents runs or waits to run.
    bool busy() const {
        return running_.has_value() || apply_pending_ || folder_save_pending_ || refresh_pending_ ||
               reload_pending_.has_value() || !launcher_values_pending_.empty();
    }

    FontSettings& fonts() { return fonts_; }
    const FontSettings& fonts() const { return fonts_; }
    void set_fonts(FontSettings fonts) { fonts_ = fonts; }

    const SaveView& view() const { return view_; }

private:
    enum class Work : std::uint8_t { Apply, FolderDeletion, Refresh, Reload, LauncherValues };
    // What one task is given besides its copy of the documents.
    struct Job {
        Work work = Work::Apply;
        std::string folder; // the per-user settings folder, for an apply
        settings::DocumentPaths paths;
        std::string defaults_path;
        std::vector<LauncherValue> values;
    };
    struct Outcome {
        settings::Documents written;
        FontSettings fonts;
        bool folder_failed = false;
        std::vector<settings::SaveFailure> failures;
    };
    struct Running {
        Work work = Work::Apply;
        settings::Documents before;
        FontSettings fonts_before;
        Receiver<Outcome> outcome;
    };
    void spawn(const settings::Documents& documents, Job job);
    void start_pending(settings::Documents& documents);
    void adopt(settings::Documents& documents, const Running& running, Outcome outcome);
    void adopt_apply(settings::Documents& documents, const Running& running, Outcome outcome);

    TaskRuntime& runtime_;
    std::function<void()> wake_;
    FontSettings fonts_;
    SaveView view_;
    std::optional<Running> running_;
    bool saved_ = false;
    // Asked for while another task ran: started once it reports, in this order.
    bool apply_pending_ = false;
    bool folder_save_pending_ = false;
    std::optional<Job> reload_pending_;
    bool refresh_pending_ = false;
    std::vector<LauncherValue> launcher_values_pending_;
};

} // namespace velmora::flows

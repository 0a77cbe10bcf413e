/*
 * Runs every read and write of the settings documents on background tasks, one task at a time, and
 * merges each result back into the main thread's documents. Each public request sets a pending
 * flag or queue entry. start_pending picks the next one in a fixed order, and spawn gives the task
 * its own copy of the documents and a Job. It also keeps a Running record holding the documents
 * and fonts as they were at spawn time. poll collects the task's Outcome, and adopt passes that
 * record to adopt_written so that edits made while the task ran are kept; then the next pending
 * job starts. finish repeats this at shutdown, up to a deadline.
 */
#include "flows/settings_save_flow.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "flows/document_writes.hpp"
#include "flows/texts.hpp"
#include "platform/platform.hpp"

namespace velmora::flows {

namespace {
// Every failure of this flow is logged under the settings page's category.
constexpr std::string_view SETTINGS_SAVE_FLOW_LOG = "launcher::gui::settings_page";

// Success is judged by whether a directory exists afterwards, not by the result of
// create_directories, so an existing folder passes. An empty path is logged and refused without
// touching the disk.
bool ensure_settings_folder(const std::string& dir) {
    if (dir.empty()) {
        appcore::log::error(SETTINGS_SAVE_FLOW_LOG,
                            "Unable to create the settings folder: the user's Documents folder is unknown");
        return false;
    }
    const auto path = platform::to_path(dir);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The probe gets its own error code so that ec still holds the creation error for the message.
    // When creation reported no error but the path is still not a directory, the fallback text is
    // logged instead.
    std::error_code probe;
    if (std::filesystem::is_directory(path, probe)) return true;
    appcore::log::error(SETTINGS_SAVE_FLOW_LOG, "Unable to create the settings folder '{}': {}", dir,
                        ec ? platform::error_message(ec) : std::string("not a folder"));
    return false;
}

// Used to tell whether the page changed the fonts while a task ran: when they match the snapshot
// taken at spawn, the task's fonts are taken; otherwise the page's edits win.
bool same_fonts(const FontSettings& a, const FontSettings& b) {
    return a.chat_font == b.chat_font && a.interface_font == b.interface_font &&
           a.fonts_changed == b.fonts_changed;
}

// The document sets handed to adopt_written; they limit which documents a given kind of task may
// replace.
constexpr settings::DocumentKind EVERY_DOCUMENT[] = {
    settings::DocumentKind::Client, settings::DocumentKind::Launcher, settings::DocumentKind::UserSettings,
    settings::DocumentKind::OpenMw};
constexpr settings::DocumentKind OPENMW_ONLY[] = {settings::DocumentKind::OpenMw};
constexpr settings::DocumentKind LAUNCHER_ONLY[] = {settings::DocumentKind::Launcher};
} // namespace

// Locked gets the longer message with advice. Every other kind maps to a fixed reason, and any
// kind not listed falls to the generic write error, giving the form "path: reason.".
std::string save_failure_text(const settings::SaveFailure& failure) {
    if (failure.error.kind == ErrorKind::Locked) return locked_file_message(failure.path);
    std::string_view reason;
    switch (failure.error.kind) {
    case ErrorKind::ReadOnly:
        reason = "файл доступен только для чтения";
        break;
    case ErrorKind::Invalid:
        reason = "файл повреждён и оставлен без изменений";
        break;
    case ErrorKind::NotFound:
        reason = "папка файла не найдена";
        break;
    default:
        reason = "ошибка записи";
        break;
    }
    return "Не удалось сохранить " + failure.path + ": " + std::string(reason) + ".";
}

void SettingsSaveFlow::apply(settings::Documents& documents, const SaveRequest& request) {
    // A second apply during a save is dropped, not queued. The phase stays Saving from here, even
    // while the apply waits behind another task, until adopt_apply or poll sets Saved or Failed.
    if (view_.phase == SavePhase::Saving) return;
    // The couplings change the main thread's documents before spawn copies them, so the task
    // writes their results.
    settings::apply_save_couplings(request.stores, request.resolution, request.say, request.chat_mode);
    view_.phase = SavePhase::Saving;
    // Only a flag: if another task is running, start_pending returns at once and the apply starts
    // when poll collects that task.
    apply_pending_ = true;
    start_pending(documents);
}

void SettingsSaveFlow::save_after_folder_deletion(settings::Documents& documents) {
    const settings::ModsList* list = documents.existing_mods_list();
    // Nothing is queued unless the mods list exists and has a changed folder; start_pending checks
    // this again when the job's turn comes.
    if (!list || !list->folder_changed) return;
    folder_save_pending_ = true;
    start_pending(documents);
}

void SettingsSaveFlow::refresh(settings::Documents& documents) {
    refresh_pending_ = true;
    start_pending(documents);
}

void SettingsSaveFlow::reload(settings::Documents& documents, settings::DocumentPaths paths,
                              std::string defaults_path) {
    // A later reload replaces one still waiting, so only the newest paths and defaults are read.
    reload_pending_ =
        Job{.work = Work::Reload, .paths = std::move(paths), .defaults_path = std::move(defaults_path)};
    start_pending(documents);
}

void SettingsSaveFlow::store_launcher_values(settings::Documents& documents,
                                             std::vector<LauncherValue> values) {
    // A later value of the same key replaces an earlier one still waiting.
    for (auto& v : values) {
        // For example, with (sound, volume, 50) waiting, a new (sound, volume, 70) removes it and
        // is appended, leaving one entry with 70.
        std::erase_if(launcher_values_pending_,
                      [&](const LauncherValue& p) { return p.section == v.section && p.key == v.key; });
        launcher_values_pending_.push_back(std::move(v));
    }
    start_pending(documents);
}

// Only one task runs at a time. The order is apply, folder save, reload, refresh, then launcher
// values, so an apply asked for later still goes before a refresh that was waiting.
void SettingsSaveFlow::start_pending(settings::Documents& documents) {
    if (running_) return;
    if (apply_pending_) {
        // The apply writes the folder deletions too.
        apply_pending_ = folder_save_pending_ = false;
        // The folder is asked for here: the task must not read the environment of a later moment.
        spawn(documents, Job{.work = Work::Apply, .folder = appcore::paths::user_config_dir()});
    } else if (folder_save_pending_) {
        folder_save_pending_ = false;
        const settings::ModsList* list = documents.existing_mods_list();
        // When the list no longer has a changed folder, nothing is spawned and running_ stays
        // empty; the check on the last line handles that case.
        if (list && list->folder_changed) spawn(documents, Job{.work = Work::FolderDeletion});
    } else if (reload_pending_) {
        // A reload reads everything a refresh would.
        refresh_pending_ = false;
        // The job is moved out and then reset explicitly, because a moved-from optional still
        // holds a value and would start the reload again.
        Job job = std::move(*reload_pending_);
        reload_pending_.reset();
        spawn(documents, std::move(job));
    } else if (refresh_pending_) {
        refresh_pending_ = false;
        spawn(documents, Job{.work = Work::Refresh});
    } else if (!launcher_values_pending_.empty()) {
        // std::exchange empties the queue in the same step, so values stored while this task runs
        // form the next batch.
        spawn(documents,
              Job{.work = Work::LauncherValues, .values = std::exchange(launcher_values_pending_, {})});
    }
    // This recursion goes at most one level deep: every branch above either spawns a task or
    // clears the folder flag it handled.
    if (!running_ && busy()) start_pending(documents); // a folder save found nothing left to write
}

namespace {

// The values are written into the task's copy only. The result is ignored, and LAUNCHER_ONLY
// limits what is adopted afterwards.
void write_launcher_values(settings::Documents& written, const std::vector<LauncherValue>& values) {
    std::vector<settings::StoredValue> stored;
    for (const auto& v : values) stored.push_back({v.section, v.key, v.value});
    // The writer logs a failure; the values stay unsaved in the working copy.
    (void)written.store_launcher_values(stored);
}

} // namespace

void SettingsSaveFlow::spawn(const settings::Documents& documents, Job job) {
    // One channel per task: the receiver stays in Running on the main thread, and the sender moves
    // into the task.
    auto [tx, rx] = make_channel<Outcome>();
    // The wake hook lets the receiver rouse the main loop when the outcome arrives, instead of
    // waiting for the next frame.
    if (wake_) rx.set_wake(wake_);
    // The documents and fonts as they are now, kept as the baseline that adopt hands to
    // adopt_written and same_fonts.
    running_.emplace(Running{job.work, documents, fonts_, std::move(rx)});
    // The lambda captures its own copy of the documents as written, so the task never touches the
    // documents the pages keep editing.
    runtime_.spawn([written = documents, fonts = fonts_, job = std::move(job),
                    tx = std::move(tx)](const CancelToken&) mutable {
        // Not cancelled at shutdown: every file is replaced whole, and a save begun is finished.
        auto lock = lock_document_writes();
        Outcome outcome{std::move(written), fonts};
        switch (job.work) {
        case Work::Apply:
            // When the folder cannot be made, nothing is saved and the fonts are not applied;
            // adopt_apply then returns before adopting anything.
            if (!ensure_settings_folder(job.folder)) {
                outcome.folder_failed = true;
                break;
            }
            outcome.failures = outcome.written.save_settings();
            // The fonts are applied even when some settings files failed; openmw.cfg is still
            // written after them.
            install::apply_font_settings(outcome.fonts);
            // The working mods list goes into openmw.cfg; a deleted mod folder leaves it with this save too.
            for (auto& failure : outcome.written.save_openmw())
                outcome.failures.push_back(std::move(failure));
            break;
        case Work::FolderDeletion:
            outcome.failures = outcome.written.save_after_folder_deletion();
            break;
        case Work::Refresh:
            outcome.written.refresh();
            break;
        case Work::Reload:
            // The reload starts from empty documents so that nothing of the earlier state is
            // carried over; the defaults are loaded after the files.
            outcome.written = settings::Documents{};
            outcome.written.load(job.paths);
            outcome.written.load_defaults(job.defaults_path);
            outcome.fonts = install::detect_font_settings();
            break;
        case Work::LauncherValues:
            write_launcher_values(outcome.written, job.values);
            break;
        }
        // If the task ends without reaching this send, the sender is dropped and poll finds the
        // channel closed with no outcome.
        tx.send(std::move(outcome));
    });
}

void SettingsSaveFlow::adopt_apply(settings::Documents& documents, const Running& running, Outcome outcome) {
    // A folder failure leaves the documents, failure_lines and saved_ as they were; only the phase
    // and the flag change.
    if (outcome.folder_failed) {
        view_.folder_failed = true;
        view_.phase = SavePhase::Failed;
        return;
    }
    documents.adopt_written(running.before, std::move(outcome.written), EVERY_DOCUMENT);
    if (same_fonts(fonts_, running.fonts_before)) fonts_ = outcome.fonts;
    view_.folder_failed = false;
    view_.failure_lines.clear();
    for (const auto& failure : outcome.failures) view_.failure_lines.push_back(save_failure_text(failure));
    view_.phase = outcome.failures.empty() ? SavePhase::Saved : SavePhase::Failed;
    // Set only when every file was written; take_saved hands it out once.
    saved_ = outcome.failures.empty();
}

void SettingsSaveFlow::adopt(settings::Documents& documents, const Running& running, Outcome outcome) {
    switch (running.work) {
    case Work::Apply:
        adopt_apply(documents, running, std::move(outcome));
        break;
    case Work::FolderDeletion:
        // Only openmw.cfg is adopted. The failures are not shown on the page: the writer logged
        // them, and the deletion stays pending.
        documents.adopt_written(running.before, std::move(outcome.written), OPENMW_ONLY);
        break;
    case Work::Refresh:
        documents.adopt_written(running.before, std::move(outcome.written), EVERY_DOCUMENT);
        break;
    case Work::Reload:
        // The defaults are taken first, because the next line moves outcome.written away.
        documents.defaults = std::move(outcome.written.defaults);
        documents.adopt_written(running.before, std::move(outcome.written), EVERY_DOCUMENT);
        if (same_fonts(fonts_, running.fonts_before)) fonts_ = outcome.fonts;
        break;
    case Work::LauncherValues:
        documents.adopt_written(running.before, std::move(outcome.written), LAUNCHER_ONLY);
        break;
    }
}

bool SettingsSaveFlow::poll(settings::Documents& documents) {
    if (!running_) return false;
    std::optional<Outcome> outcome = running_->outcome.try_recv();
    // No outcome while the channel is still open means the task is still running. A closed channel
    // with nothing in it means the task ended without sending.
    if (!outcome && !running_->outcome.is_closed()) return false;
    // running_ is cleared before adopting, so that the start_pending call below can spawn the next
    // job.
    Running running = std::move(*running_);
    running_.reset();
    if (outcome) {
        adopt(documents, running, std::move(*outcome));
    } else {
        // The task ended without a word: nothing is known to be written, the edits stay.
        appcore::log::error(SETTINGS_SAVE_FLOW_LOG, "A task of the settings files ended without an outcome");
        // Only an apply shows the failure on the page; the other kinds are only logged.
        if (running.work == Work::Apply) view_.phase = SavePhase::Failed;
    }
    start_pending(documents);
    return true;
}

// The deadline is fixed once, so the total wait across several queued tasks stays within limit.
// For example, with 2000 ms, a first task taking 1500 ms leaves at most 500 ms for the rest.
bool SettingsSaveFlow::finish(settings::Documents& documents, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (busy()) {
        if (poll(documents)) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The !running_ test guards the dereference below in case work is pending but no task
        // could be started.
        if (left <= std::chrono::milliseconds(0) || !running_) {
            appcore::log::error(SETTINGS_SAVE_FLOW_LOG,
                                "Closing while the settings files are still being written");
            return false;
        }
        // Returns when the outcome arrives or the time runs out; the loop then polls again.
        running_->outcome.wait_for(left);
    }
    return true;
}

bool SettingsSaveFlow::take_saved() {
    // Returns the flag and clears it, so a page asking twice closes only once per successful
    // apply.
    return std::exchange(saved_, false);
}

} // namespace velmora::flows

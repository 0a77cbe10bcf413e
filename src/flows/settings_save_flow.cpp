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
constexpr std::string_view LOG_TARGET = "launcher::gui::settings_page";

bool ensure_settings_folder(const std::string& dir) {
    if (dir.empty()) {
        appcore::log::error(LOG_TARGET,
                            "Unable to create the settings folder: the user's Documents folder is unknown");
        return false;
    }
    const auto path = platform::to_path(dir);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    std::error_code probe;
    if (std::filesystem::is_directory(path, probe)) return true;
    appcore::log::error(LOG_TARGET, "Unable to create the settings folder '{}': {}", dir,
                        ec ? platform::error_message(ec) : std::string("not a folder"));
    return false;
}

bool same_fonts(const FontSettings& a, const FontSettings& b) {
    return a.chat_font == b.chat_font && a.interface_font == b.interface_font &&
           a.fonts_changed == b.fonts_changed;
}

constexpr settings::DocumentKind EVERY_DOCUMENT[] = {
    settings::DocumentKind::Client, settings::DocumentKind::Launcher, settings::DocumentKind::UserSettings,
    settings::DocumentKind::OpenMw};
constexpr settings::DocumentKind OPENMW_ONLY[] = {settings::DocumentKind::OpenMw};
} // namespace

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
    if (view_.phase == SavePhase::Saving) return;
    settings::apply_save_couplings(request.stores, request.resolution, request.say, request.chat_mode);
    view_.phase = SavePhase::Saving;
    if (running_) {
        apply_pending_ = true;
        return;
    }
    spawn(documents, true);
}

void SettingsSaveFlow::save_after_folder_deletion(settings::Documents& documents) {
    const settings::ModsList* list = documents.existing_mods_list();
    if (!list || !list->folder_changed) return;
    if (running_) {
        folder_save_pending_ = true;
        return;
    }
    spawn(documents, false);
}

void SettingsSaveFlow::spawn(const settings::Documents& documents, bool apply) {
    auto [tx, rx] = make_channel<Outcome>();
    if (wake_) rx.set_wake(wake_);
    running_.emplace(Running{apply, documents, fonts_, std::move(rx)});
    // The folder is asked for here: the task must not read the environment of a later moment.
    runtime_.spawn([written = documents, fonts = fonts_, apply,
                    folder = apply ? appcore::paths::user_config_dir() : "",
                    tx = std::move(tx)](const CancelToken&) mutable {
        // Not cancelled at shutdown: every file is replaced whole, and a save begun is finished.
        auto lock = lock_document_writes();
        Outcome outcome{std::move(written), fonts};
        if (!apply) {
            outcome.failures = outcome.written.save_after_folder_deletion();
        } else if (!ensure_settings_folder(folder)) {
            outcome.folder_failed = true;
        } else {
            outcome.failures = outcome.written.save_settings();
            install::apply_font_settings(outcome.fonts);
            // The working mods list goes into openmw.cfg; a deleted mod folder leaves it with this save too.
            for (auto& failure : outcome.written.save_openmw())
                outcome.failures.push_back(std::move(failure));
        }
        tx.send(std::move(outcome));
    });
}

bool SettingsSaveFlow::poll(settings::Documents& documents) {
    if (!running_) return false;
    std::optional<Outcome> outcome = running_->outcome.try_recv();
    if (!outcome && !running_->outcome.is_closed()) return false;
    Running running = std::move(*running_);
    running_.reset();
    if (!outcome) {
        // The task ended without a word: nothing is known to be written, the edits stay.
        appcore::log::error(LOG_TARGET, "The settings save ended without an outcome");
        if (running.apply) view_.phase = SavePhase::Failed;
    } else if (!running.apply) {
        documents.adopt_written(running.before, std::move(outcome->written), OPENMW_ONLY);
    } else if (outcome->folder_failed) {
        view_.folder_failed = true;
        view_.phase = SavePhase::Failed;
    } else {
        documents.adopt_written(running.before, std::move(outcome->written), EVERY_DOCUMENT);
        if (same_fonts(fonts_, running.fonts_before)) fonts_ = outcome->fonts;
        view_.folder_failed = false;
        view_.failure_lines.clear();
        for (const auto& failure : outcome->failures)
            view_.failure_lines.push_back(save_failure_text(failure));
        view_.phase = outcome->failures.empty() ? SavePhase::Saved : SavePhase::Failed;
        saved_ = outcome->failures.empty();
    }
    if (apply_pending_) {
        // The apply writes the folder deletions too.
        apply_pending_ = folder_save_pending_ = false;
        spawn(documents, true);
    } else if (folder_save_pending_) {
        folder_save_pending_ = false;
        save_after_folder_deletion(documents);
    }
    return true;
}

bool SettingsSaveFlow::take_saved() {
    return std::exchange(saved_, false);
}

} // namespace velmora::flows

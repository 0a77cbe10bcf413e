#include "flows/settings_save_flow.hpp"

#include <filesystem>
#include <system_error>

#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "flows/texts.hpp"
#include "platform/platform.hpp"

namespace velmora::flows {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::gui::settings_page";

bool ensure_settings_folder(const std::string& dir) {
    if (dir.empty()) {
        log::error(LOG_TARGET,
                   "Unable to create the settings folder: the user's Documents folder is unknown");
        return false;
    }
    const auto path = platform::to_path(dir);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    std::error_code probe;
    if (std::filesystem::is_directory(path, probe)) return true;
    log::error(LOG_TARGET, "Unable to create the settings folder '{}': {}", dir,
               ec ? platform::error_message(ec) : std::string("not a folder"));
    return false;
}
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

bool SettingsSaveFlow::apply(settings::Documents& documents, const SaveRequest& request) {
    if (!ensure_settings_folder(paths::user_config_dir())) {
        view_.folder_failed = true;
        return false;
    }
    view_.folder_failed = false;
    settings::apply_save_couplings(request.stores, request.resolution, request.say, request.chat_mode);

    std::vector<settings::SaveFailure> failures = documents.save_settings();
    if (fonts_.fonts_changed) install::apply_font_settings(fonts_);
    // The working mods list goes into openmw.cfg; a deleted mod folder leaves it with this save too.
    for (auto& failure : documents.save_openmw()) failures.push_back(std::move(failure));
    view_.failure_lines.clear();
    for (const auto& failure : failures) view_.failure_lines.push_back(save_failure_text(failure));
    return failures.empty();
}

void SettingsSaveFlow::save_after_folder_deletion(settings::Documents& documents) {
    (void)documents.save_after_folder_deletion();
}

} // namespace velmora::flows

#include "gui_backend/fatal_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "appcore/log.hpp"
#include "platform/fatal_error.hpp"
#include "platform/platform.hpp"

namespace velmora::gui_backend {

namespace {

constexpr std::string_view LOG_TARGET = "launcher::gui_backend::fatal_error";

const char* reason(FatalCause cause) {
    switch (cause) {
    case FatalCause::NoOpenGl21:
        return "видеодрайвер не поддерживает OpenGL 2.1 (обновите драйвер видеокарты)";
    case FatalCause::Window:
        return "не удалось создать окно";
    case FatalCause::GraphicsDriver:
        break;
    }
    return "ошибка графического драйвера";
}

// The log as the player finds it: launcher.log in the working folder, as a full path.
std::string log_path() {
    std::error_code ec;
    auto path = std::filesystem::absolute(platform::to_path(appcore::log::LAUNCHER_LOG), ec);
    return ec ? std::string(appcore::log::LAUNCHER_LOG) : platform::from_path(path.lexically_normal());
}

} // namespace

std::string fatal_error_text(FatalCause cause, std::string_view log_path) {
    return std::string("Не удалось запустить лаунчер: ") + reason(cause) +
           ".\n\nПодробности в журнале: " + std::string(log_path);
}

void fatal(std::string_view detail, FatalCause cause) {
    // The detail is on disk before the box waits for the player, who may end the process instead.
    appcore::log::error(LOG_TARGET, "{}", detail);
    appcore::log::close();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
    std::fflush(stderr);
    platform::show_fatal_error(FATAL_ERROR_TITLE, fatal_error_text(cause, log_path()));
    std::exit(1);
}

} // namespace velmora::gui_backend

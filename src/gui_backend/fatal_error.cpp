/*
 * Turns a window or graphics-driver failure into an English log line, a Russian message box naming
 * the cause and the log file, and exit status 1. The log is closed and standard error flushed
 * before the box opens, so the detail is on disk even if the player kills the process rather than
 * dismissing it.
 */
#include "gui_backend/fatal_error.hpp"

#include <cstdio>
#include <cstdlib>

#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "platform/fatal_error.hpp"

namespace velmora::gui_backend {

namespace {

constexpr std::string_view LOG_TARGET = "launcher::gui_backend::fatal_error";

const char* reason(FatalCause cause) {
    switch (cause) {
    case FatalCause::NoOpenGl21:
        return "видеодрайвер не поддерживает OpenGL 2.1 (обновите драйвер видеокарты)";
    case FatalCause::Window:
        return "не удалось создать окно";
    // GraphicsDriver breaks out to the generic driver text below, as does any value outside the
    // enumerators.
    case FatalCause::GraphicsDriver:
        break;
    }
    return "ошибка графического драйвера";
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
    platform::show_fatal_error(FATAL_ERROR_TITLE,
                               fatal_error_text(cause, appcore::paths::launcher_log_path()));
    std::exit(1);
}

} // namespace velmora::gui_backend

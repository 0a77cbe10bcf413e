#pragma once
// The launcher's answer to a broken window system or graphics driver, where nothing sensible can be
// drawn any more: the English detail goes to the log (and standard error), the player gets a fixed
// Russian text naming the cause and the log, and the program ends.
#include <string>
#include <string_view>

namespace velmora::gui_backend {

enum class FatalCause {
    NoOpenGl21,     // the driver offers no OpenGL 2.1 context or lacks its functions
    Window,         // the window system refused GLFW or the window
    GraphicsDriver, // the driver failed the painter (shaders, textures)
};

inline constexpr const char* FATAL_ERROR_TITLE = "Velmora";

// The text the player is shown for `cause`, naming the log file at `log_path`.
std::string fatal_error_text(FatalCause cause, std::string_view log_path);

// Logs `detail`, closes the log, shows the player's text and ends the program with status 1.
[[noreturn]] void fatal(std::string_view detail, FatalCause cause = FatalCause::GraphicsDriver);

} // namespace velmora::gui_backend

#include "platform/fatal_error.hpp"

#include <windows.h>

#include "platform/windows_text.hpp"

namespace velmora::platform {

// Not owned by a window (there may be none, or a broken one): task-modal, in front, with the
// system's error icon.
void show_fatal_error(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
}

} // namespace velmora::platform

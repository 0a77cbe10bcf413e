#pragma once
// The last word of a launcher that cannot start: a GUI program on Windows has no console, so what
// it writes to standard error reaches no one.
#include <string>

namespace velmora::platform {

// Shows `text` under `title` and returns once the player has read it: a message box on Windows;
// standard error elsewhere, where a launcher started from a terminal or a desktop entry's log has
// one.
void show_fatal_error(const std::string& title, const std::string& text);

} // namespace velmora::platform

#pragma once
#include <string>

namespace velmora::gui {

// Opens an address in the desktop's browser; failures are logged, never returned.
void open_link(const std::string& url);

} // namespace velmora::gui

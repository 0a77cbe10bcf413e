#pragma once
// UTF-8 <-> UTF-16 and the system's error texts, shared by the *_windows.cpp files (defined in
// platform_windows.cpp).
#include <string>

namespace velmora::platform {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The system's text for an error code (FormatMessageW), without its line break.
std::string error_text(unsigned long code);

} // namespace velmora::platform

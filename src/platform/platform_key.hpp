#pragma once
#include <string>

namespace velmora::platform {

// "win64" when %SystemRoot%\SysWOW64 exists, otherwise "win32". Recomputed on every call. The
// client is a Windows program, so a Linux machine (no SystemRoot) reads the "win32" patches.
std::string platform_key();

} // namespace velmora::platform

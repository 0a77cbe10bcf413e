#pragma once
// The launcher's own file per system: which file of the update host replaces it, and the name it is
// downloaded under beside the running one.
#include <string>
#include <string_view>

namespace velmora::platform {

struct LauncherFile {
    std::string remote_path; // "/Velmora Launcher x32.exe", ...
    std::string local_name;  // "Velmora Launcher.exe.new", ...
};

// Windows builds follow the platform key; every other build takes the AppImage.
LauncherFile launcher_file_for(std::string_view platform_key, bool windows_build);
// The file for a build of this system.
LauncherFile own_launcher_file(std::string_view platform_key);

} // namespace velmora::platform

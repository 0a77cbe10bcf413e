/*
 * Picks the launcher's update file from the platform key: a Windows build with "win32" or "win64"
 * gets that executable, while any other build or key, including a Windows build with an unknown
 * key, gets the AppImage.
 */
#include "platform/launcher_file.hpp"

#include "platform/platform.hpp"

namespace velmora::platform {

LauncherFile launcher_file_for(std::string_view platform_key, bool windows_build) {
    if (windows_build && platform_key == "win32")
        return {"/Velmora Launcher x32.exe", "Velmora Launcher.exe.new"};
    if (windows_build && platform_key == "win64")
        return {"/Velmora Launcher x64.exe", "Velmora Launcher.exe.new"};
    return {"/Velmora_Launcher.AppImage", "Velmora Launcher.AppImage.new"};
}

LauncherFile own_launcher_file(std::string_view platform_key) {
    return launcher_file_for(platform_key, IS_WINDOWS);
}

} // namespace velmora::platform

/*
 * Checks which launcher file is fetched: with true the platform text picks the x32 or x64 .exe,
 * with false the AppImage is chosen even for "win32", and the local name is the file name with
 * ".new" added.
 */
#include "platform/launcher_file.hpp"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

TEST(LauncherFile, PlatformRows) {
    EXPECT_EQ(platform::launcher_file_for("win32", true).remote_path, "/Velmora Launcher x32.exe");
    EXPECT_EQ(platform::launcher_file_for("win64", true).remote_path, "/Velmora Launcher x64.exe");
    EXPECT_EQ(platform::launcher_file_for("win64", true).local_name, "Velmora Launcher.exe.new");
    EXPECT_EQ(platform::launcher_file_for("win32", false).remote_path, "/Velmora_Launcher.AppImage");
    EXPECT_EQ(platform::launcher_file_for("win32", false).local_name, "Velmora Launcher.AppImage.new");
}

} // namespace

// A graphics driver without OpenGL 2.1 under wine64: the Windows launcher, a GUI program without a
// console, must tell the player in a message box rather than end silently.
//
// VELMORA_WINE_LAUNCHER names the x86_64 "Velmora Launcher.exe" (scripts/test-wine).
#include <cstdlib>

#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
using namespace velmora::e2e;

namespace {

// The host's Mesa is told to offer OpenGL 1.4 only. The window the test finds is the box (titled
// "Velmora" like the launcher's window, which never opens): the detail is in the log while the box
// waits, and closing the box ends the launcher with status 1.
TEST(WineStartup, WithoutOpenGl21ThePlayerIsToldWhyInAMessageBox) {
    const char* exe = std::getenv("VELMORA_WINE_LAUNCHER");
    if (!exe) GTEST_SKIP() << "VELMORA_WINE_LAUNCHER is not set";
    Options options;
    options.windows_exe = exe;
    options.start_devserver = false;
    options.env = {{"MESA_GL_VERSION_OVERRIDE", "1.4"}};
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
    std::this_thread::sleep_for(1s);
    run.screenshot("wine-fatal-error-box");
    const std::string log = run.log();
    EXPECT_TRUE(contains(log, "GLFW Error: ")) << log;
    EXPECT_FALSE(contains(log, "Running on: ")) << log; // no OpenGL context was made
    run.key("Return");
    EXPECT_EQ(run.wait_exit(30s), 1) << run.log();
}

} // namespace

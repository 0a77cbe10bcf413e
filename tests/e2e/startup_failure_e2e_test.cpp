// A graphics driver without OpenGL 2.1 (Mesa told to offer 1.4 only): the launcher opens no window,
// writes why to its log and ends with status 1 (the Windows build shows the player a message box,
// tests/wine/wine_startup_test.cpp).
#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
using velmora::e2e::contains;
using velmora::e2e::LauncherRun;
using velmora::e2e::Options;

namespace {

TEST(StartupFailureE2E, WithoutOpenGl21TheLauncherEndsAndItsLogSaysWhy) {
    Options options;
    options.start_devserver = false;
    options.env = {{"MESA_GL_VERSION_OVERRIDE", "1.4"}};
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    EXPECT_EQ(run.wait_exit(30s), 1) << run.log();
    const std::string log = run.log();
    EXPECT_TRUE(contains(log, "ERROR  GLFW Error: ")) << log;
    EXPECT_FALSE(contains(log, "Running on: ")) << log;
}

} // namespace

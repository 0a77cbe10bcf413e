// What players' PCs put in the Windows launcher's way, under wine64: HTTPS where the certificate's
// revocation servers cannot be asked (antivirus that inspects HTTPS, a firewall), and a graphics
// driver without OpenGL 2.1, which must reach the player as a message box rather than a silent end.
//
// VELMORA_WINE_LAUNCHER names the x86_64 "Velmora Launcher.exe" and VELMORA_WINE_DEPLOY_KEY the
// tests' deployment key (scripts/test-wine).
#include <cstdlib>

#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using velmora::e2e::contains;
using velmora::e2e::LauncherRun;
using velmora::e2e::Options;
using velmora::test::read_text;

namespace {

class WineStartup : public ::testing::Test {
protected:
    void SetUp() override {
        const char* exe = std::getenv("VELMORA_WINE_LAUNCHER");
        const char* key = std::getenv("VELMORA_WINE_DEPLOY_KEY");
        if (!exe || !key) GTEST_SKIP() << "VELMORA_WINE_LAUNCHER and VELMORA_WINE_DEPLOY_KEY are not set";
        options_.windows_exe = exe;
        options_.devserver_args = {"--host", "localhost", "--sign-key", key};
    }
    Options options_;
};

// The server's certificate names a revocation server that refuses connections: Schannel cannot
// learn whether it was revoked, and the update still goes through (chain and name are verified).
TEST_F(WineStartup, UpdatesWhenTheRevocationServerCannotBeAsked) {
    options_.devserver_args.insert(options_.devserver_args.end(),
                                   {"--revocation-url", "http://127.0.0.1:9/velmora.crl"});
    LauncherRun run(options_);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
    EXPECT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 90s)) << run.log();
    EXPECT_EQ(read_text(run.install() / "tes3mp/Velmora/demo-1.txt"), "demo patch 1\n");
}

// The host's Mesa is told to offer OpenGL 1.4 only. The window the test finds is the box (titled
// "Velmora" like the launcher's window, which never opens): the detail is in the log while the box
// waits, and closing the box ends the launcher with status 1.
TEST_F(WineStartup, WithoutOpenGl21ThePlayerIsToldWhyInAMessageBox) {
    options_.start_devserver = false;
    options_.env = {{"MESA_GL_VERSION_OVERRIDE", "1.4"}};
    LauncherRun run(options_);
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

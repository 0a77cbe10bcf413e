/*
 * Drives a mod install against a local HTTPS devserver and checks that a failed install's leftover
 * result never reaches the next install. The fixture writes one mod tree for the server to serve,
 * starts the server, and runs the test in a fresh working folder that has MODS and an open log.
 * The test calls start_mod_install, polls with poll_install and acknowledges in order, sleeping
 * briefly whenever nothing has arrived.
 */
#include "gui/mods/install_state.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "support/devserver.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
using velmora::network::ModsApiStruct;
using namespace velmora::gui::mods;
namespace test = velmora::test;

namespace {

// The devserver serves one mod archive; the launcher folder is a fresh working folder with MODS.
class InstallStateTest : public testing::Test {
protected:
    void SetUp() override {
        test::write_text(scenario_.path() / "files/mods/Rain.zip/Rain/rain.esp", "rain");
        std::filesystem::create_directories(work_.path() / "MODS");
        ASSERT_TRUE(velmora::log::open(work_.str("launcher.log")));
        server_ = std::make_unique<test::DevServer>(scenario_.path());
        // Without a running server the test is skipped with the server's reason, not failed.
        if (!server_->started()) GTEST_SKIP() << server_->error();
    }
    void TearDown() override { velmora::log::close(); }

    test::TempDir scenario_;
    test::TempDir work_;
    test::ScopedCwd cwd_{work_.path()};
    // Passing nullptr for the variable keeps the shell's own value from reaching the install code
    // for the test's lifetime.
    test::ScopedEnv trusted_{"VELMORA_TRUSTED_DOWNLOAD_HOSTS", nullptr};
    std::unique_ptr<test::DevServer> server_;
};

TEST_F(InstallStateTest, AFailedInstallThenAnotherShowsOnlyTheNewProgress) {
    velmora::TaskRuntime runtime;
    InstallState state;
    // Broken.zip answers 404, so the first install's download fails.
    ASSERT_TRUE(server_->fault("404", "/mods/Broken.zip"));
    ASSERT_TRUE(start_mod_install(
        runtime, state, ModsApiStruct{"Broken", "", "", "", server_->https("/mods/Broken.zip"), ""}));
    // The first install is still marked installing, so a second start is refused and returns
    // false.
    EXPECT_FALSE(start_mod_install(runtime, state,
                                   ModsApiStruct{"Rain", "", "", "", server_->https("/mods/Rain.zip"), ""}));

    // Gives up after 2000 polls; sleeping 5 ms only on None caps idle waiting near 10 s, and
    // unwanted events are consumed along the way.
    auto poll_until = [&](InstallEvent wanted) {
        for (int i = 0; i < 2000; ++i) {
            auto e = poll_install(state);
            if (e == wanted) return true;
            if (e == InstallEvent::None) std::this_thread::sleep_for(5ms);
        }
        return false;
    };
    // The first error (the downloader's) is shown; "Ок" is pressed before the install's own final
    // record was taken, and that record must not leak into the next install.
    ASSERT_TRUE(poll_until(InstallEvent::Failed));
    EXPECT_TRUE(state.installing);
    EXPECT_TRUE(state.error_shown);
    while (runtime.running() > 0) std::this_thread::sleep_for(5ms);
    acknowledge_install_error(state);
    EXPECT_FALSE(state.installing);

    ASSERT_TRUE(start_mod_install(runtime, state,
                                  ModsApiStruct{"Rain", "", "", "", server_->https("/mods/Rain.zip"), ""}));
    EXPECT_EQ(state.installing_title, "Rain");
    bool finished = false;
    for (int i = 0; i < 2000 && !finished; ++i) {
        auto e = poll_install(state);
        EXPECT_NE(e, InstallEvent::Failed);
        EXPECT_FALSE(state.error_shown);
        finished = e == InstallEvent::Finished;
        if (e == InstallEvent::None) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(finished);
    EXPECT_FALSE(state.installing);
    EXPECT_TRUE(state.done_shown);
    // The finished title is handed out once, then nullopt.
    EXPECT_EQ(take_pending_add(state), "Rain");
    EXPECT_EQ(take_pending_add(state), std::nullopt);
    acknowledge_install_done(state);
    EXPECT_FALSE(state.done_shown);
}

} // namespace

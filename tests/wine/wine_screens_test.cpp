// Russian text drawn by the Windows build under Wine, compared with the Linux build's picture of the
// same state: both carry the same embedded fonts and draw through the same painter, so the pictures
// must match closely. A glyph the Windows build could not find (a font read from a path that exists
// only on the build machine, a range not baked) shows up as a patch of differing pixels.
//
// VELMORA_WINE_LAUNCHER names the x86_64 "Velmora Launcher.exe" (scripts/test-wine).
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace velmora::e2e;
using velmora::test::read_text;

namespace {

// Pixels that differ by more than the fuzz in any channel; -1 when the comparison failed (for
// example pictures of different sizes). Writes a picture of the differences beside `a`.
long differing_pixels(const std::string& a, const std::string& b, const std::string& diff) {
    const std::string cmd = "compare -metric AE -fuzz 8% '" + a + "' '" + b + "' '" + diff + "' 2>&1";
    const std::string out = run_capture(cmd);
    char* end = nullptr;
    const long n = std::strtol(out.c_str(), &end, 10);
    return end == out.c_str() ? -1 : n;
}

// A loopback port nothing listens on: the status request is refused at once.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

class WineScreens : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = env_or_empty("VELMORA_WINE_LAUNCHER");
        if (exe_.empty()) GTEST_SKIP() << "VELMORA_WINE_LAUNCHER is not set";
    }

    // The same state on both builds, one after the other on the same display; returns the two
    // screenshots (Linux, Windows).
    std::pair<std::string, std::string> both(const std::string& name, Options options,
                                             const std::function<void(LauncherRun&)>& reach) {
        std::pair<std::string, std::string> shots;
        for (bool wine : {false, true}) {
            Options o = options;
            if (wine) o.windows_exe = exe_;
            LauncherRun run(o);
            EXPECT_TRUE(run.ready()) << run.error();
            if (!run.ready()) return {};
            run.start();
            EXPECT_TRUE(run.wait_for_window(60s)) << run.log();
            reach(run);
            (wine ? shots.second : shots.first) = run.screenshot(name + (wine ? "-windows" : "-linux"));
            run.kill();
        }
        return shots;
    }

    void expect_close(const std::pair<std::string, std::string>& shots, const std::string& name) {
        ASSERT_FALSE(shots.first.empty());
        const std::string diff = fs::path(shots.first).parent_path() / (name + "-difference.png");
        const long differing = differing_pixels(shots.first, shots.second, diff);
        std::cout << name << ": " << differing << " pixels differ (" << diff << ")\n";
        ASSERT_GE(differing, 0) << "the screenshots could not be compared";
        // One missing glyph at the smallest size the panels use changes far more than this.
        EXPECT_LE(differing, MOST_DIFFERING_PIXELS) << diff;
    }

    static constexpr long MOST_DIFFERING_PIXELS = 25;
    std::string exe_;
};

TEST_F(WineScreens, TheNetworkErrorPanelMatchesTheLinuxBuild) {
    Options options;
    options.start_devserver = false;
    options.status_port_override = closed_port();
    auto shots = both("screens-network-error", options, [](LauncherRun& run) {
        EXPECT_TRUE(LauncherRun::wait_for(
            [&] { return contains(run.log(), "Unable get server meta information"); }, 30s))
            << run.log();
        std::this_thread::sleep_for(1500ms); // the panel is drawn on the next frames
    });
    expect_close(shots, "screens-network-error");
}

TEST_F(WineScreens, TheSettingsPageMatchesTheLinuxBuild) {
    // The settings open once the update is through, so this run has the devserver; it signs with the
    // deployment key the release build trusts.
    const auto key = env_or_empty("VELMORA_WINE_DEPLOY_KEY");
    if (key.empty()) GTEST_SKIP() << "VELMORA_WINE_DEPLOY_KEY is not set";
    Options options;
    options.devserver_args = {"--host", "localhost", "--sign-key", key};
    auto shots = both("screens-settings", options, [](LauncherRun& run) {
        EXPECT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 90s)) << run.log();
        std::this_thread::sleep_for(1s);
        run.click(SETTINGS_X, SETTINGS_Y);
        std::this_thread::sleep_for(1500ms);
    });
    expect_close(shots, "screens-settings");
}

} // namespace

// The self-contained Linux executable (build/Velmora_Launcher.AppImage) on a bare desktop: a Debian
// root with the C library, the GL and X11 client libraries and nothing the build had. The launcher
// runs inside that root (VELMORA_E2E_WRAPPER enters it), while the display, the devserver and the
// stand-ins are the end-to-end harness's. scripts/test-linux-bare makes the root and sets:
//   VELMORA_E2E_LAUNCHER        the executable (a release build with the tests' deployment)
//   VELMORA_BARE_DEPLOY_KEY     the secret key of that deployment, which the devserver signs with
//   VELMORA_BARE_REFERENCE      the normal build's screenshot of the main page, to compare with
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace velmora::e2e;
using velmora::test::read_text;

namespace {

// Share of pixels that may differ from the normal build's main page by more than the fuzz (the
// title's "development build" and anti-aliasing of another Mesa are the expected differences).
constexpr double MAX_DIFFERENT_PIXELS = 0.02;

// Pixels that differ by more than 10 % between two pictures of the same size (ImageMagick's
// absolute error count), as a share of all pixels; negative when they cannot be compared.
double different_pixels(const std::string& a, const std::string& b) {
    const auto size = run_capture("identify -format '%w %h' '" + a + "' 2>/dev/null");
    if (size != run_capture("identify -format '%w %h' '" + b + "' 2>/dev/null")) return -1;
    int w = 0, h = 0;
    if (std::sscanf(size.c_str(), "%d %d", &w, &h) != 2 || w * h == 0) return -1;
    const auto count = run_capture("compare -metric AE -fuzz 10% '" + a + "' '" + b + "' null: 2>&1");
    return std::atof(count.c_str()) / (static_cast<double>(w) * h);
}

// The lines of the log that tell the self-update, for the test's output.
void print_lines(const std::string& log, const std::vector<std::string>& words) {
    std::size_t at = 0;
    while (at < log.size()) {
        auto end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const auto line = log.substr(at, end - at);
        if (std::any_of(words.begin(), words.end(), [&](auto& w) { return contains(line, w); }))
            std::cout << "  log: " << line << "\n";
        at = end + 1;
    }
}

class BareDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (env_or_empty("VELMORA_E2E_WRAPPER").empty() || env_or_empty("VELMORA_BARE_DEPLOY_KEY").empty())
            GTEST_SKIP() << "run by scripts/test-linux-bare";
    }

    // The install holds its own copy of the executable (the self-update replaces it); the devserver
    // signs what it serves with the deployment's key and goes by the one trusted host's name.
    static Options options() {
        Options o;
        o.copy_launcher_into_install = true;
        o.devserver_args = {"--host", "localhost", "--sign-key", env_or_empty("VELMORA_BARE_DEPLOY_KEY")};
        return o;
    }
};

TEST_F(BareDesktop, UpdatesShowsTheMainPageAndStartsTheGame) {
    LauncherRun run(options());
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 90s)) << run.log();
    EXPECT_EQ(read_text(run.install() / "tes3mp/Velmora/demo-1.txt"), "demo patch 1\n");
    std::this_thread::sleep_for(1s);
    const auto shot = run.screenshot("bare-main-ready");
    const auto reference = env_or_empty("VELMORA_BARE_REFERENCE");
    if (!reference.empty()) {
        const double share = different_pixels(reference, shot);
        std::cout << "main page against the normal build's (" << reference << "): " << share * 100
                  << " % of the pixels differ\n";
        EXPECT_GE(share, 0.0) << "the screenshots have different sizes";
        EXPECT_LE(share, MAX_DIFFERENT_PIXELS) << shot;
    }

    run.click(PLAY_X, PLAY_Y);
    EXPECT_EQ(run.wait_exit(30s), 0) << run.log();
    LauncherRun::wait_for([&] { return contains(run.recorded("wine"), "--\n"); }, 10s);
    EXPECT_EQ(run.recorded("wine"), "cmd\n/c\npatch.cmd\n--\n");
    EXPECT_TRUE(read_text(run.install() / "patch.cmd").starts_with("@echo off\ncd tes3mp\ntes3mp.exe "));
}

// The newer build is this executable with bytes appended (an ELF file runs the same), announced as
// 1.1.7 and signed for it: it is fetched, checked, swapped in, started and confirms its start.
TEST_F(BareDesktop, SelfUpdateSwapsInTheNewerSignedBuildWhichConfirmsItsStart) {
    Options o = options();
    o.prepare = [](const fs::path& install, const fs::path& scenario) {
        auto meta = read_text(scenario / "meta.json");
        const auto pos = meta.find("\"1.1.6\"");
        ASSERT_NE(pos, std::string::npos);
        velmora::test::write_text(scenario / "meta.json", meta.replace(pos, 7, "\"1.1.7\""));
        velmora::test::write_text(scenario / "files/Velmora_Launcher.AppImage",
                                  read_text(install / "velmora-launcher") + "\nbuild 1.1.7\n");
    };
    LauncherRun run(o);
    ASSERT_TRUE(run.ready()) << run.error();
    const auto original = read_text(run.install() / "velmora-launcher");
    const auto newer = read_text(run.scenario() / "files/Velmora_Launcher.AppImage");
    run.start();
    EXPECT_EQ(run.wait_exit(90s), 0) << run.log();
    EXPECT_TRUE(LauncherRun::wait_for(
        [&] { return contains(run.log(), "Started by a self-update; start confirmed"); }, 60s))
        << run.log();
    EXPECT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 90s)) << run.log();
    EXPECT_TRUE(read_text(run.install() / "velmora-launcher") == newer) << "the newer build is in place";
    EXPECT_TRUE(read_text(run.install() / "velmora-launcher.bak") == original) << "the old one is kept";
    EXPECT_FALSE(fs::exists(run.install() / "Velmora Launcher.AppImage.new"));
    EXPECT_FALSE(fs::exists(run.install() / "velmora-launcher.failed"));
    auto requests = run.server()->requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](auto& r) { return contains(r, "GET /Velmora_Launcher.AppImage.minisig"); }));
    // The old launcher's log is replaced by the new one's: the requests tell the download.
    for (const auto& r : requests)
        if (contains(r, "Velmora_Launcher")) std::cout << "  devserver: " << r << "\n";
    print_lines(run.log(), {"aunch", "pdate", "ignature", "AppImage"});
    kill_detached_launchers();
}

} // namespace

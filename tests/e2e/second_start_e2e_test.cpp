// A second start in the folder of a running launcher (a second double-click).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
using velmora::e2e::contains;
using velmora::e2e::LauncherRun;
namespace fs = std::filesystem;

namespace {

long count_of(const std::string& text, const std::string& needle) {
    long n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

long requests_for(LauncherRun& run, const std::string& path) {
    auto requests = run.server()->requests();
    return std::count_if(requests.begin(), requests.end(), [&](auto& r) { return contains(r, path); });
}

// The names in the install folder.
std::set<std::string> top_level_names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// It ends at once and brings the running launcher forward; it writes no file, not even its log,
// and asks the server nothing: the patch is fetched and recorded once.
TEST(SecondStartE2E, BringsTheRunningLauncherForwardAndTouchesNothing) {
    LauncherRun run;
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    // The window is hidden first, so that coming forward shows: it is mapped again.
    std::system(("xdotool windowunmap --sync " + run.window_id()).c_str());
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.window_id().empty(); }, 5s));
    const std::string log_before = run.log();
    // The running launcher goes on writing its log and the update; the second start adds nothing
    // and leaves the lock file as it was.
    const auto names_before = top_level_names(run.install());
    EXPECT_EQ(names_before.count("launcher.lock"), 1u) << "the folder's lock";
    const auto lock_written = fs::last_write_time(run.install() / "launcher.lock");

    EXPECT_EQ(run.start_another(30s), 0) << run.log();
    EXPECT_EQ(top_level_names(run.install()), names_before);
    EXPECT_EQ(fs::last_write_time(run.install() / "launcher.lock"), lock_written);
    EXPECT_TRUE(run.wait_for_window(20s)) << run.log();
    EXPECT_TRUE(LauncherRun::wait_for(
        [&] {
            return contains(run.log(),
                            "A second start in this folder asked the running launcher to come forward");
        },
        10s))
        << run.log();
    const std::string log_after = run.log();
    EXPECT_TRUE(log_after.starts_with(log_before)) << log_after;
    EXPECT_EQ(count_of(log_after, "Этот лог не содержит логи игры!"), 1) << log_after;

    // Counted once the update is over: on a loaded machine the first start may not have asked yet.
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();
    EXPECT_EQ(requests_for(run, "/meta"), 1) << run.log();
    EXPECT_EQ(velmora::test::read_text(run.install() / "tes3mp/resources/updateId"),
              "\npatches/base.zip\n\npatches/demo-1.zip\n");
    EXPECT_TRUE(run.running());
    run.kill();
}

} // namespace

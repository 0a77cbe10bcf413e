#include "platform/platform.hpp"
#include "platform/process.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace velmora;
namespace stdfs = std::filesystem;

namespace {

TEST(Platform, BatchFileRunsThroughTheCommandInterpreterUnderWine) {
    test::TempDir dir;
    const auto record = dir.path() / "args.txt";
    test::write_text(dir.path() / "bin/wine", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                                  record.string() + "'; done\n");
    stdfs::permissions(dir.path() / "bin/wine", stdfs::perms::owner_all);
    test::ScopedEnv path("PATH", (dir.str("bin") + ":/usr/bin:/bin").c_str());
    ASSERT_TRUE(platform::start_batch_file("patch.cmd"));
    for (int i = 0; i < 100 && !(stdfs::exists(record) && test::read_text(record).size() >= 17); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test::read_text(record), "cmd\n/c\npatch.cmd\n");
}

bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// The hand-over ends a hung new launcher through this: it must really be gone afterwards, with
// what it started in its session, and a child that exits must not stay behind as a zombie.
TEST(ChildProcess, RunsUntilEndedWithItsGroupAndLeavesNoZombie) {
    test::TempDir dir;
    // The shell notes its own pid and its child's, then waits for the child.
    auto child = platform::ChildProcess::start(
        "/bin/sh", {"-c", "sleep 60 & echo $$ $! > pids.txt.tmp && mv pids.txt.tmp pids.txt; wait"},
        dir.str());
    ASSERT_TRUE(child) << child.error().detail;
    ASSERT_TRUE(wait_until([&] { return stdfs::exists(dir.path() / "pids.txt"); }));
    int shell = 0, sleeper = 0;
    std::istringstream(test::read_text(dir.path() / "pids.txt")) >> shell >> sleeper;
    EXPECT_TRUE(child->running());
    ASSERT_TRUE(child->terminate_and_wait(std::chrono::seconds(5)));
    EXPECT_FALSE(child->running());
    EXPECT_FALSE(stdfs::exists("/proc/" + std::to_string(shell))) << "killed and reaped";
    // The sleeper is not our child: it is gone or, at most, a zombie waiting for its new parent.
    EXPECT_TRUE(wait_until([&] {
        const auto stat = "/proc/" + std::to_string(sleeper) + "/stat";
        return !stdfs::exists(stat) || test::read_text(stat).find(") Z ") != std::string::npos;
    }));
    EXPECT_TRUE(child->terminate_and_wait(std::chrono::seconds(1))) << "ending twice is no failure";

    auto quick = platform::ChildProcess::start("/bin/sh", {"-c", "echo $$ > pid.txt"}, dir.str());
    ASSERT_TRUE(quick);
    ASSERT_TRUE(wait_until([&] { return !quick->running(); }));
    const auto pid = test::read_text(dir.path() / "pid.txt");
    EXPECT_FALSE(stdfs::exists("/proc/" + pid.substr(0, pid.size() - 1))) << "reaped once it exited";
}

TEST(ChildProcess, ReportsAProgramThatCannotStart) {
    test::TempDir dir;
    test::write_text(dir.path() / "not-executable", "#!/bin/sh\n");
    auto r = platform::ChildProcess::start(dir.str("not-executable"), {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().detail.find("cannot start"), std::string::npos) << r.error().detail;
    EXPECT_FALSE(platform::ChildProcess::start("velmora-no-such-program", {}));
}

TEST(Platform, OwnExecutableKindAndExecuteBits) {
    auto own = platform::own_executable_path();
    ASSERT_TRUE(own);
    std::ifstream in(*own, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_TRUE(head.starts_with(platform::executable_magic()));

    test::TempDir dir;
    test::write_text(dir.path() / "fresh", "new launcher");
    stdfs::permissions(dir.path() / "fresh", stdfs::perms::owner_read | stdfs::perms::owner_write);
    ASSERT_TRUE(platform::mark_executable(dir.str("fresh")));
    const auto perms = stdfs::status(dir.path() / "fresh").permissions();
    for (auto bit : {stdfs::perms::owner_exec, stdfs::perms::group_exec, stdfs::perms::others_exec})
        EXPECT_NE(perms & bit, stdfs::perms::none);
    EXPECT_FALSE(platform::mark_executable(dir.str("missing")));
}

TEST(Platform, OwnExecutableHeader) {
    // The full check reads a whole header: this system's class and machine, an executable type.
    const std::string own = test::read_text("/bin/true").substr(0, platform::EXECUTABLE_HEADER_BYTES);
    EXPECT_TRUE(platform::is_own_executable(own));
    auto changed = [&](std::size_t at, char value) {
        auto copy = own;
        copy[at] = value;
        return copy;
    };
    EXPECT_FALSE(platform::is_own_executable(own.substr(0, 20))); // cut short
    EXPECT_FALSE(platform::is_own_executable(changed(4, 1)));     // 32-bit class
    EXPECT_FALSE(platform::is_own_executable(changed(18, 40)));   // ARM machine
    EXPECT_FALSE(platform::is_own_executable(changed(16, 1)));    // relocatable object, not a program
    EXPECT_FALSE(platform::is_own_executable("<html"));
    EXPECT_FALSE(platform::is_own_executable(""));
}

} // namespace

#include "platform/platform.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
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

#include "install/self_update.hpp"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace install = velmora::install;
namespace test = velmora::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A working folder right after a swap: "launcher" is the new executable, "launcher.bak" the old
// one. Both are small scripts that note how they were started.
class HandOverTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    std::unique_ptr<test::ScopedCwd> cwd_;

    void SetUp() override { cwd_ = std::make_unique<test::ScopedCwd>(dir_.path()); }

    static void script(const std::string& name, const std::string& body) {
        test::write_text(name, "#!/bin/sh\n" + body);
        fs::permissions(name, fs::perms::owner_all);
    }
    std::string own_path() const { return (dir_.path() / "launcher").string(); }
    // Waits for a whole line: the shell creates the file before it writes into it.
    static bool wait_for_file(const std::string& name) {
        auto complete = [&] { return fs::exists(name) && test::read_text(name).ends_with('\n'); };
        for (int i = 0; i < 1000 && !complete(); ++i) std::this_thread::sleep_for(10ms);
        return complete();
    }
};

TEST_F(HandOverTest, ConfirmedStartKeepsTheNewLauncher) {
    // The new launcher confirms as the real one does once its window is up.
    script("launcher", "echo \"$@\" > new-args.txt\necho started > launcher.started\n");
    script("launcher.bak", "echo old > old-ran.txt\n");
    EXPECT_EQ(install::hand_over_to_new_launcher(own_path(), "launcher", "1.1.7", 10s),
              install::HandOver::Confirmed);
    EXPECT_EQ(test::read_text("new-args.txt"), "--after-self-update\n");
    EXPECT_TRUE(fs::exists("launcher.bak"));
    EXPECT_FALSE(fs::exists("launcher.started"));
    EXPECT_FALSE(fs::exists("launcher.cfg"));
}

TEST_F(HandOverTest, NewLauncherThatExitsAtOnceIsRolledBackAndNotTriedAgain) {
    script("launcher", "exit 0\n");
    script("launcher.bak", "echo \"$@\" > old-args.txt\n");
    test::write_text("launcher.started", "left by an earlier run"); // must not count as a confirmation
    EXPECT_EQ(install::hand_over_to_new_launcher(own_path(), "launcher", "1.1.7", 1s),
              install::HandOver::RolledBack);
    ASSERT_TRUE(wait_for_file("old-args.txt"));
    EXPECT_EQ(test::read_text("old-args.txt"), "--after-self-update\n");
    EXPECT_EQ(test::read_text("launcher"), "#!/bin/sh\necho \"$@\" > old-args.txt\n");
    EXPECT_EQ(test::read_text("launcher.failed"), "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(fs::exists("launcher.bak"));
    auto cfg = velmora::settings::load_config("launcher.cfg");
    EXPECT_EQ(install::failed_launcher_version(cfg), "1.1.7");
}

TEST(SelfUpdateArgs, OnlyTheExactFlagCounts) {
    char name[] = "launcher", flag[] = "--after-self-update", other[] = "--after-self-update=1";
    char* with[] = {name, flag};
    char* without[] = {name, other};
    EXPECT_TRUE(install::started_by_self_update(2, with));
    EXPECT_FALSE(install::started_by_self_update(2, without));
    EXPECT_FALSE(install::started_by_self_update(1, with));
}

} // namespace

#include "install/self_update.hpp"

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace install = velmora::install;
namespace test = velmora::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A working folder right after a swap: "launcher" is the new executable, "launcher.bak" the old
// one. Both are small scripts that note how they were started; the old one, started again by a
// rollback, adds a line to the log as the restored launcher does.
class HandOverTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    std::unique_ptr<test::ScopedCwd> cwd_;

    void SetUp() override {
        cwd_ = std::make_unique<test::ScopedCwd>(dir_.path());
        script("launcher.bak", "echo \"$@\" > old-args.txt\necho restored >> launcher.log\n");
    }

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
    static int pid_in(const std::string& name) {
        return wait_for_file(name) ? std::stoi(test::read_text(name)) : 0;
    }
    static std::optional<std::string> failed_version() {
        return install::failed_launcher_version(velmora::settings::load_config("launcher.cfg"));
    }
};

// Each text appears in the log, in this order.
void expect_in_order(const std::string& log, const std::vector<std::string>& texts) {
    std::size_t at = 0;
    for (const auto& text : texts) {
        const auto found = log.find(text, at);
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" missing or out of order in:\n" << log;
        at = found + text.size();
    }
}

TEST_F(HandOverTest, ConfirmedStartKeepsTheNewLauncherRunning) {
    // The new launcher confirms as the real one does, then goes on running.
    script("launcher", "echo \"$@\" > new-args.txt\necho $$ > new-pid.txt\necho started > launcher.started\n"
                       "sleep 30\n");
    EXPECT_EQ(install::hand_over_to_new_launcher(own_path(), "launcher", "1.1.7", 10s),
              install::HandOver::Confirmed);
    const int pid = pid_in("new-pid.txt");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "the confirmed launcher must not be ended";
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(test::read_text("new-args.txt"), "--after-self-update\n");
    EXPECT_EQ(test::read_text("launcher"), "#!/bin/sh\necho \"$@\" > new-args.txt\necho $$ > new-pid.txt\n"
                                           "echo started > launcher.started\nsleep 30\n");
    EXPECT_TRUE(fs::exists("launcher.bak"));
    EXPECT_FALSE(fs::exists("launcher.started"));
    EXPECT_FALSE(fs::exists("launcher.cfg"));
    EXPECT_FALSE(fs::exists("launcher.log")) << "nothing to tell";
}

struct FailedStart {
    const char* name;
    const char* body; // of the new launcher; null: a file that cannot be started
    std::vector<std::string> log_lines;
};

class FailedStartTest : public HandOverTest, public ::testing::WithParamInterface<FailedStart> {};

// Whatever way the new launcher fails, it is gone afterwards, the old one is back under its name and
// started again, the version is recorded, and the log tells each step after the new one's lines.
TEST_P(FailedStartTest, IsRolledBackWithEveryStepLogged) {
    const FailedStart& c = GetParam();
    if (c.body)
        script("launcher", c.body);
    else
        test::write_text("launcher", "not a program");
    const std::string new_file = test::read_text("launcher");
    test::write_text("launcher.started", "left by an earlier run"); // must not count as a confirmation
    EXPECT_EQ(install::hand_over_to_new_launcher(own_path(), "launcher", "1.1.7", 1s),
              install::HandOver::RolledBack);
    if (fs::exists("new-pid.txt")) {
        const int pid = pid_in("new-pid.txt");
        EXPECT_NE(::kill(pid, 0), 0) << "the hung launcher must be gone";
    }
    ASSERT_TRUE(wait_for_file("old-args.txt"));
    EXPECT_EQ(test::read_text("old-args.txt"), "--after-self-update --after-rollback\n");
    EXPECT_EQ(test::read_text("launcher"),
              "#!/bin/sh\necho \"$@\" > old-args.txt\necho restored >> launcher.log\n");
    EXPECT_EQ(test::read_text("launcher.failed"), new_file);
    EXPECT_FALSE(fs::exists("launcher.bak"));
    EXPECT_FALSE(fs::exists("launcher.started"));
    EXPECT_EQ(failed_version(), "1.1.7");
    for (int i = 0; i < 200 && !test::read_text("launcher.log").ends_with("restored\n"); ++i)
        std::this_thread::sleep_for(10ms);
    std::vector<std::string> expected = c.log_lines;
    expected.insert(expected.end(),
                    {"Restored the previous launcher; the failed one is kept as launcher.failed",
                     "Recorded launcher version 1.1.7 as failed", "Starting the restored launcher",
                     "\nrestored\n"});
    expect_in_order(test::read_text("launcher.log"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, FailedStartTest,
    ::testing::Values(
        FailedStart{"hangs",
                    "echo $$ > new-pid.txt\necho new launcher line > launcher.log\nsleep 60\n",
                    {"new launcher line\n", "The new launcher 1.1.7 did not confirm its start within 1 s",
                     "Ended the new launcher"}},
        FailedStart{"exits_at_once",
                    "echo new launcher line > launcher.log\nexit 3\n",
                    {"new launcher line\n", "The new launcher 1.1.7 did not confirm its start within 1 s",
                     "The new launcher had exited already"}},
        FailedStart{"cannot_start", nullptr, {"Unable to start the new launcher"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An earlier failed launcher may still run as ".failed" (Windows refuses to replace it), or the
// name is a folder: the failed file takes the next free name instead of blocking the rollback.
TEST_F(HandOverTest, TakenFailedNamesMoveTheFailedFileToTheNextOne) {
    script("launcher", "exit 0\n");
    test::write_text("launcher.failed/kept.txt", "x");
    test::write_text("launcher.failed-1/kept.txt", "x");
    EXPECT_EQ(install::hand_over_to_new_launcher(own_path(), "launcher", "1.1.7", 300ms),
              install::HandOver::RolledBack);
    EXPECT_EQ(test::read_text("launcher.failed-2"), "#!/bin/sh\nexit 0\n");
    EXPECT_TRUE(fs::is_directory("launcher.failed"));
    EXPECT_TRUE(test::read_text("launcher").ends_with("echo restored >> launcher.log\n"));
    EXPECT_TRUE(test::read_text("launcher.log").find("kept as launcher.failed-2") != std::string::npos);
    ASSERT_TRUE(wait_for_file("old-args.txt"));
}

struct NoRollback {
    const char* name;
    void (*prepare)();
    const char* reason;
};

class NoRollbackTest : public HandOverTest, public ::testing::WithParamInterface<NoRollback> {};

// Without a ".bak", or with no name left for the failed file, nothing is moved: the new file stays
// the launcher (one launcher beats none), no version is recorded and nothing is started again.
TEST_P(NoRollbackTest, MovesNothingAndSaysWhy) {
    script("launcher", "exit 0\n");
    GetParam().prepare();
    const bool had_bak = fs::exists("launcher.bak");
    EXPECT_EQ(install::hand_over_to_new_launcher(own_path(), "launcher", "1.1.7", 300ms),
              install::HandOver::RollbackFailed);
    EXPECT_EQ(test::read_text("launcher"), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(fs::exists("launcher.bak"), had_bak);
    EXPECT_FALSE(fs::is_regular_file("launcher.failed"));
    EXPECT_FALSE(failed_version());
    const auto log = test::read_text("launcher.log");
    expect_in_order(log, {"did not confirm its start within 0.3 s",
                          "Unable to restore the previous launcher: ", GetParam().reason});
    EXPECT_EQ(log.find("Starting the restored launcher"), std::string::npos) << log;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists("old-args.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, NoRollbackTest,
    ::testing::Values(NoRollback{"no_backup", [] { fs::remove("launcher.bak"); }, "launcher.bak is missing"},
                      NoRollback{"no_name_left",
                                 [] {
                                     test::write_text("launcher.failed/x", "x");
                                     for (int i = 1; i <= install::MORE_FAILED_NAMES; ++i)
                                         test::write_text("launcher.failed-" + std::to_string(i) + "/x", "x");
                                 },
                                 "rename launcher to launcher.failed-5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SelfUpdateArgs, OnlyTheExactFlagsCount) {
    char name[] = "launcher", update[] = "--after-self-update", other[] = "--after-self-update=1",
         rollback[] = "--after-rollback";
    char* with[] = {name, update};
    char* without[] = {name, other};
    char* restored[] = {name, update, rollback};
    EXPECT_EQ(install::start_reason(2, with), install::StartReason::SelfUpdate);
    EXPECT_EQ(install::start_reason(2, without), install::StartReason::Player);
    EXPECT_EQ(install::start_reason(1, with), install::StartReason::Player);
    EXPECT_EQ(install::start_reason(3, restored), install::StartReason::Rollback);
}

} // namespace

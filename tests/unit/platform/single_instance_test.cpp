#include "platform/single_instance.hpp"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora;
using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

namespace {

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

// Every spelling of a held folder is held; another folder is not.
TEST(SingleInstance, AFolderHasOneHolderUnderEverySpelling) {
    test::TempDir dir;
    stdfs::create_directories(dir.path() / "game/sub");
    stdfs::create_directories(dir.path() / "other");
    auto first = platform::InstanceLock::acquire(dir.str("game"));
    ASSERT_TRUE(first) << first.error().detail;
    for (const std::string& spelling :
         {dir.str("game"), dir.str("game") + "/", dir.str("game/./sub/.."), dir.str("other/../game")}) {
        auto second = platform::InstanceLock::acquire(spelling);
        ASSERT_FALSE(second) << spelling;
        EXPECT_EQ(second.error().kind, ErrorKind::Exists) << spelling;
    }
    {
        test::ScopedCwd cwd(dir.path() / "game");
        auto relative = platform::InstanceLock::acquire(".");
        ASSERT_FALSE(relative);
        EXPECT_EQ(relative.error().kind, ErrorKind::Exists);
    }
    EXPECT_TRUE(platform::InstanceLock::acquire(dir.str("other")));
    EXPECT_TRUE(platform::InstanceLock::acquire(dir.str("game/sub")));
}

// The holder hears a front request through its callback, also one that came before it listened;
// once the lock is gone (listener and all), the folder is free and no one listens.
TEST(SingleInstance, FrontRequestsReachTheHolderUntilItLetsGo) {
    test::TempDir dir;
    std::optional<platform::InstanceLock> lock;
    {
        auto acquired = platform::InstanceLock::acquire(dir.str());
        ASSERT_TRUE(acquired) << acquired.error().detail;
        lock = std::move(*acquired); // the hold moves with the object
    }
    ASSERT_TRUE(platform::request_front(dir.str())); // before anyone listens: it waits
    std::atomic<int> requests = 0;
    ASSERT_TRUE(lock->on_front_request([&] { ++requests; }));
    EXPECT_TRUE(eventually([&] { return requests == 1; }));
    ASSERT_TRUE(platform::request_front(dir.str()));
    EXPECT_TRUE(eventually([&] { return requests == 2; }));

    lock.reset();
    auto nobody = platform::request_front(dir.str());
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().kind, ErrorKind::NotFound);
    EXPECT_TRUE(platform::InstanceLock::acquire(dir.str()));
}

// The system frees the folder of a launcher that was killed: no stale lock keeps the player out.
TEST(SingleInstance, AKilledHolderLeavesTheFolderFree) {
    test::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = platform::InstanceLock::acquire(dir.str());
        const char held = lock ? 1 : 0;
        (void)!::write(ready[1], &held, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 1);
    auto while_alive = platform::InstanceLock::acquire(dir.str());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_FALSE(while_alive);
    EXPECT_EQ(while_alive.error().kind, ErrorKind::Exists);
    auto after = platform::InstanceLock::acquire(dir.str());
    EXPECT_TRUE(after) << after.error().detail;
}

} // namespace

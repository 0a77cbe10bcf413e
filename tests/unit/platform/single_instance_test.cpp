#include "platform/single_instance.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Every spelling of a held folder is held, a link to it too, and a start through any of them brings
// the holder forward; another folder is not held. The lock file is all that appears, once.
TEST(SingleInstance, AFolderHasOneHolderUnderEverySpelling) {
    test::TempDir dir;
    stdfs::create_directories(dir.path() / "game/sub");
    stdfs::create_directories(dir.path() / "other");
    stdfs::create_directory_symlink(dir.path() / "game", dir.path() / "link");
    auto first = platform::InstanceLock::acquire(dir.str("game"));
    ASSERT_TRUE(first) << first.error().detail;
    std::atomic<int> requests = 0;
    ASSERT_TRUE(first->on_front_request([&] { ++requests; }));
    int expected_requests = 0;
    for (const std::string& spelling : {dir.str("game"), dir.str("game") + "/", dir.str("game/./sub/.."),
                                        dir.str("other/../game"), dir.str("link"), dir.str("link/sub/..")}) {
        auto second = platform::InstanceLock::acquire(spelling);
        ASSERT_FALSE(second) << spelling;
        EXPECT_EQ(second.error().kind, ErrorKind::Exists) << spelling;
        ASSERT_TRUE(platform::request_front(spelling)) << spelling;
        ++expected_requests;
        EXPECT_TRUE(eventually([&] { return requests == expected_requests; })) << spelling;
    }
    {
        test::ScopedCwd cwd(dir.path() / "link");
        auto relative = platform::InstanceLock::acquire(".");
        ASSERT_FALSE(relative);
        EXPECT_EQ(relative.error().kind, ErrorKind::Exists);
    }
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir.path() / "game")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{std::string(platform::LOCK_FILE_NAME), "sub"}));
    EXPECT_TRUE(platform::InstanceLock::acquire(dir.str("other")));
    EXPECT_TRUE(platform::InstanceLock::acquire(dir.str("game/sub")));
}

// Runs `hold` in a child process, which then waits to be killed; true when it reported success.
class Squatter {
public:
    explicit Squatter(const std::function<bool()>& hold) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const char held = hold() ? 1 : 0;
            (void)!::write(ready[1], &held, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char held = 0;
        held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~Squatter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// Binds and listens on the abstract socket `name`, leaking the descriptor to the squatter's end.
bool listen_on_abstract_name(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0 && ::listen(fd, 4) == 0;
}

// Any local program can bind an abstract socket name. One that took the name the folder hold used
// to be, or the name of the front request channel, keeps no launcher from holding the folder; the
// second start is still refused. The taken channel name only means no coming forward.
TEST(SingleInstance, ProgramsHoldingTheSocketNamesDoNotKeepTheLauncherOut) {
    test::TempDir dir;
    const std::string folder_text = stdfs::canonical(dir.path()).string();
    Squatter old_name([&] { return listen_on_abstract_name(platform::instance_name(folder_text)); });
    ASSERT_TRUE(old_name.held());
    {
        auto lock = platform::InstanceLock::acquire(dir.str());
        ASSERT_TRUE(lock) << lock.error().detail;
        std::atomic<int> requests = 0;
        ASSERT_TRUE(lock->on_front_request([&] { ++requests; }));
        ASSERT_TRUE(platform::request_front(dir.str()));
        EXPECT_TRUE(eventually([&] { return requests == 1; }));
    }

    // The lock file stays, so the channel's name is known before the launcher starts.
    auto channel = platform::front_request_name(dir.str());
    ASSERT_TRUE(channel) << channel.error().detail;
    Squatter channel_name([&] { return listen_on_abstract_name(*channel); });
    ASSERT_TRUE(channel_name.held());
    auto lock = platform::InstanceLock::acquire(dir.str());
    ASSERT_TRUE(lock) << lock.error().detail;
    EXPECT_FALSE(lock->on_front_request([] {}));
    auto second = platform::InstanceLock::acquire(dir.str());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::Exists);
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

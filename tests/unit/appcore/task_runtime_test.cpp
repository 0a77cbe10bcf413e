/*
 * Tests TaskRuntime and CancelToken using real loopback sockets: SilentServer listens but never
 * accepts or sends, so a task reading from a connection to it blocks. The tests check that blocked
 * tasks do not hold up a later one, that shutdown returns within its deadline and reports how many
 * tasks are still running, that wait_for wakes on cancel, and that a child token follows its
 * parent's cancellation but not the other way round.
 */
#include "appcore/task_runtime.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appcore/channel.hpp"

using namespace std::chrono_literals;
using velmora::CancelToken;
using velmora::TaskRuntime;

namespace {

// A listening socket that accepts nothing and answers nothing: a connection to it hangs.
struct SilentServer {
    int fd = -1;
    int port = 0;
    // The address is zeroed, so port 0 is bound and the system picks a free port, which
    // getsockname then reads back.
    SilentServer() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

// Opens a blocking connection to the loopback port and returns the socket; connect errors are not
// checked.
int connect_to(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return s;
}

TEST(TaskRuntime, HungTaskDoesNotDelayOthers) {
    SilentServer server;
    TaskRuntime rt;
    auto [tx, rx] = velmora::make_channel<int>();
    // More hung tasks than cores: a fixed pool would starve the last task.
    for (int i = 0; i < 16; ++i)
        rt.spawn([port = server.port](const CancelToken& token) {
            int s = connect_to(port);
            char buf[1];
            pollfd p{s, POLLIN, 0};
            // Leaves the loop only on cancellation or when the socket has something to report; the
            // 20 ms poll timeout is what lets it see the token.
            while (!token.cancelled() && ::poll(&p, 1, 20) == 0) {}
            (void)!::read(s, buf, 0);
            ::close(s);
        });
    rt.spawn([tx = tx](const CancelToken&) { tx.send(42); });
    // The sender is spawned last, so 42 arriving within 2 s shows it ran alongside 16 blocked
    // tasks.
    EXPECT_EQ(rx.recv_for(2s), 42);
}

TEST(TaskRuntime, ShutdownWithStuckConnectionEndsWithinASecond) {
    SilentServer server;
    auto rt = std::make_unique<TaskRuntime>();
    rt->spawn([port = server.port](const CancelToken& token) {
        int s = connect_to(port);
        pollfd p{s, POLLIN, 0};
        while (!token.cancelled() && ::poll(&p, 1, 50) == 0) {}
        ::close(s);
    });
    // And one that ignores cancellation entirely: shutdown must still return in time.
    rt->spawn([port = server.port](const CancelToken&) {
        int s = connect_to(port);
        char b;
        (void)!::recv(s, &b, 1, 0);
    });
    // Gives both tasks time to connect and reach their waits before shutdown cancels them.
    std::this_thread::sleep_for(50ms);
    auto start = std::chrono::steady_clock::now();
    // shutdown(800ms) cancels the tasks and returns how many still run at the deadline: the
    // polling task sees the token within 50 ms, while the recv task stays blocked.
    auto left = rt->shutdown(800ms);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 1s);
    EXPECT_EQ(left, 1u); // only the non-cooperative one is left behind
    // A task spawned after shutdown must not run, otherwise FAIL would fire.
    rt->spawn([](const CancelToken&) { FAIL() << "spawned after shutdown"; });
}

TEST(CancelToken, WaitForWakesOnCancel) {
    CancelToken t;
    // The thread cancels a copy of t, and wait_for on t still wakes, so copies share one
    // cancellation state.
    std::thread th([t] {
        std::this_thread::sleep_for(20ms);
        t.cancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(t.wait_for(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    th.join();
}

} // namespace

namespace {

// A child stops with its parent (the shutdown), but stopping it leaves the parent and its siblings
// running.
TEST(CancelToken, ChildFollowsItsParentButNotTheOtherWay) {
    CancelToken parent;
    CancelToken first = parent.child();
    CancelToken second = parent.child();
    first.cancel();
    EXPECT_TRUE(first.cancelled());
    EXPECT_FALSE(parent.cancelled());
    EXPECT_FALSE(second.cancelled());

    std::atomic<bool> woke{false};
    // The waiter blocks on the second child, which no one cancels directly, for up to 10 s.
    std::thread waiter([&] { woke = second.wait_for(10s); });
    parent.cancel();
    waiter.join();
    EXPECT_TRUE(woke) << "a waiting child wakes when the parent is cancelled";
    // A child made from an already cancelled parent is cancelled from the start.
    EXPECT_TRUE(parent.child().cancelled()) << "a child of a cancelled parent starts cancelled";
}

} // namespace

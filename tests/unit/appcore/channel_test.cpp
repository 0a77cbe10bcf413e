/*
 * Exercises the channel made by make_channel: a sender half that can be copied and moved, a
 * receiver half, and an optional wake callback. Closing follows ownership. The receiver reports
 * closed only after every sender copy is destroyed, and a send returns false once the receiver is
 * gone. The tests cover per-sender ordering under concurrent sends, non-blocking receives, wake
 * calls, and how drain stops.
 */
#include "appcore/channel.hpp"

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using velmora::appcore::make_channel;

namespace {

TEST(Channel, ManySendersKeepPerSenderOrderAndCloseWhenAllGone) {
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    constexpr int senders = 8, per_sender = 5000;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([s, tx = tx] {
            for (int i = 0; i < per_sender; ++i) ASSERT_TRUE(tx.send({s, i}));
        });
    { auto drop = std::move(tx); } // the original sender goes away too

    std::vector<int> next(senders, 0);
    int received = 0;
    // The count check below needs is_closed to stay false while queued values remain.
    while (!rx.is_closed()) {
        auto v = rx.try_recv();
        if (!v) {
            std::this_thread::yield();
            continue;
        }
        // Sender s sends 0 to 4999 in order, so each arrival must match next[s]; interleaving
        // between senders is free.
        ASSERT_EQ(v->second, next[v->first]) << "out of order for sender " << v->first;
        ++next[v->first];
        ++received;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(received, senders * per_sender);
    EXPECT_FALSE(rx.try_recv());
}

TEST(Channel, TryRecvNeverWaitsAndLatestKeepsNewest) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_FALSE(rx.try_recv());
    EXPECT_FALSE(rx.is_closed());
    for (int i = 1; i <= 5; ++i) tx.send(i);
    EXPECT_EQ(rx.try_recv(), 1);
    // Taking 5 also discards 2 to 4, leaving the queue empty.
    EXPECT_EQ(rx.try_recv_latest(), 5);
    EXPECT_FALSE(rx.try_recv());
}

// A request that ends without a record must still wake an idle frame loop, which then sees the end.
TEST(Channel, TheLastSenderGoneWakesTheReceiver) {
    auto [tx, rx] = make_channel<int>();
    std::atomic<int> wakes{0};
    rx.set_wake([&] { ++wakes; });
    auto copy = tx;
    { auto gone = std::move(tx); }
    // Dropping one of two senders neither wakes nor closes.
    EXPECT_EQ(wakes.load(), 0);
    EXPECT_FALSE(rx.is_closed());
    { auto gone = std::move(copy); }
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_TRUE(rx.is_closed());
}

TEST(Channel, SendAfterReceiverGoneIsDroppedAndWakeRuns) {
    auto [tx, rx] = make_channel<int>();
    std::atomic<int> wakes{0};
    rx.set_wake([&] { ++wakes; });
    tx.send(1);
    // The wake callback runs on each send.
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(10)), 1);
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
}

} // namespace

// A record that ends the work drops the channel from inside `apply`: what followed it is not applied.
TEST(Channel, DrainAppliesInOrderAndStopsWhenApplyDropsTheReceiver) {
    auto [tx, rx] = make_channel<int>();
    std::optional<velmora::appcore::Receiver<int>> held(std::move(rx));
    // With nothing queued, drain returns false and never calls apply.
    EXPECT_FALSE(velmora::appcore::drain(held, [](int) { FAIL() << "nothing was sent"; }));
    for (int i : {1, 2, 0, 3}) tx.send(i);
    std::vector<int> applied;
    EXPECT_TRUE(velmora::appcore::drain(held, [&](int v) {
        applied.push_back(v);
        // Resetting held inside apply stops drain, so 3 is never applied.
        if (v == 0) held.reset();
    }));
    EXPECT_EQ(applied, (std::vector<int>{1, 2, 0}));
    EXPECT_FALSE(held.has_value());
}

/*
 * Tests how FramePacer decides, at each loop turn, whether to draw and until when to sleep: two
 * frames after input, one per period while busy or animating, a timer wake-up, and a wake from
 * another thread. Each test starts from a pacer that drew once at T0.
 */
#include "gui_backend/frame_pacer.hpp"

#include <thread>

#include <gtest/gtest.h>

using velmora::gui_backend::FramePacer;
using namespace std::chrono_literals;

namespace {

using TP = FramePacer::TimePoint;
const TP T0 = TP{} + 1000s;

// Draws the first frame at T0 and returns the pacer in its idle state.
FramePacer after_first_frame(int hz = 60) {
    FramePacer p(hz);
    EXPECT_TRUE(p.decide(T0, false).draw);
    p.frame_drawn(T0);
    return p;
}

TEST(FramePacer, UnknownRefreshRateMeansSixtyHertz) {
    // A rate of 0 falls back to 60 Hz, and a faster refresh gives a shorter period.
    EXPECT_EQ(FramePacer(0).period(), FramePacer(60).period());
    EXPECT_LT(FramePacer(144).period(), FramePacer(60).period());
}

TEST(FramePacer, IdleWaitsForEventsWithoutATimer) {
    FramePacer p = after_first_frame();
    auto d = p.decide(T0 + 1ms, false);
    EXPECT_FALSE(d.draw);
    // TP::max() as the wake time means no timer, so only an event ends the wait.
    EXPECT_EQ(d.at, TP::max());
}

TEST(FramePacer, InputDrawsTwoFramesNeverFasterThanTheRefresh) {
    FramePacer p = after_first_frame();
    p.request_redraw_for_input();
    auto d = p.decide(T0 + 1ms, false);
    EXPECT_TRUE(d.draw);
    EXPECT_EQ(d.at, T0 + p.period()); // the rest of the period is waited out
    p.frame_drawn(d.at);
    d = p.decide(d.at + 1ms, false);
    EXPECT_TRUE(d.draw);
    p.frame_drawn(d.at);
    // Input buys exactly two frames; after them the pacer is idle again.
    EXPECT_FALSE(p.decide(d.at + 1ms, false).draw);
}

TEST(FramePacer, BusyAndAnimationsDrawEveryPeriod) {
    FramePacer p = after_first_frame();
    EXPECT_TRUE(p.decide(T0 + 1ms, true).draw);
    p.request_redraw_until(T0 + 100ms);
    TP t = T0;
    int frames = 0;
    // Each frame is drawn at the time decide returned; at 60 Hz about six periods of 16.7 ms fit
    // into 100 ms, hence the bounds of 5 and 7.
    for (auto d = p.decide(t, false); d.draw; d = p.decide(t, false)) {
        t = d.at;
        p.frame_drawn(t);
        ++frames;
    }
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 7);
    EXPECT_GE(t, T0 + 100ms - p.period());
}

TEST(FramePacer, TimerSleepsUntilItsMomentThenDrawsOnce) {
    FramePacer p = after_first_frame();
    p.request_redraw_at(T0 + 500ms);
    p.request_redraw_at(T0 + 700ms); // the earliest is kept
    auto d = p.decide(T0 + 1ms, false);
    EXPECT_FALSE(d.draw);
    EXPECT_EQ(d.at, T0 + 500ms);
    d = p.decide(T0 + 500ms, false);
    EXPECT_TRUE(d.draw);
    p.frame_drawn(d.at);
    EXPECT_FALSE(p.decide(T0 + 501ms, false).draw);
}

TEST(FramePacer, WakerFromAnotherThreadRequestsAFrame) {
    FramePacer p = after_first_frame();
    std::thread([w = p.waker()] { w(); }).join(); // no window: only the flag is set
    EXPECT_TRUE(p.decide(T0 + 1ms, false).draw);
}

} // namespace

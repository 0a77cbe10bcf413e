/*
 * Implements the pacer's bookkeeping and the loop's sleep. Each request only widens what is
 * pending: more frames, a later until-deadline or an earlier one-shot moment. frame_drawn consumes
 * those requests, and decide turns what is left into draw-now or sleep-until. wait_for_next_frame
 * repeats decide and sleeps in GLFW between calls; other threads reach it through the shared flag
 * that waker captures.
 */
#include "gui_backend/frame_pacer.hpp"

#include <imgui.h>

#include "gui_backend/window.hpp"

namespace velmora::gui_backend {

// For example, 60 Hz gives a period of 1/60 s, about 16.67 ms in the clock's ticks.
FramePacer::FramePacer(int refresh_hz)
    : period_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / (refresh_hz > 0 ? refresh_hz : FALLBACK_REFRESH_HZ)))) {}

void FramePacer::request_redraw_until(TimePoint deadline) {
    if (deadline > redraw_until_) redraw_until_ = deadline;
}

void FramePacer::request_redraw_at(TimePoint when) {
    if (when < redraw_at_) redraw_at_ = when;
}

std::function<void()> FramePacer::waker() const {
    // The lambda holds its own copy of the shared_ptr, so the flag outlives the pacer.
    return [flag = woken_] {
        flag->store(true, std::memory_order_release);
        post_empty_event();
    };
}

void FramePacer::frame_drawn(TimePoint frame_start) {
    last_frame_ = frame_start;
    have_frame_ = true;
    if (redraw_frames_ > 0) --redraw_frames_;
    if (redraw_at_ <= frame_start) redraw_at_ = TimePoint::max();
}

FramePacer::Decision FramePacer::decide(TimePoint now, bool busy) {
    if (woken_->exchange(false, std::memory_order_acq_rel)) request_redraw();
    // With the last frame at 100 ms and a 16.67 ms period, a call at 105 ms gives 116.67 ms, while
    // a call at 130 ms is clamped to 130 ms.
    TimePoint earliest = have_frame_ ? last_frame_ + period_ : now;
    if (earliest < now) earliest = now;
    bool due = busy || redraw_frames_ > 0 || now < redraw_until_ || redraw_at_ <= earliest;
    if (due) return {true, earliest};
    return {false, redraw_at_};
}

void wait_for_next_frame(FramePacer& pacer, bool busy, const std::function<bool()>& input_waiting) {
    using Clock = FramePacer::Clock;
    for (;;) {
        if (input_waiting && input_waiting()) pacer.request_redraw_for_input();
        Clock::time_point now = Clock::now();
        FramePacer::Decision d = pacer.decide(now, busy);
        if (d.draw && d.at <= now) return;
        if (!d.draw && d.at == Clock::time_point::max()) {
            wait_events();
            continue;
        }
        // Events that arrive early end this wait; the loop then waits out the rest of the period.
        wait_events_timeout(std::chrono::duration<double>(d.at - now).count());
    }
}

void request_imgui_redraws(FramePacer& pacer, const ImGuiIO& io) {
    for (bool down : io.MouseDown) {
        if (down) {
            pacer.request_redraw();
            return;
        }
    }
}

} // namespace velmora::gui_backend

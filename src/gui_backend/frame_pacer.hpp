#pragma once
// Frame pacing. The loop never spins: while something can change on screen it draws once per
// refresh period and sleeps out the rest of the period itself (swap interval 1 does not throttle
// everywhere, e.g. under Xvfb); when nothing can change (no input, no task, no animation) it sleeps
// until the next window event, a wake-up from another thread, or the earliest timer.
//
// The decisions are plain values so they can be tested without a window; `wait_for_next_frame`
// is the small part that actually sleeps in GLFW.
//
// One frame of the loop, in order (src/main/main.cpp shows it):
//   translate the queued window events (translate_events), set InputState::time, feed_imgui,
//   ImGui::NewFrame, the pages, ImGui::Render, Painter::clear and paint and swap (skipped when
//   draw_data_fingerprint is unchanged, no texture waits and Window::take_damage is false), flush_clipboard,
//   the window commands (drag, close), set InputState::pointer_frozen, translate the events queued
//   meanwhile, pacer.frame_drawn (plus request_redraw when feed_imgui left events over, and
//   request_imgui_redraws), then wait_for_next_frame in place of a plain poll. Events that arrive
//   during the wait are translated at the top of the next frame, so they are not a frame late.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

struct ImGuiIO;

namespace velmora::gui_backend {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    static constexpr int FALLBACK_REFRESH_HZ = 60;

    // `refresh_hz` of the monitor; 0 or less (Xvfb, unknown) means 60 Hz.
    explicit FramePacer(int refresh_hz);

    Clock::duration period() const { return period_; }

    // Something changed: draw the next frame.
    void request_redraw() { redraw_frames_ = redraw_frames_ > 1 ? redraw_frames_ : 1; }
    // Input arrived: draw it and one more frame, so that what ImGui settles a frame late (popups,
    // hover after a layout change) is shown too.
    void request_redraw_for_input() { redraw_frames_ = redraw_frames_ > 2 ? redraw_frames_ : 2; }
    // Keep drawing every period until `deadline` (spinners, progress animations).
    void request_redraw_until(TimePoint deadline);
    // Draw one frame at `when` (delays). Only the earliest pending moment is kept, so pages ask
    // again every frame for what they still need.
    void request_redraw_at(TimePoint when);

    // A function that wakes the loop from any thread (task records, audio): it marks a redraw and
    // posts an empty window event. It stays safe to call after the pacer is gone.
    std::function<void()> waker() const;

    // Call once per presented frame with the moment the frame began.
    void frame_drawn(TimePoint frame_start);

    struct Decision {
        bool draw = false;
        // draw: the moment to begin the next frame (never earlier than one period after the last
        // frame). !draw: sleep until an event arrives or until this moment (max() = no timer).
        TimePoint at{};
    };
    // `busy`: something runs that changes the screen without telling the pacer (a task whose
    // progress is shown); the loop then draws every period.
    Decision decide(TimePoint now, bool busy);

private:
    Clock::duration period_;
    TimePoint last_frame_{};
    bool have_frame_ = false;
    int redraw_frames_ = 1; // the first frame is always drawn
    TimePoint redraw_until_{};
    TimePoint redraw_at_ = TimePoint::max();
    std::shared_ptr<std::atomic<bool>> woken_ = std::make_shared<std::atomic<bool>>(false);
};

// Sleeps until the pacer says the next frame is due. GLFW events that arrive meanwhile are
// queued by the window callbacks; `input_waiting` reports whether any are queued (or still
// pending for ImGui), which counts as input for the pacer.
void wait_for_next_frame(FramePacer& pacer, bool busy, const std::function<bool()>& input_waiting);

// What ImGui itself needs between input events: frames while a mouse button is held (drags,
// held buttons). The text cursor does not blink (configure_imgui_io turns blinking off), so an
// active text field needs no frames of its own.
void request_imgui_redraws(FramePacer& pacer, const ImGuiIO& io);

} // namespace velmora::gui_backend

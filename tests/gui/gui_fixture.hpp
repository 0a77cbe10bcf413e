/*
 * Sets up an ImGui context per fixture as the launcher's window would, without the window. The
 * font atlas is built once and shared by every context. events() turns raw window events into the
 * input state, and frame() feeds that state to ImGui and runs one frame, so tests queue events
 * first and then run as many frames as the queued input needs. The free functions build single raw
 * events with only the fields of their kind set.
 */
#pragma once
// An ImGui context without a window: the launcher's io setup and theme, the fonts built once per
// test binary, and frames driven through the launcher's own input translation.
#include <functional>
#include <vector>

#include <imgui.h>

#include "gui_backend/input.hpp"
#include "gui_backend/theme.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace velmora::test {

class GuiFixture {
public:
    GuiFixture() {
        // Built for the first fixture and never freed; a context given an atlas only borrows it,
        // so DestroyContext leaves it for the next test.
        static ImFontAtlas* atlas = [] {
            ImFontAtlas* a = gui_backend::theme::build_font_atlas(1.0f).release();
            a->SetTexID(reinterpret_cast<ImTextureID>(1));
            return a;
        }();
        // CreateContext makes the new context current, which the GetIO and GetStyle calls below
        // rely on.
        ctx_ = ImGui::CreateContext(atlas);
        ImGuiIO& io = ImGui::GetIO();
        input = gui_backend::make_input_state(888, 546, 1.0f);
        gui_backend::configure_imgui_io(io, input, clipboard);
        gui_backend::theme::apply_visuals(ImGui::GetStyle());
        gui_backend::theme::use_fonts(io, 1.0f);
    }
    ~GuiFixture() { ImGui::DestroyContext(ctx_); }
    // A copy would destroy the same context twice.
    GuiFixture(const GuiFixture&) = delete;
    GuiFixture& operator=(const GuiFixture&) = delete;

    // Translates raw events as the frame loop does after a poll.
    void events(const std::vector<gui_backend::WindowEvent>& raw) {
        // The lambda reads system_clipboard when a paste is translated, so set it before the
        // events that paste.
        gui_backend::translate_events(input, raw, [this] { return system_clipboard; });
    }

    // One frame with `body` inside a full-window panel.
    void frame(const std::function<void()>& body) {
        // Each frame moves the clock on by a sixtieth of a second, so ImGui's time-based behaviour
        // advances.
        input.time += 1.0 / 60.0;
        gui_backend::feed_imgui(input, ImGui::GetIO());
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("central_panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        body();
        ImGui::End();
        ImGui::Render();
    }

    gui_backend::InputState input;
    gui_backend::ClipboardBridge clipboard;
    std::optional<std::string> system_clipboard;

private:
    ImGuiContext* ctx_ = nullptr;
};

// Raw GLFW events.
inline gui_backend::WindowEvent cursor(double x, double y) {
    gui_backend::WindowEvent e;
    e.kind = gui_backend::WindowEvent::Kind::CursorPos;
    e.x = x;
    e.y = y;
    return e;
}
inline gui_backend::WindowEvent button(int b, int action, int mods = 0) {
    gui_backend::WindowEvent e;
    e.kind = gui_backend::WindowEvent::Kind::MouseButton;
    e.code = b;
    e.action = action;
    e.mods = mods;
    return e;
}
inline gui_backend::WindowEvent key(int k, int action, int mods = 0) {
    gui_backend::WindowEvent e;
    e.kind = gui_backend::WindowEvent::Kind::Key;
    e.code = k;
    e.action = action;
    e.mods = mods;
    return e;
}
inline gui_backend::WindowEvent chr(std::uint32_t cp) {
    gui_backend::WindowEvent e;
    e.kind = gui_backend::WindowEvent::Kind::Char;
    e.codepoint = cp;
    return e;
}
inline gui_backend::WindowEvent scroll(double x, double y) {
    gui_backend::WindowEvent e;
    e.kind = gui_backend::WindowEvent::Kind::Scroll;
    e.x = x;
    e.y = y;
    return e;
}

} // namespace velmora::test

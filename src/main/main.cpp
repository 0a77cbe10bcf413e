// A placeholder entry: opens the window with the painter, the theme and the frame pacer and draws
// a test page until the window is closed. The real start-up and frame loop replace it.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <imgui.h>

#include "gui_backend/frame_pacer.hpp"
#include "gui_backend/input.hpp"
#include "gui_backend/painter.hpp"
#include "gui_backend/theme.hpp"
#include "gui_backend/window.hpp"

namespace gb = velmora::gui_backend;
namespace theme = velmora::gui_backend::theme;

namespace {

struct PageState {
    int clicks = 0;
    bool ticked = true;
    float volume = 0.5f;
    char text[64] = "Velmora";
    bool close = false;
    bool dragging = false;
};

void draw_page(PageState &s) {
    ImGuiIO &io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("central_panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    theme::push_font_size(40.0f);
    ImGui::TextUnformatted("Velmora — лаунчер");
    theme::pop_font_size();
    ImGui::TextUnformatted("Съешь же ещё этих мягких французских булок, да выпей чаю.");
    theme::push_font_size(theme::SMALL_SIZE);
    ImGui::TextUnformatted("Мелкий текст 10 пунктов: ЙЦУКЕНГШЩЗХЪ йцукенгшщзхъ 0123456789");
    theme::pop_font_size();
    ImGui::Dummy(ImVec2(0, 6));

    if (ImGui::Button("Играть"))
        ++s.clicks;
    theme::frame_last_item();
    ImGui::SameLine(0, 12);
    ImGui::Text("Нажатий: %d", s.clicks);

    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Checkbox("Включить музыку", &s.ticked);
    theme::frame_last_item_box(ImGui::GetFrameHeight());
    ImGui::Dummy(ImVec2(0, 6));
    const float slider_width = 200.0f;
    ImGui::SetNextItemWidth(slider_width);
    ImGui::SliderFloat("Громкость", &s.volume, 0.0f, 1.0f, "%.2f");
    theme::outline_last_slider_grab(slider_width, s.volume);
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::SetNextItemWidth(slider_width);
    ImGui::InputText("Поле", s.text, sizeof(s.text));
    theme::frame_last_item_box(slider_width);

    ImGui::Dummy(ImVec2(0, 10));
    theme::push_font_size(22.0f);
    ImGui::TextUnformatted("Символы: ❌ ⏶ ⏷");
    theme::pop_font_size();
    theme::push_font_size(11.0f);
    ImGui::TextUnformatted("⏶ ⏷ 11");
    theme::pop_font_size();
    theme::push_font_size(50.0f);
    ImGui::TextUnformatted("42%");
    theme::pop_font_size();

    ImGui::SetCursorPos(ImVec2(io.DisplaySize.x - 40, 8));
    theme::push_font_size(22.0f);
    if (ImGui::Button("❌"))
        s.close = true;
    theme::pop_font_size();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Закрыть");
    // Dragging the background moves the window.
    if (ImGui::IsMouseClicked(0) && ImGui::IsWindowHovered() && !ImGui::IsAnyItemHovered())
        s.dragging = true;
    if (!ImGui::IsMouseDown(0))
        s.dragging = false;
    ImGui::End();
}

} // namespace

int main() {
    const auto process_start = std::chrono::steady_clock::now();
    gb::Window window = gb::Window::create();
    if (auto icon = gb::builtin_icon())
        window.set_icon(*icon);
    window.centre_on_primary_monitor();

    gb::Painter painter(window.gl(), window.framebuffer_width(), window.framebuffer_height());
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    gb::InputState input =
        gb::make_input_state(window.framebuffer_width(), window.framebuffer_height(), window.content_scale());
    gb::ClipboardBridge clipboard;
    gb::configure_imgui_io(io, input, clipboard);
    theme::apply_theme(io, ImGui::GetStyle(), input.pixels_per_point);
    painter.set_font_atlas(*io.Fonts);

    gb::FramePacer pacer(gb::Window::primary_refresh_rate());
    PageState page;
    const auto loop_start = std::chrono::steady_clock::now();
    bool first = true;
    std::uint64_t last_picture = 0;
    while (!window.should_close()) {
        const auto frame_start = std::chrono::steady_clock::now();
        gb::translate_events(input, window.take_events(), [&] { return window.clipboard_text(); });
        input.time = std::chrono::duration<double>(frame_start - loop_start).count();
        bool more_input = gb::feed_imgui(input, io);
        ImGui::NewFrame();
        draw_page(page);
        ImGui::Render();
        const std::uint64_t picture = gb::draw_data_fingerprint(*ImGui::GetDrawData());
        const bool damaged = window.take_damage();
        if (first || damaged || picture != last_picture || painter.has_pending_textures()) {
            painter.clear(0, 0, 0, 0);
            painter.paint(input.pixels_per_point, *ImGui::GetDrawData());
            window.swap_buffers();
            last_picture = picture;
        }
        gb::flush_clipboard(clipboard, input,
                            [&](const std::string &t) { return window.set_clipboard_text(t); });
        if (first) {
            first = false;
            auto ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - process_start);
            std::fprintf(stderr, "velmora: first frame presented %.1f ms after main()\n", ms.count());
        }
        if (page.close)
            window.set_should_close();
        if (page.dragging)
            gb::drag_window(window, input, false);
        input.pointer_frozen = page.dragging;
        pacer.frame_drawn(frame_start);
        if (more_input)
            pacer.request_redraw();
        gb::request_imgui_redraws(pacer, io);
        gb::wait_for_next_frame(pacer, false, [&] { return window.has_events() || !input.pending.empty(); });
    }
    ImGui::DestroyContext();
    return 0;
}

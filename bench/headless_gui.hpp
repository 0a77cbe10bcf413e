#pragma once
// An ImGui context with the launcher's fonts and look and no window, for the benchmarks that draw
// pages: what a frame costs without painting it.
#include <memory>

#include <imgui.h>

#include "gui_backend/input.hpp"
#include "gui_backend/theme.hpp"

namespace velmora::bench {

struct HeadlessGui {
    HeadlessGui() {
        namespace gb = velmora::gui_backend;
        atlas.reset(gb::theme::build_font_atlas(1.0f).release());
        atlas->SetTexID(reinterpret_cast<ImTextureID>(1));
        ctx = ImGui::CreateContext(atlas.get());
        input = gb::make_input_state(888, 546, 1.0f);
        gb::configure_imgui_io(ImGui::GetIO(), input, clipboard);
        gb::theme::apply_visuals(ImGui::GetStyle());
        gb::theme::use_fonts(ImGui::GetIO(), 1.0f);
    }
    ~HeadlessGui() { ImGui::DestroyContext(ctx); }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    std::unique_ptr<ImFontAtlas> atlas;
    ImGuiContext* ctx = nullptr;
    velmora::gui_backend::InputState input;
    velmora::gui_backend::ClipboardBridge clipboard;
};

} // namespace velmora::bench

#pragma once
// Drives the settings page headless: an AppState as start-up builds it (empty documents), frames
// run the way the frame loop runs them, and widgets are found by their ImGui id path and clicked
// through the launcher's own input translation.
#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "appcore/audiomanager.hpp"
#include "appcore/channel.hpp"
#include "gui/app_state.hpp"
#include "gui/gui_fixture.hpp"
#include "gui/settings_page.hpp"

namespace velmora::test {

// The settings page draws no pictures; its sink only has to exist.
class NullTextures final : public gui_backend::TextureSink {
public:
    gui_backend::TextureId create_texture(std::size_t, std::size_t, std::span<const std::uint8_t>) override {
        return next_id_++;
    }
    gui_backend::TextureId create_premultiplied_texture(std::size_t, std::size_t,
                                                        std::vector<std::uint8_t>) override {
        return next_id_++;
    }
    void free_texture(gui_backend::TextureId) override {}

private:
    gui_backend::TextureId next_id_ = 100;
};

// A widget: the window it lives in (a name, or a prefix such as "central_panel/body_" for a
// child) and the labels of the ID stack down to it.
struct Widget {
    std::string_view window;
    std::vector<std::string_view> path;
};

inline constexpr std::string_view PAGE_WINDOW = "central_panel";
inline constexpr std::string_view BODY_WINDOW = "central_panel/body_";

class SettingsPageHarness {
public:
    SettingsPageHarness()
        : state(runtime, flows::UpdateSettings{}, make_channel<appcore::AudioCommand>().first), ctx{runtime,
                                                                                                    textures,
                                                                                                    gui.input,
                                                                                                    {}} {
        state.shell.settings_open = true;
    }

    // One frame as the loop runs it: the save flow reports, then a pending close request ends the page.
    void frame() {
        state.settings_save.poll(state.documents);
        if (state.shell.settings_close_requested) {
            state.shell.settings_close_requested = false;
            state.shell.settings_open = false;
        }
        state.shell.window_commands.clear();
        gui.frame([this] {
            if (state.shell.settings_open) gui::draw_settings_page(state, ctx);
        });
    }
    // Waits for the save task to report, then draws the frame that shows its outcome.
    void finish_save() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (state.settings_save.busy() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            state.settings_save.poll(state.documents);
        }
        ASSERT_FALSE(state.settings_save.busy()) << "the save task never reported";
        frame();
    }
    // Frames until every queued input event reached ImGui, then one more.
    void settle() {
        do frame();
        while (!gui.input.pending.empty());
    }

    static ImGuiWindow* window(std::string_view name) {
        for (ImGuiWindow* w : GImGui->Windows) {
            std::string_view n(w->Name);
            if (name.back() == '_' ? n.starts_with(name) : n == name) return w;
        }
        return nullptr;
    }

    static ImGuiID id_of(const ImGuiWindow* w, const std::vector<std::string_view>& path) {
        ImGuiID id = w->ID;
        for (std::string_view part : path) id = ImHashStr(part.data(), part.size(), id);
        return id;
    }

    // The widget's rectangle in points: it is made ImGui's navigation target, whose rectangle
    // ImGui records while drawing it. Nothing when the widget is not drawn.
    std::optional<ImRect> locate(const Widget& widget) {
        frame();
        ImGuiWindow* w = window(widget.window);
        if (!w) return std::nullopt;
        return locate(widget.window, id_of(w, widget.path));
    }
    // The same for an item known by its id (one whose id is not made from labels alone).
    std::optional<ImRect> locate(std::string_view window_name, ImGuiID id) {
        ImGuiWindow* w = window(window_name);
        if (!w) return std::nullopt;
        // A popup that just opened puts the focus on its first item in its first frame: ask twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            ImGui::SetFocusID(id, w);
            frame();
            if (GImGui->NavId == id && GImGui->NavIdIsAlive) break;
        }
        if (GImGui->NavId != id || !GImGui->NavIdIsAlive) return std::nullopt;
        // ImGui 1.86 keeps it relative to where the window's content starts (scrolling included).
        const ImRect rel = w->NavRectRel[ImGuiNavLayer_Main];
        const ImVec2 o = w->DC.CursorStartPos;
        return ImRect(rel.Min.x + o.x, rel.Min.y + o.y, rel.Max.x + o.x, rel.Max.y + o.y);
    }

    // Moves the pointer onto the widget and clicks it. False when it is not drawn or another
    // item covers it.
    bool click(const Widget& widget) {
        frame();
        ImGuiWindow* w = window(widget.window);
        return w && click(widget.window, id_of(w, widget.path));
    }
    bool click(std::string_view window_name, ImGuiID id) {
        auto rect = locate(window_name, id);
        if (!rect) return false;
        const ImVec2 c = rect->GetCenter();
        gui.events({cursor(c.x, c.y)});
        settle();
        if (GImGui->HoveredId != id) return false;
        gui.events(
            {button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS), button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE)});
        settle();
        return true;
    }

    void press_key(int glfw_key) {
        gui.events({key(glfw_key, GLFW_PRESS)});
        settle();
        gui.events({key(glfw_key, GLFW_RELEASE)});
        settle();
    }

    GuiFixture gui;
    TaskRuntime runtime;
    NullTextures textures;
    app::AppState state;
    app::FrameContext ctx;
};

} // namespace velmora::test

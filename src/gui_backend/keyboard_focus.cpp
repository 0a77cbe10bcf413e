#include "gui_backend/keyboard_focus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "gui_backend/input.hpp"

namespace velmora::gui_backend {

namespace {

// The move this file started and has not finished yet.
bool g_moving = false;

} // namespace

void begin_tab_focus() {
    ImGuiContext& g = *GImGui;
    g_moving = false;
    if (!g.NavWindow || g.IO.KeyCtrl || g.IO.KeyAlt) return;
    if (!ImGui::IsKeyPressed(static_cast<int>(Key::Tab), true)) return;
    const bool back = g.IO.KeyShift;
    // ImGui's own focus request (what SetKeyboardFocusHere uses) visits every control, text field
    // or not; ImGui applies the result at the start of the next frame.
    ImGui::NavMoveRequestSubmit(ImGuiDir_None, back ? ImGuiDir_Up : ImGuiDir_Down,
                                ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi,
                                ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    g.NavTabbingDir = back ? -1 : g.NavId == 0 ? 0 : +1;
    g.NavTabbingResultFirst.Clear();
    g.NavTabbingCounter = -1;
    g_moving = true;
}

void end_tab_focus() {
    ImGuiContext& g = *GImGui;
    if (!g_moving) return;
    g_moving = false;
    // Forward from a focus that was not drawn: no control followed it. Counting it as the last one
    // makes ImGui wrap round to the first.
    if (g.NavMoveSubmitted && g.NavTabbingDir == +1 && !g.NavIdIsAlive) g.NavTabbingCounter = 1;
}

} // namespace velmora::gui_backend

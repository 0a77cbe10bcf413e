#pragma once
// Page-private state of the settings page and its mods sub-pages.
namespace velmora::gui {

struct SettingsPageState {
    // The title strip is being dragged (read by the frame loop for the pointer freeze).
    bool dragging = false;
};

} // namespace velmora::gui

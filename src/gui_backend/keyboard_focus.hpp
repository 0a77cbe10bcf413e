#pragma once
// Tab and Shift+Tab move the keyboard focus to the next or previous control of the focused window,
// in the order the controls are drawn, and around. ImGui 1.86 itself tabs only between text fields
// (and starts editing them); here every control takes the focus, shown by ImGui's focus ring,
// and Enter or Space works it. A text field reached this way is still ready for typing.
namespace velmora::gui_backend {

// Before the window's items in a frame: starts the move when Tab was pressed.
void begin_tab_focus();
// After them: a focus that was not among them (nothing focused yet, or a control of another
// page) moves to the first control instead of nowhere.
void end_tab_focus();

} // namespace velmora::gui_backend

#pragma once
// Input between the window system and the GUI. Two steps, both on the main thread:
//  1. `translate_events` turns the raw GLFW events queued since the last poll into the launcher's
//     own input events (`InputEvent`) and appends them to `InputState::pending`;
//  2. `feed_imgui` at the start of a frame hands ImGui the next slice of those events.
// ImGui 1.86 reads levels (`io.MouseDown[]`, `io.KeysDown[]`), not events: a press and a release
// inside one frame (fast clicks, xdotool) would never be seen. `feed_imgui` therefore stops a
// frame's slice before an event that would undo a change already made in that frame; the rest
// waits for the next frame, so every press is held down for at least one frame.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

struct ImGuiIO;

namespace velmora::gui_backend {

// The launcher's keys. The names are the texts the client's configuration uses for its chat keys
// ("keySay", "keyChatMode"), so the settings page's key field can show and store them directly.
// Copy, Cut, Paste and Colon have names but no GLFW key produces them.
// clang-format off
enum class Key : std::uint8_t {
    ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
    Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
    Copy, Cut, Paste,
    Colon, Comma, Backslash, OpenBracket, CloseBracket, Backtick, Minus, Period, Plus, Equals, Semicolon,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
    Count
};
// clang-format on
inline constexpr int KEY_COUNT = static_cast<int>(Key::Count);

// "Down", "Left", "Right", "Up", "Escape", ..., "0"-"9", "A"-"Z", "F1"-"F20".
std::string_view key_name(Key key);
std::optional<Key> key_from_name(std::string_view name);
// GLFW_KEY_* -> Key; keypad keys share their main-keyboard twin where there is one. Unmapped
// keys (keypad enter, grave accent, modifiers, F21+) give nothing.
std::optional<Key> key_from_glfw(int glfw_key);

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false; // never set: not a Mac program
    bool command = false; // = ctrl
    bool operator==(const Modifiers&) const = default;
};

struct Vec2 {
    float x = 0;
    float y = 0;
    bool operator==(const Vec2&) const = default;
};

// A raw event as the GLFW callback delivered it.
struct WindowEvent {
    enum class Kind : std::uint8_t {
        CursorPos,
        CursorLeft,
        MouseButton,
        Scroll,
        Char,
        Key,
        WindowPos,
        Other
    };
    Kind kind = Kind::Other;
    double x = 0, y = 0;         // CursorPos, Scroll, WindowPos
    int code = 0;                // MouseButton: button; Key: GLFW key
    int scancode = 0;            // Key
    int action = 0;              // GLFW_PRESS / GLFW_RELEASE / GLFW_REPEAT
    int mods = 0;                // GLFW_MOD_* bits
    std::uint32_t codepoint = 0; // Char
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };

// The launcher's input events, in points.
struct InputEvent {
    enum class Kind : std::uint8_t {
        PointerMoved,  // pos
        PointerGone,   // the pointer left the window: nothing is under it
        PointerButton, // pos, button, pressed, modifiers
        Scroll,        // delta (points)
        Text,          // text (UTF-8)
        Key,           // key, pressed, repeat, modifiers
        Copy,
        Cut,
        // Not a user-visible event: the live state of the modifier keys, which ImGui needs for
        // Ctrl+click and wheel handling (the stored `modifiers` change only with mapped keys).
        HeldModifiers,
    };
    Kind kind = Kind::PointerMoved;
    Vec2 pos;
    Vec2 delta;
    PointerButton button = PointerButton::Primary;
    Key key = Key::Space;
    bool pressed = false;
    bool repeat = false;
    Modifiers modifiers;
    std::string text;
};

struct InputState {
    double time = 0;            // seconds since the frame loop began; set by the frame loop
    Vec2 screen_size;           // points: framebuffer size / pixels per point
    float pixels_per_point = 1; // the window's horizontal content scale
    Vec2 pointer;               // last translated cursor position, points
    Modifiers modifiers;        // from the last mapped key event
    Modifiers held;             // live modifier keys, for ImGui
    bool clipboard_enabled = true;
    bool pointer_frozen = false;          // set every frame while the window is being dragged
    std::vector<InputEvent> pending;      // translated, not yet given to ImGui
    std::vector<InputEvent> frame_events; // given to ImGui in the current frame (pages read them)
    Modifiers imgui_held;                 // `held` as far as ImGui has been given it
    double last_fed_time = -1;
};

InputState make_input_state(int framebuffer_width, int framebuffer_height, float content_scale);
// The window's geometry after a change (a move to a monitor of another scale): pixels per point
// and the screen size in points. The pointer keeps its place in points: during a drag it is the
// grab point, which stays where it was in the interface. True when the scale changed (the fonts
// must then be rasterised again for it).
bool set_display(InputState& state, int framebuffer_width, int framebuffer_height, float content_scale);

// Reads the system clipboard for Ctrl+V; nullopt when it cannot be read.
using ClipboardReader = std::function<std::optional<std::string>()>;

// Appends the translation of `events` (in order) to `state.pending`.
void translate_events(InputState& state, const std::vector<WindowEvent>& events,
                      const ClipboardReader& read_clipboard);

// Copied text of the GUI, applied to the system clipboard at the end of the frame.
struct ClipboardBridge {
    std::optional<std::string> copied; // set by ImGui's SetClipboardTextFn during the frame
    std::string paste_scratch;         // storage behind ImGui's GetClipboardTextFn
};

// One-time ImGui setup: no ini or log files in the player's folder, our key indices, keyboard
// navigation (the arrows move the focus; Tab is moved by the pages, see keyboard_focus.hpp), the
// clipboard bridge, display size and scale from `state`.
void configure_imgui_io(ImGuiIO& io, const InputState& state, ClipboardBridge& bridge);

// Start of a frame: moves the next slice of `state.pending` into `state.frame_events` and sets
// ImGui's io from it (time, pointer, buttons, wheel, keys, characters, modifiers). Enter
// activates the focused control as Space does. Returns true
// when events are left over for the next frame (the frame loop must draw again soon).
bool feed_imgui(InputState& state, ImGuiIO& io);

// End of a frame: hands the copied text, if any, to `write` (the system clipboard). A failure is
// reported on standard error as "Unable to set clipboard content." with the reason.
void flush_clipboard(ClipboardBridge& bridge, const InputState& state,
                     const std::function<Result<>(const std::string&)>& write);

// Keys currently held in ImGui's view, for the settings page's key field.
std::vector<Key> held_keys(const ImGuiIO& io);

} // namespace velmora::gui_backend

/*
 * Turns queued GLFW window events into launcher input events, then hands them to ImGui a frame at
 * a time. translate_events converts positions to points, tracks held modifiers, rewrites Ctrl+C
 * and Ctrl+X into copy and cut events and Ctrl+V into clipboard text, and appends everything to
 * InputState::pending. feed_imgui drains a prefix of pending into ImGuiIO, stopping where an event
 * would clash with one already applied, and records what it applied in frame_events. Text that
 * ImGui copies is parked in ClipboardBridge and written out later by flush_clipboard.
 */
#include "gui_backend/input.hpp"

#include <bitset>
#include <cfloat>
#include <cmath>
#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include "utils/text.hpp"

namespace velmora::gui_backend {

namespace {

// clang-format off
constexpr std::array<std::string_view, KEY_COUNT> KEY_NAMES = {
    "Down", "Left", "Right", "Up",
    "Escape", "Tab", "Backspace", "Enter", "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown",
    "Copy", "Cut", "Paste",
    "Colon", "Comma", "Backslash", "OpenBracket", "CloseBracket", "Backtick", "Minus", "Period", "Plus",
    "Equals", "Semicolon",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20",
};
// clang-format on

// One notch of the wheel scrolls this many points.
constexpr float SCROLL_POINTS_PER_NOTCH = 40.0f;

// Depends on Key listing A to Z, the digits and F1 to F20 consecutively, as GLFW's codes are. For
// example, GLFW_KEY_C minus GLFW_KEY_A is 2, so the result is Key::A + 2, which is Key::C.
Key offset(Key first, int n) {
    return static_cast<Key>(static_cast<int>(first) + n);
}

// command is a copy of ctrl; GLFW's super bit is never read.
Modifiers modifiers_from_glfw(int mods) {
    Modifiers m;
    m.shift = (mods & GLFW_MOD_SHIFT) != 0;
    m.ctrl = (mods & GLFW_MOD_CONTROL) != 0;
    m.alt = (mods & GLFW_MOD_ALT) != 0;
    m.command = m.ctrl;
    return m;
}

// The live state of the modifier keys after `e`. X11 reports the state from before the event in
// `mods`, so a modifier key's own press or release is applied explicitly.
Modifiers held_after(Modifiers held, const WindowEvent& e) {
    // Both press and repeat count as down.
    bool down = e.action != GLFW_RELEASE;
    if (e.kind == WindowEvent::Kind::Key) {
        switch (e.code) {
        case GLFW_KEY_LEFT_CONTROL:
        case GLFW_KEY_RIGHT_CONTROL:
            held.ctrl = held.command = down;
            return held;
        case GLFW_KEY_LEFT_SHIFT:
        case GLFW_KEY_RIGHT_SHIFT:
            held.shift = down;
            return held;
        case GLFW_KEY_LEFT_ALT:
        case GLFW_KEY_RIGHT_ALT:
            held.alt = down;
            return held;
        default:
            break;
        }
    }
    // For other keys and for mouse buttons the reported mods are used as they stand.
    return modifiers_from_glfw(e.mods);
}

void translate_key(InputState& state, const WindowEvent& e, const ClipboardReader& read_clipboard) {
    auto key = key_from_glfw(e.code);
    if (!key) return; // unmapped keys leave even the stored modifiers alone
    // These modifiers come from mods, the state before this event on X11, whereas held is kept
    // live by note_held.
    state.modifiers = modifiers_from_glfw(e.mods);
    InputEvent ev;
    ev.modifiers = state.modifiers;
    // Releases always pass through as plain Key events, including those of C, X and V. A key
    // pressed as Ctrl+C therefore still sees its release.
    if (e.action == GLFW_RELEASE) {
        ev.kind = InputEvent::Kind::Key;
        ev.key = *key;
        state.pending.push_back(std::move(ev));
        return;
    }
    // Only presses and repeats reach this point, so a held Ctrl+C queues a Copy event for each
    // repeat.
    if (state.modifiers.ctrl && (*key == Key::C || *key == Key::X)) {
        ev.kind = *key == Key::C ? InputEvent::Kind::Copy : InputEvent::Kind::Cut;
        state.pending.push_back(std::move(ev));
        return;
    }
    if (state.modifiers.ctrl && *key == Key::V) {
        ev.kind = InputEvent::Kind::Text;
        // When no reader is set or the read fails, an empty Text event is still queued; ImGui then
        // receives no characters from it.
        ev.text = read_clipboard ? read_clipboard().value_or(std::string()) : std::string();
        state.pending.push_back(std::move(ev));
        return;
    }
    ev.kind = InputEvent::Kind::Key;
    ev.key = *key;
    ev.pressed = true;
    ev.repeat = e.action == GLFW_REPEAT;
    state.pending.push_back(std::move(ev));
}

// Queues a HeldModifiers event only when the live modifier set actually changes, so repeats of a
// held Shift add nothing.
void note_held(InputState& state, const WindowEvent& e) {
    Modifiers now = held_after(state.held, e);
    if (now == state.held) return;
    state.held = now;
    InputEvent ev;
    ev.kind = InputEvent::Kind::HeldModifiers;
    ev.modifiers = now;
    state.pending.push_back(std::move(ev));
}

} // namespace

// Values outside the table give an empty view.
std::string_view key_name(Key key) {
    auto i = static_cast<std::size_t>(key);
    return i < KEY_NAMES.size() ? KEY_NAMES[i] : std::string_view();
}

// A linear, case-sensitive search: "A" gives Key::A, while "a" gives nothing.
std::optional<Key> key_from_name(std::string_view name) {
    for (std::size_t i = 0; i < KEY_NAMES.size(); ++i) {
        if (KEY_NAMES[i] == name) return static_cast<Key>(i);
    }
    return std::nullopt;
}

// Keypad digits map to the same keys as the main row. Keypad decimal, subtract, equal, divide and
// add fold into Comma, Minus, Equals, Backslash and Plus.
std::optional<Key> key_from_glfw(int k) {
    if (k >= GLFW_KEY_A && k <= GLFW_KEY_Z) return offset(Key::A, k - GLFW_KEY_A);
    if (k >= GLFW_KEY_0 && k <= GLFW_KEY_9) return offset(Key::Num0, k - GLFW_KEY_0);
    if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) return offset(Key::Num0, k - GLFW_KEY_KP_0);
    if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F20) return offset(Key::F1, k - GLFW_KEY_F1);
    switch (k) {
    case GLFW_KEY_SPACE:
        return Key::Space;
    case GLFW_KEY_APOSTROPHE:
        return Key::Backtick;
    case GLFW_KEY_COMMA:
    case GLFW_KEY_KP_DECIMAL:
        return Key::Comma;
    case GLFW_KEY_MINUS:
    case GLFW_KEY_KP_SUBTRACT:
        return Key::Minus;
    case GLFW_KEY_PERIOD:
        return Key::Period;
    case GLFW_KEY_SEMICOLON:
        return Key::Semicolon;
    case GLFW_KEY_EQUAL:
    case GLFW_KEY_KP_EQUAL:
        return Key::Equals;
    case GLFW_KEY_LEFT_BRACKET:
        return Key::OpenBracket;
    case GLFW_KEY_BACKSLASH:
    case GLFW_KEY_KP_DIVIDE:
        return Key::Backslash;
    case GLFW_KEY_RIGHT_BRACKET:
        return Key::CloseBracket;
    case GLFW_KEY_ESCAPE:
        return Key::Escape;
    case GLFW_KEY_ENTER:
        return Key::Enter;
    case GLFW_KEY_TAB:
        return Key::Tab;
    case GLFW_KEY_BACKSPACE:
        return Key::Backspace;
    case GLFW_KEY_INSERT:
        return Key::Insert;
    case GLFW_KEY_DELETE:
        return Key::Delete;
    case GLFW_KEY_RIGHT:
        return Key::ArrowRight;
    case GLFW_KEY_LEFT:
        return Key::ArrowLeft;
    case GLFW_KEY_DOWN:
        return Key::ArrowDown;
    case GLFW_KEY_UP:
        return Key::ArrowUp;
    case GLFW_KEY_PAGE_UP:
        return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN:
        return Key::PageDown;
    case GLFW_KEY_HOME:
        return Key::Home;
    case GLFW_KEY_END:
        return Key::End;
    case GLFW_KEY_KP_ADD:
        return Key::Plus;
    default:
        return std::nullopt;
    }
}

// Starts from a default-constructed state; the "rescaled" result of set_display is dropped here.
InputState make_input_state(int framebuffer_width, int framebuffer_height, float content_scale) {
    InputState s;
    set_display(s, framebuffer_width, framebuffer_height, content_scale);
    return s;
}

// A non-finite or non-positive scale falls back to 1. For example, a 2560x1440 framebuffer at
// scale 2 gives a 1280x720-point screen. Returns true only when the scale differs from the stored
// one.
bool set_display(InputState& state, int framebuffer_width, int framebuffer_height, float content_scale) {
    const float scale = std::isfinite(content_scale) && content_scale > 0 ? content_scale : 1.0f;
    const bool rescaled = scale != state.pixels_per_point;
    state.pixels_per_point = scale;
    state.screen_size = {static_cast<float>(framebuffer_width) / scale,
                         static_cast<float>(framebuffer_height) / scale};
    return rescaled;
}

void translate_events(InputState& state, const std::vector<WindowEvent>& events,
                      const ClipboardReader& read_clipboard) {
    // Events are only appended to pending here; feed_imgui later decides which frame each one
    // reaches.
    for (const WindowEvent& e : events) {
        switch (e.kind) {
        case WindowEvent::Kind::CursorPos: {
            // While frozen, motion is neither stored nor queued, so the pointer stays at its last
            // position.
            if (state.pointer_frozen) break;
            state.pointer = {static_cast<float>(e.x / state.pixels_per_point),
                             static_cast<float>(e.y / state.pixels_per_point)};
            InputEvent ev;
            ev.kind = InputEvent::Kind::PointerMoved;
            ev.pos = state.pointer;
            state.pending.push_back(std::move(ev));
            break;
        }
        case WindowEvent::Kind::CursorLeft: {
            // During a window drag the pointer is held at the grab point, wherever the cursor is.
            if (state.pointer_frozen) break;
            InputEvent ev;
            ev.kind = InputEvent::Kind::PointerGone;
            state.pending.push_back(std::move(ev));
            break;
        }
        case WindowEvent::Kind::MouseButton: {
            // Buttons 6 to 8 have no GUI counterpart and are ignored.
            if (e.code < 0 || e.code > 4 || e.action == GLFW_REPEAT) break;
            // A button's own mods can change the held set, so any HeldModifiers event is queued
            // ahead of the button event.
            note_held(state, e);
            InputEvent ev;
            ev.kind = InputEvent::Kind::PointerButton;
            ev.button = static_cast<PointerButton>(e.code);
            ev.pressed = e.action == GLFW_PRESS;
            ev.pos = state.pointer;
            // These are the modifiers stored by the last mapped key event, not this button's mods.
            ev.modifiers = state.modifiers;
            state.pending.push_back(std::move(ev));
            break;
        }
        case WindowEvent::Kind::Scroll: {
            InputEvent ev;
            ev.kind = InputEvent::Kind::Scroll;
            // Each wheel notch of 1.0 becomes 40 points. Fractional touchpad offsets scale the
            // same way.
            ev.delta = {static_cast<float>(e.x) * SCROLL_POINTS_PER_NOTCH,
                        static_cast<float>(e.y) * SCROLL_POINTS_PER_NOTCH};
            state.pending.push_back(std::move(ev));
            break;
        }
        case WindowEvent::Kind::Char: {
            InputEvent ev;
            ev.kind = InputEvent::Kind::Text;
            ev.text = utils::text::utf8_of(e.codepoint);
            // A code point that utf8_of turns into empty text queues nothing.
            if (!ev.text.empty()) state.pending.push_back(std::move(ev));
            break;
        }
        case WindowEvent::Kind::Key:
            // note_held runs first, so the HeldModifiers change lands in pending before the key
            // event that caused it.
            note_held(state, e);
            translate_key(state, e, read_clipboard);
            break;
        case WindowEvent::Kind::WindowPos:
        case WindowEvent::Kind::Other:
            break;
        }
    }
}

namespace {

// Copy and Cut reach ImGui as presses of C and X, at the same indices a Key event for those
// letters uses.
int imgui_key_index(const InputEvent& ev) {
    switch (ev.kind) {
    case InputEvent::Kind::Copy:
        return static_cast<int>(Key::C);
    case InputEvent::Kind::Cut:
        return static_cast<int>(Key::X);
    default:
        return static_cast<int>(ev.key);
    }
}

// ImGui's wheel unit scrolls by 5 lines of the current font (ImGui 1.86, NewFrame); we scroll by
// points, so one point of our delta is 1 / (5 * font size) of ImGui's unit.
float wheel_units_per_point(const ImGuiIO& io) {
    // Falls back to 13 when no font exists. For example, a 16-point font at global scale 1 gives a
    // step of 80, so one 40-point notch becomes 0.5 wheel units. A step that truncates to 0 falls
    // back to 1/65.
    float font = 13.0f;
    if (io.FontDefault) {
        font = io.FontDefault->FontSize;
    } else if (io.Fonts && !io.Fonts->Fonts.empty()) {
        font = io.Fonts->Fonts[0]->FontSize;
    }
    float step = static_cast<float>(static_cast<int>(5.0f * font * io.FontGlobalScale));
    return step > 0 ? 1.0f / step : 1.0f / 65.0f;
}

const char* imgui_get_clipboard(void* user) {
    // Ctrl+V reaches ImGui as text, never as a key, so ImGui's own paste path only runs for
    // Shift+Insert, which the launcher does not treat as paste.
    auto* bridge = static_cast<ClipboardBridge*>(user);
    // The bridge's scratch string is emptied and returned, so the pointer stays valid after the
    // call.
    bridge->paste_scratch.clear();
    return bridge->paste_scratch.c_str();
}

void imgui_set_clipboard(void* user, const char* text) {
    // A null text is stored as empty, which flush_clipboard then discards.
    static_cast<ClipboardBridge*>(user)->copied = text ? text : "";
}

} // namespace

// Run once at setup; feed_imgui refreshes the display size and scale every frame.
void configure_imgui_io(ImGuiIO& io, const InputState& state, ClipboardBridge& bridge) {
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.BackendPlatformName = "velmora_glfw";
    io.BackendRendererName = "velmora_painter";
    // The painter honours ImDrawCmd::VtxOffset, so ImGui may split large lists instead of
    // overflowing the 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // A steady text cursor: a blinking one would need frames while the launcher is otherwise idle.
    io.ConfigInputTextCursorBlink = false;
    io.DisplaySize = ImVec2(state.screen_size.x, state.screen_size.y);
    io.DisplayFramebufferScale = ImVec2(state.pixels_per_point, state.pixels_per_point);
    io.ClipboardUserData = &bridge;
    io.GetClipboardTextFn = imgui_get_clipboard;
    io.SetClipboardTextFn = imgui_set_clipboard;
    // KeyMap points ImGui's named keys at Key values, which are also the indices feed_imgui writes
    // in io.KeysDown. An entry of -1 leaves that ImGui key unmapped.
    auto k = [](Key key) { return static_cast<int>(key); };
    // Tab is not given to ImGui as its Tab: ImGui 1.86 would tab between text fields only, and
    // Ctrl+Tab would show its window switcher. The pages move the focus themselves
    // (keyboard_focus.hpp); the key itself still reaches the io and the key field.
    io.KeyMap[ImGuiKey_Tab] = -1;
    io.KeyMap[ImGuiKey_LeftArrow] = k(Key::ArrowLeft);
    io.KeyMap[ImGuiKey_RightArrow] = k(Key::ArrowRight);
    io.KeyMap[ImGuiKey_UpArrow] = k(Key::ArrowUp);
    io.KeyMap[ImGuiKey_DownArrow] = k(Key::ArrowDown);
    io.KeyMap[ImGuiKey_PageUp] = k(Key::PageUp);
    io.KeyMap[ImGuiKey_PageDown] = k(Key::PageDown);
    io.KeyMap[ImGuiKey_Home] = k(Key::Home);
    io.KeyMap[ImGuiKey_End] = k(Key::End);
    io.KeyMap[ImGuiKey_Insert] = k(Key::Insert);
    io.KeyMap[ImGuiKey_Delete] = k(Key::Delete);
    io.KeyMap[ImGuiKey_Backspace] = k(Key::Backspace);
    io.KeyMap[ImGuiKey_Space] = k(Key::Space);
    io.KeyMap[ImGuiKey_Enter] = k(Key::Enter);
    io.KeyMap[ImGuiKey_Escape] = k(Key::Escape);
    io.KeyMap[ImGuiKey_KeyPadEnter] = -1; // keypad enter is not a launcher key
    io.KeyMap[ImGuiKey_A] = k(Key::A);
    io.KeyMap[ImGuiKey_C] = k(Key::C);
    io.KeyMap[ImGuiKey_V] = k(Key::V);
    io.KeyMap[ImGuiKey_X] = k(Key::X);
    io.KeyMap[ImGuiKey_Y] = k(Key::Y);
    io.KeyMap[ImGuiKey_Z] = k(Key::Z);
}

bool feed_imgui(InputState& state, ImGuiIO& io) {
    // The first feed assumes 1/60 s, and each later feed uses the time since the previous one. The
    // delta is floored at 1e-6, so two feeds with the same time still give a positive delta.
    double dt = state.last_fed_time < 0 ? 1.0 / 60.0 : state.time - state.last_fed_time;
    io.DeltaTime = static_cast<float>(dt > 1e-6 ? dt : 1e-6);
    state.last_fed_time = state.time;
    io.DisplaySize = ImVec2(state.screen_size.x, state.screen_size.y);
    io.DisplayFramebufferScale = ImVec2(state.pixels_per_point, state.pixels_per_point);

    state.frame_events.clear();
    // Modifiers start from what the last applied HeldModifiers event left, and may change during
    // the loop below.
    io.KeyCtrl = state.imgui_held.ctrl;
    io.KeyShift = state.imgui_held.shift;
    io.KeyAlt = state.imgui_held.alt;
    io.KeySuper = false;
    bool moved = false, wheeled = false, text = false, mods_changed = false, any_key = false;
    unsigned buttons_changed = 0;
    std::bitset<KEY_COUNT> keys_changed;
    const float wheel_unit = wheel_units_per_point(io);

    // Applies events in order until one cannot share this frame with those already applied.
    // Examples are a move after a button, key, scroll or text event, a second change to the same
    // button or key, and text after a move, key or modifier change. That event and everything
    // after it wait in pending for the next frame.
    std::size_t used = 0;
    for (; used < state.pending.size(); ++used) {
        const InputEvent& ev = state.pending[used];
        bool stop = false;
        switch (ev.kind) {
        case InputEvent::Kind::PointerMoved:
            if ((stop = buttons_changed || wheeled || any_key || text)) break;
            io.MousePos = ImVec2(ev.pos.x, ev.pos.y);
            moved = true;
            break;
        case InputEvent::Kind::PointerGone:
            // ImGui's "no pointer": nothing is hovered, so tooltips close.
            if ((stop = buttons_changed || wheeled || any_key || text)) break;
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
            moved = true;
            break;
        case InputEvent::Kind::PointerButton: {
            // A press and release of the same button are split over two frames, so ImGui sees the
            // button down for at least one frame.
            unsigned bit = 1u << static_cast<unsigned>(ev.button);
            if ((stop = (buttons_changed & bit) || wheeled)) break;
            // The position is set together with the button, so the press is placed at the point
            // where it happened.
            io.MousePos = ImVec2(ev.pos.x, ev.pos.y);
            io.MouseDown[static_cast<int>(ev.button)] = ev.pressed;
            buttons_changed |= bit;
            break;
        }
        case InputEvent::Kind::Scroll:
            if ((stop = buttons_changed != 0)) break;
            // Several scroll events that fit into one frame add up.
            io.MouseWheelH += ev.delta.x * wheel_unit;
            io.MouseWheel += ev.delta.y * wheel_unit;
            wheeled = true;
            break;
        case InputEvent::Kind::Text:
            if ((stop = any_key || buttons_changed || moved || wheeled || mods_changed)) break;
            io.AddInputCharactersUTF8(ev.text.c_str());
            text = true;
            break;
        case InputEvent::Kind::Key:
        case InputEvent::Kind::Copy:
        case InputEvent::Kind::Cut: {
            int k = imgui_key_index(ev);
            if ((stop = keys_changed.test(k) || text || buttons_changed)) break;
            // Copy and Cut count as presses; the later release of C or X clears the key again.
            bool down = ev.kind == InputEvent::Kind::Key ? ev.pressed : true;
            io.KeysDown[k] = down;
            keys_changed.set(k);
            any_key = true;
            break;
        }
        case InputEvent::Kind::HeldModifiers:
            if ((stop = buttons_changed || text)) break;
            // Only this path updates imgui_held, which seeds io's modifiers at the start of the
            // next feed.
            state.imgui_held = ev.modifiers;
            io.KeyCtrl = ev.modifiers.ctrl;
            io.KeyShift = ev.modifiers.shift;
            io.KeyAlt = ev.modifiers.alt;
            io.KeySuper = false;
            mods_changed = true;
            break;
        }
        if (stop) break;
        // frame_events keeps every applied event except modifier changes.
        if (ev.kind != InputEvent::Kind::HeldModifiers) state.frame_events.push_back(ev);
    }
    // Only the applied prefix is removed, so unapplied events keep their order.
    state.pending.erase(state.pending.begin(), state.pending.begin() + static_cast<std::ptrdiff_t>(used));

    // ImGui drops typed characters while Ctrl is down (Ctrl+letter shortcuts), but our text
    // events under Ctrl are pastes; a text slice holds no key events, so lifting Ctrl for this
    // one frame changes nothing else. The next frame restores it from the applied held state.
    if (text) io.KeyCtrl = false;
    // ImGui 1.86 maps only Space to "activate"; Enter merely starts text input. Players press
    // Enter on a focused button or box as well. (ImGui clears its nav inputs after every frame.)
    if (io.KeysDown[static_cast<int>(Key::Enter)]) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    // True when events remain for another frame.
    return !state.pending.empty();
}

// Takes the parked text on every call, whether or not it is written, so each ImGui copy is written
// at most once. Empty text, a disabled clipboard or a missing writer drops it. A failed write is
// only reported on stderr.
void flush_clipboard(ClipboardBridge& bridge, const InputState& state,
                     const std::function<Result<>(const std::string&)>& write) {
    if (!bridge.copied) return;
    std::string text = std::move(*bridge.copied);
    bridge.copied.reset();
    if (text.empty() || !state.clipboard_enabled || !write) return;
    if (auto r = write(text); !r) {
        std::fprintf(stderr, "Unable to set clipboard content. %s\n", r.error().detail.c_str());
    }
}

// Scans the first KEY_COUNT entries of KeysDown, whose indices match the Key values.
std::vector<Key> held_keys(const ImGuiIO& io) {
    std::vector<Key> keys;
    for (int k = 0; k < KEY_COUNT; ++k) {
        if (io.KeysDown[k]) keys.push_back(static_cast<Key>(k));
    }
    return keys;
}

} // namespace velmora::gui_backend

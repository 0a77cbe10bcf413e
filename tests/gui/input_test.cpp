/*
 * Tests the launcher's input path from raw GLFW events to ImGui: the key table and key names,
 * translate_events turning keys, shortcuts, pointer and wheel events into InputEvents at the
 * window's scale, and feed_imgui driving real widgets through GuiFixture. It also checks the
 * helpers that share that scale: drag_target while the window is dragged, window_placement on
 * several monitor layouts, and set_display when the window reaches a monitor of another scale.
 * Pointer positions are in points, pixels divided by pixels_per_point.
 */
#include "gui_backend/input.hpp"

#include <gtest/gtest.h>

#include "gui/gui_fixture.hpp"
#include "gui_backend/window.hpp"

using namespace velmora::gui_backend;
using namespace velmora::test;

namespace {

// Drops HeldModifiers entries, which translation records in pending beside the events under test,
// so the tests can count the rest.
std::vector<InputEvent> visible(const InputState& s) {
    std::vector<InputEvent> out;
    for (const auto& e : s.pending) {
        if (e.kind != InputEvent::Kind::HeldModifiers) out.push_back(e);
    }
    return out;
}

// Rows with nullopt are GLFW keys with no launcher Key, which key_from_glfw reports as absent.
TEST(KeyTable, GlfwKeysMapAsTheLauncherExpects) {
    struct Case {
        int glfw;
        std::optional<Key> key;
    } cases[] = {
        {GLFW_KEY_SPACE, Key::Space},
        {GLFW_KEY_APOSTROPHE, Key::Backtick},
        {GLFW_KEY_KP_DECIMAL, Key::Comma},
        {GLFW_KEY_KP_SUBTRACT, Key::Minus},
        {GLFW_KEY_KP_7, Key::Num7},
        {GLFW_KEY_0, Key::Num0},
        {GLFW_KEY_KP_EQUAL, Key::Equals},
        {GLFW_KEY_KP_DIVIDE, Key::Backslash},
        {GLFW_KEY_KP_ADD, Key::Plus},
        {GLFW_KEY_Y, Key::Y},
        {GLFW_KEY_F20, Key::F20},
        {GLFW_KEY_PAGE_DOWN, Key::PageDown},
        {GLFW_KEY_DOWN, Key::ArrowDown},
        {GLFW_KEY_KP_ENTER, std::nullopt},
        {GLFW_KEY_KP_MULTIPLY, std::nullopt},
        {GLFW_KEY_GRAVE_ACCENT, std::nullopt},
        {GLFW_KEY_F21, std::nullopt},
        {GLFW_KEY_LEFT_CONTROL, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(key_from_glfw(c.glfw), c.key) << c.glfw;
}

TEST(KeyTable, NamesAreTheClientsKeyNames) {
    EXPECT_EQ(key_name(Key::ArrowDown), "Down");
    EXPECT_EQ(key_name(Key::Num5), "5");
    EXPECT_EQ(key_name(Key::F2), "F2");
    EXPECT_EQ(key_name(Key::Y), "Y");
    // Every Key from 0 to KEY_COUNT - 1 must come back from its own name, so no two keys share a
    // name.
    for (int k = 0; k < KEY_COUNT; ++k) {
        EXPECT_EQ(key_from_name(key_name(static_cast<Key>(k))), static_cast<Key>(k));
    }
    EXPECT_EQ(KEY_COUNT, 85);
    // Names are matched exactly: an unknown key and a lower-case spelling are both refused.
    EXPECT_EQ(key_from_name("F21"), std::nullopt);
    EXPECT_EQ(key_from_name("down"), std::nullopt);
}

TEST(Translation, CtrlShortcutsBecomeCopyCutAndPastedText) {
    InputState s = make_input_state(888, 546, 1.0f);
    auto clip = [] { return std::optional<std::string>("вставка"); };
    // Ctrl+C and its repeat each give Copy, Ctrl+X gives Cut, Ctrl+V gives Text from the clipboard
    // callback, and the V release passes through as a plain Key event.
    translate_events(
        s,
        {key(GLFW_KEY_C, GLFW_PRESS, GLFW_MOD_CONTROL), key(GLFW_KEY_C, GLFW_REPEAT, GLFW_MOD_CONTROL),
         key(GLFW_KEY_X, GLFW_PRESS, GLFW_MOD_CONTROL), key(GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL),
         key(GLFW_KEY_V, GLFW_RELEASE, GLFW_MOD_CONTROL)},
        clip);
    auto ev = visible(s);
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].kind, InputEvent::Kind::Copy);
    EXPECT_EQ(ev[1].kind, InputEvent::Kind::Copy);
    EXPECT_EQ(ev[2].kind, InputEvent::Kind::Cut);
    EXPECT_EQ(ev[3].kind, InputEvent::Kind::Text);
    EXPECT_EQ(ev[3].text, "вставка");
    EXPECT_EQ(ev[4].kind, InputEvent::Kind::Key);
    EXPECT_FALSE(ev[4].pressed);
    EXPECT_TRUE(ev[4].modifiers.ctrl && ev[4].modifiers.command);

    InputState t = make_input_state(888, 546, 1.0f);
    // An empty clipboard still yields one Text event, with empty text.
    translate_events(t, {key(GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL)},
                     [] { return std::optional<std::string>(); });
    ASSERT_EQ(visible(t).size(), 1u);
    EXPECT_EQ(visible(t)[0].text, "");
}

TEST(Translation, ModifierKeysAloneLeaveStoredModifiersAlone) {
    InputState s = make_input_state(888, 546, 1.0f);
    // Shift+A updates the stored modifiers; the Ctrl key pressed and released alone gives no
    // visible event and leaves them unchanged.
    translate_events(s,
                     {key(GLFW_KEY_A, GLFW_PRESS, GLFW_MOD_SHIFT), key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS),
                      key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, GLFW_MOD_CONTROL)},
                     nullptr);
    auto ev = visible(s);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_TRUE(ev[0].repeat == false && ev[0].pressed && ev[0].key == Key::A);
    EXPECT_TRUE(s.modifiers.shift);
    EXPECT_FALSE(s.modifiers.ctrl);
    EXPECT_FALSE(s.held.ctrl); // the live state followed the Ctrl key down and up
}

TEST(Translation, PointerScaleButtonsScrollAndFreeze) {
    // At 1.5 pixels per point the 1332-pixel window is 888 points wide, and cursor (150, 75)
    // pixels becomes (100, 50) points.
    InputState s = make_input_state(1332, 819, 1.5f);
    EXPECT_FLOAT_EQ(s.screen_size.x, 888.0f);
    translate_events(s,
                     {cursor(150, 75), button(3, GLFW_PRESS), button(4, GLFW_RELEASE), button(5, GLFW_PRESS),
                      button(0, GLFW_REPEAT), scroll(0, -1)},
                     nullptr);
    auto ev = visible(s);
    // Six raw events give four: the position, Extra1, Extra2 and the wheel.
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].pos, (Vec2{100, 50}));
    EXPECT_EQ(ev[1].button, PointerButton::Extra1);
    EXPECT_EQ(ev[1].pos, (Vec2{100, 50}));
    EXPECT_EQ(ev[2].button, PointerButton::Extra2);
    EXPECT_EQ(ev[3].delta, (Vec2{0, -40}));

    s.pending.clear();
    // With the pointer frozen, cursor moves are dropped and the press is placed at the last
    // position.
    s.pointer_frozen = true;
    translate_events(s, {cursor(300, 300), button(0, GLFW_PRESS)}, nullptr);
    ev = visible(s);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].pos, (Vec2{100, 50})); // the drag keeps the grab point
}

TEST(ImGuiFeed, PressAndReleaseInOneFrameStillClick) {
    GuiFixture gui;
    ImVec2 centre;
    int clicks = 0;
    auto page = [&] {
        if (ImGui::Button("Играть")) ++clicks;
        centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                        (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    };
    gui.frame(page);
    // Two full clicks in one poll; within six frames both must register and the queue must drain.
    gui.events({cursor(centre.x, centre.y), button(0, GLFW_PRESS), button(0, GLFW_RELEASE),
                button(0, GLFW_PRESS), button(0, GLFW_RELEASE)});
    for (int i = 0; i < 6; ++i) gui.frame(page);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(gui.input.pending.empty());
}

TEST(ImGuiFeed, TypingPastingAndCopyingInATextField) {
    GuiFixture gui;
    char text[64] = "";
    ImVec2 field;
    auto page = [&] {
        ImGui::InputText("##field", text, sizeof(text));
        field = ImGui::GetItemRectMin();
    };
    gui.frame(page);
    gui.events({cursor(field.x + 5, field.y + 5), button(0, GLFW_PRESS), button(0, GLFW_RELEASE)});
    // Each letter arrives as a key press, its Char event and a release; the text comes from the
    // Char events.
    for (const char32_t cp : std::u32string(U"Жёлтый")) {
        gui.events({key(GLFW_KEY_A, GLFW_PRESS), chr(cp), key(GLFW_KEY_A, GLFW_RELEASE)});
    }
    for (int i = 0; i < 30; ++i) gui.frame(page);
    EXPECT_STREQ(text, "Жёлтый");

    // Ctrl stays held for the paste; the pasted text still lands.
    gui.system_clipboard = " дом";
    // Left Ctrl goes down on its own first; the paste inserts the clipboard text at the caret
    // after the typed word.
    gui.events({key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS), key(GLFW_KEY_V, GLFW_PRESS, GLFW_MOD_CONTROL),
                key(GLFW_KEY_V, GLFW_RELEASE, GLFW_MOD_CONTROL)});
    for (int i = 0; i < 6; ++i) gui.frame(page);
    EXPECT_STREQ(text, "Жёлтый дом");

    // Ctrl+A selects all and Ctrl+C copies it into the fixture's clipboard bridge before Ctrl is
    // released.
    gui.events(
        {key(GLFW_KEY_A, GLFW_PRESS, GLFW_MOD_CONTROL), key(GLFW_KEY_A, GLFW_RELEASE, GLFW_MOD_CONTROL),
         key(GLFW_KEY_C, GLFW_PRESS, GLFW_MOD_CONTROL), key(GLFW_KEY_C, GLFW_RELEASE, GLFW_MOD_CONTROL),
         key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE, GLFW_MOD_CONTROL)});
    for (int i = 0; i < 8; ++i) gui.frame(page);
    std::string written;
    // flush_clipboard hands the copied text to the writer, and after a successful write the copied
    // flag is cleared.
    flush_clipboard(gui.clipboard, gui.input, [&](const std::string& t) -> velmora::Result<> {
        written = t;
        return {};
    });
    EXPECT_EQ(written, "Жёлтый дом");
    EXPECT_FALSE(gui.clipboard.copied);
}

TEST(ImGuiFeed, FrameEventsShowTheWheelToPagesAndKeysAreHeld) {
    GuiFixture gui;
    // The wheel event is kept in frame_events for pages to read, at 40 points per notch.
    gui.events({cursor(10, 10), scroll(0, 1), key(GLFW_KEY_F2, GLFW_PRESS)});
    gui.frame([] {});
    bool wheel = false;
    for (const auto& e : gui.input.frame_events)
        wheel |= e.kind == InputEvent::Kind::Scroll && e.delta.y == 40;
    EXPECT_TRUE(wheel);
    gui.frame([] {});
    EXPECT_EQ(held_keys(ImGui::GetIO()), std::vector<Key>{Key::F2});
    // Both file names are null, so ImGui writes no settings or log file.
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    EXPECT_EQ(ImGui::GetIO().LogFilename, nullptr);
}

} // namespace

namespace {

// drag_target gives window position plus cursor pixels minus the grab point times the scale,
// rounded: 196 + 130.9 - 100.7 = 226.2 gives 226, and 239 + 41.5 - 50.2 = 230.3 gives 230.
TEST(WindowDrag, TargetKeepsTheGrabPointUnderTheCursor) {
    // Window at (196, 239), grabbed at (100.7, 50.2) points, cursor now at (130.9, 41.5) pixels.
    EXPECT_EQ(drag_target({196, 239}, {130.9, 41.5}, Vec2{100.7f, 50.2f}, 1.0f), std::make_pair(226, 230));
    // The same grab point at 150 %: (151.05, 75.3) pixels.
    EXPECT_EQ(drag_target({196, 239}, {181.05, 66.6}, Vec2{100.7f, 50.2f}, 1.5f), std::make_pair(226, 230));
    // -5 - 0.6 = -5.6 becomes -6 and -5 + 3.9 = -1.1 becomes -1, so the result is rounded to
    // nearest, neither toward zero nor down.
    EXPECT_EQ(drag_target({-5, -5}, {-0.6, 3.9}, Vec2{0, 0}, 1.0f), std::make_pair(-6, -1));  // rounded
    // 2147483000 + 1e12 is beyond int, so the result is clamped to its largest value.
    EXPECT_EQ(drag_target({2147483000.0, 0}, {1e12, 0}, Vec2{0, 0}, 2.0f).first, 2147483647); // saturated
}

// A drag as the frame loop runs it: the press is translated at the window's scale (the pointer then
// stays frozen), and every frame moves the window by the cursor's offset from the grab point, read
// in window coordinates of the window's current position.
TEST(WindowDrag, TheWindowFollowsTheMouseExactlyAtEveryScale) {
    struct Move {
        int dx, dy;
    };
    const std::vector<Move> moves = {{1, 0}, {0, 1},   {-3, 7},    {40, -25},
                                     {0, 0}, {-1, -1}, {333, 211}, {0, 0}};
    for (float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f}) {
        for (auto [grab_x, grab_y] : {std::pair{301, 151}, {7, 5}, {881, 539}, {555, 340}}) {
            InputState input = make_input_state(888, 546, scale);
            // The press records the grab point in points, pixels divided by the scale.
            translate_events(input, {cursor(grab_x, grab_y), button(0, GLFW_PRESS)}, nullptr);
            input.pointer_frozen = true;
            const int start_x = -40, start_y = 713; // a second monitor left of the first
            Window::Point window{start_x, start_y};
            int screen_x = start_x + grab_x, screen_y = start_y + grab_y;
            for (const Move& m : moves) {
                screen_x += m.dx;
                screen_y += m.dy;
                // The cursor is read relative to where the previous move put the window, as the
                // window would report it.
                const Window::Point cursor_in_window{screen_x - window.x, screen_y - window.y};
                translate_events(input, {cursor(cursor_in_window.x, cursor_in_window.y)}, nullptr);
                auto [x, y] = drag_target(window, cursor_in_window, input.pointer, input.pixels_per_point);
                window = {static_cast<double>(x), static_cast<double>(y)};
                // After every move the window sits exactly at the screen cursor minus the grab
                // pixels, so no rounding error builds up over moves.
                ASSERT_EQ(x, screen_x - grab_x) << "scale " << scale << " grab " << grab_x;
                ASSERT_EQ(y, screen_y - grab_y) << "scale " << scale << " grab " << grab_y;
            }
        }
    }
}

// Laptops at 125-200 % with a taskbar, a second monitor left of and above the first, and a screen
// too small for the scaled window.
TEST(WindowPlacement, ScaledSizeCentredInsideTheWorkArea) {
    // The window is 888 x 546 points times the scale, centred with halves rounded down: at 1.25 it
    // is 1110 x 683 (682.5 becomes 683), at x = (1920 - 1110) / 2 = 405 and y = 178.5, giving 178.
    struct Case {
        float scale;
        PixelRect work_area;
        PixelRect expected;
    } cases[] = {
        {1.0f, {0, 0, 1920, 1040}, {516, 247, 888, 546}},
        {1.25f, {0, 0, 1920, 1040}, {405, 178, 1110, 683}},
        {1.5f, {0, 0, 1920, 1032}, {294, 106, 1332, 819}},
        {2.0f, {0, 0, 3840, 2080}, {1032, 494, 1776, 1092}},
        {1.5f, {0, 48, 2560, 1392}, {614, 334, 1332, 819}}, // taskbar at the top
        {1.25f, {-1366, -200, 1366, 728}, {-1238, -178, 1110, 683}},
        {2.0f, {0, 0, 1366, 728}, {0, 0, 1776, 1092}},      // larger than the screen: top-left in it
        {1.5f, {100, 40, 1400, 700}, {134, 40, 1332, 819}}, // taller than the work area only
        {0.0f, {0, 0, 1920, 1040}, {516, 247, 888, 546}},   // no scale known
    };
    for (const auto& c : cases) {
        // On an axis where the window is larger than the work area it starts at the area's edge
        // and is not shrunk, as the 2.0 and taller-only cases show.
        const PixelRect r = window_placement(c.work_area, c.scale);
        EXPECT_EQ(r, c.expected) << "scale " << c.scale << " at " << c.work_area.x << "," << c.work_area.y;
        EXPECT_EQ((PixelSize{r.width, r.height}), scaled_window_size(c.scale));
        // The window lies inside the work area only when it fits; otherwise only its size is
        // checked.
        const bool fits = r.width <= c.work_area.width && r.height <= c.work_area.height;
        if (fits) {
            EXPECT_GE(r.x, c.work_area.x);
            EXPECT_GE(r.y, c.work_area.y);
            EXPECT_LE(r.x + r.width, c.work_area.x + c.work_area.width);
            EXPECT_LE(r.y + r.height, c.work_area.y + c.work_area.height);
        }
    }
}

// A move to a monitor of another scale: the interface stays 888 x 546 points, clicks are read at
// the new scale, and a drag in progress keeps its grab point in points.
TEST(DisplayChange, InputFollowsTheNewScale) {
    InputState s = make_input_state(888, 546, 1.0f);
    translate_events(s, {cursor(300, 150)}, nullptr);
    // set_display returns true when the scale changes, and false when the same scale is set again.
    EXPECT_TRUE(set_display(s, 1332, 819, 1.5f));
    EXPECT_EQ(s.screen_size, (Vec2{888, 546}));
    // The stored pointer is converted only by the next cursor event: 300 pixels at 1.5 then gives
    // 200 points.
    EXPECT_EQ(s.pointer, (Vec2{300, 150}));
    translate_events(s, {cursor(300, 150)}, nullptr);
    EXPECT_EQ(s.pointer, (Vec2{200, 100}));
    EXPECT_FALSE(set_display(s, 1332, 819, 1.5f)); // the same scale: the fonts stay
    // A frozen pointer keeps (200, 100) across a scale change and later cursor moves.
    s.pointer_frozen = true;
    EXPECT_TRUE(set_display(s, 1776, 1092, 2.0f));
    translate_events(s, {cursor(500, 500)}, nullptr);
    EXPECT_EQ(s.pointer, (Vec2{200, 100}));
    EXPECT_EQ(s.screen_size, (Vec2{888, 546}));
    // A scale of -1 falls back to one pixel per point.
    set_display(s, 888, 546, -1.0f); // no scale known
    EXPECT_EQ(s.pixels_per_point, 1.0f);
}

} // namespace

#pragma once
// The launcher's one window: GLFW with an OpenGL 2.1 context, fixed size, undecorated and
// transparent (the main page draws its own background, title area and Close button). GLFW
// callbacks only queue raw events; the frame loop translates them into GUI input once per frame.
//
// The interface is laid out in points; the window has WINDOW_WIDTH x WINDOW_HEIGHT points, so its
// size in pixels follows the content scale of its monitor (125-200 % display scaling is the norm
// on laptops) and changes when it moves to a monitor of another scale.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui_backend/fatal_error.hpp"
#include "gui_backend/gl.hpp"
#include "gui_backend/input.hpp"
#include "utils/result.hpp"

struct GLFWwindow;

namespace velmora::gui_backend {

inline constexpr int WINDOW_WIDTH = 888;
inline constexpr int WINDOW_HEIGHT = 546;
inline constexpr const char* WINDOW_TITLE = "Velmora";

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // straight alpha, 4 bytes per pixel, rows top to bottom
};

// Decodes PNG bytes of our own artwork (stb_image is not meant for untrusted input).
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);
// The window icon built into the program (32 x 32).
std::optional<RgbaImage> builtin_icon();

// The window's size in pixels at `scale` pixels per point (a scale that is not positive counts as 1).
struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};
PixelSize scaled_window_size(float scale);

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PixelRect&) const = default;
};
// Where the window goes on a monitor: its size at `scale`, centred in the monitor's work area (the
// part the taskbar and docks leave free). A work area smaller than the window keeps the window's
// top-left corner in it, so the title strip and the Close button stay reachable.
PixelRect window_placement(PixelRect work_area, float scale);

struct VideoMode {
    int width = 0;
    int height = 0;
    int refresh_rate = 0;
};

class Window {
public:
    // Initialises GLFW with the error policy, sets the hints and creates the window; every failure
    // ends the program ("GLFW init error.", "Failed to create GLFW window.", "GLFW Error: ...").
    // The context is made current with swap interval 1 and the OpenGL entry points are loaded.
    static Window create(const char* title = WINDOW_TITLE);
    // The first part of `create` on its own (GLFW with the error policy; nothing when done
    // already), so that start-up can read the monitor's scale and start work that needs it before
    // the slow part, the OpenGL context.
    static void init();
    // The primary monitor's content scale (the pixels per point the window will get); 1 when
    // unknown. Needs `init`.
    static float primary_content_scale();
    Window(Window&& other) noexcept;
    Window& operator=(Window&&) = delete;
    Window(const Window&) = delete;
    ~Window(); // destroys the window and terminates GLFW

    GLFWwindow* handle() const;
    const gl::Functions& gl() const;

    void set_icon(const RgbaImage& image);
    // Gives the window its size at the primary monitor's scale and centres it in that monitor's
    // work area (`window_placement`).
    void place_on_primary_monitor();
    // Gives the window its size at `scale` when it has another one (a platform that does not
    // resize a window moving to a monitor of another scale).
    void fit_to_scale(float scale);
    // Video modes of the primary monitor in GLFW's order (ascending); empty without a monitor.
    static std::vector<VideoMode> primary_video_modes();
    // Refresh rate of the primary monitor's current mode; 0 when unknown (Xvfb reports 0).
    static int primary_refresh_rate();

    int framebuffer_width() const;
    int framebuffer_height() const;
    float content_scale() const; // horizontal content scale
    // OpenGL's GL_RENDERER text; empty when the driver gives none.
    std::string renderer_string() const;

    // Shows the window above the others and gives it the keyboard (restored when minimised). A
    // window manager may refuse the focus: the window then asks for the player's attention.
    void bring_to_front();

    bool should_close() const;
    void set_should_close();
    void swap_buffers();

    // Window commands of the frame loop.
    struct Point {
        double x = 0;
        double y = 0;
    };
    Point cursor_position() const; // window coordinates, pixels
    Point position() const;
    void set_position(int x, int y);

    // Raw events queued by the callbacks since the last call.
    std::vector<WindowEvent> take_events();
    bool has_events() const;
    // True once after the window system asked for the contents again (an expose): the next frame
    // must be painted even when the picture did not change.
    bool take_damage();
    // True once after the framebuffer size or the content scale changed (a move to a monitor of
    // another scale): the next frame takes the new geometry before it translates input.
    bool take_display_change();

    // The system clipboard: Win32 on Windows, GLFW's (X11 selection) elsewhere.
    std::optional<std::string> clipboard_text() const;
    Result<> set_clipboard_text(const std::string& utf8);

    struct Impl;

private:
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The window position that keeps the grab point under the cursor during a drag: window position +
// cursor (window pixels) - the pointer position the input recorded at the grab (points) in pixels
// at `pixels_per_point`, the difference rounded to whole pixels, with saturation. Executed every
// frame while the drag lasts; the input's pointer is frozen meanwhile, so the grab point stays put
// in the interface, also when a new monitor's scale changes its place in pixels.
std::pair<int, int> drag_target(Window::Point window_pos, Window::Point cursor, Vec2 pointer,
                                float pixels_per_point);
// Moves `window` one drag step (nothing under Wayland, where clients cannot place windows).
void drag_window(Window& window, const InputState& input, bool is_wayland);

// Waking and waiting. `post_empty_event` may be called from any thread at any time: before the
// window exists and after GLFW is gone it does nothing.
void post_empty_event();
void wait_events();
void wait_events_timeout(double seconds);

// Makes a window current when it is not and loads the OpenGL entry points through GLFW.
gl::Functions load_gl_functions(GLFWwindow* window);

} // namespace velmora::gui_backend

/*
 * Wraps one GLFW window and its OpenGL 2.1 context for the launcher. `Window::create` sets up
 * GLFW, registers callbacks that queue `WindowEvent`s into the window's `Impl`, which they find
 * through the GLFW user pointer, and loads the GL functions. The loop then drains that queue with
 * `take_events` and reads the one-shot flags through `take_damage` and `take_display_change`. A
 * mutex-guarded flag lets task threads wake the loop only while GLFW is alive. The free functions
 * at the end compute the scaled window size, a centred placement and drag targets, clamping every
 * value into `int` range first.
 */
#include "gui_backend/window.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <stb_image.h>

#include "appcore/log.hpp"
#include "platform/platform.hpp"
#if __has_include("embedded/velmora_icon_png.hpp")
#include "embedded/velmora_icon_png.hpp"
// Defined only when the embedded icon header exists; without it `builtin_icon` returns no image.
#define VELMORA_HAS_ICON 1
#endif

namespace velmora::gui_backend {

namespace {

constexpr std::string_view LOG_TARGET = "launcher::gui_backend::window";

// Guards GLFW's life against wake-ups from task threads: a task may still send a record (and so
// wake the loop) while the window is being torn down.
std::mutex g_glfw_mutex;
// Set under the mutex once the window exists and cleared under it before destruction, so
// `post_empty_event` never reaches a terminated GLFW.
bool g_glfw_alive = false;

// Installed by `init` before `glfwInit`, so failures of initialisation itself also arrive here. A
// null description becomes an empty string.
void on_glfw_error(int code, const char* description) {
    std::string text = description ? description : "";
    // X11 reports an empty or non-text clipboard as an error; a paste then simply gets no text.
    if (code == GLFW_FORMAT_UNAVAILABLE) {
        appcore::log::warn(LOG_TARGET, "GLFW: {}", text);
        return;
    }
    // A driver without OpenGL 2.1 shows itself here, as the context is made.
    const bool no_opengl = code == GLFW_API_UNAVAILABLE || code == GLFW_VERSION_UNAVAILABLE;
    // Every other error code is fatal; the two codes that mean the requested context version or
    // API is missing are reported as `NoOpenGl21`.
    fatal("GLFW Error: " + text, no_opengl ? FatalCause::NoOpenGl21 : FatalCause::Window);
}

} // namespace

// Callbacks fill `events` and set the two flags between the loop's `take_*` calls. Its address is
// the GLFW user pointer, so it lives behind a `unique_ptr` that keeps it fixed while the `Window`
// moves.
struct Window::Impl {
    GLFWwindow* window = nullptr;
    gl::Functions gl;
    std::vector<WindowEvent> events;
    bool damaged = false;
    bool display_changed = false;
};

namespace {

// Null until `create` sets the user pointer; `push` and the flag setters then drop the event.
Window::Impl* impl_of(GLFWwindow* w) {
    return static_cast<Window::Impl*>(glfwGetWindowUserPointer(w));
}

void push(GLFWwindow* w, WindowEvent e) {
    if (auto* impl = impl_of(w)) impl->events.push_back(e);
}

void on_char(GLFWwindow* w, unsigned int cp) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::Char;
    e.codepoint = cp;
    push(w, e);
}

void on_cursor(GLFWwindow* w, double x, double y) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::CursorPos;
    e.x = x;
    e.y = y;
    push(w, e);
}

void on_cursor_enter(GLFWwindow* w, int entered) {
    // Entering queues nothing.
    if (entered) return; // the next position says where it came in
    WindowEvent e;
    e.kind = WindowEvent::Kind::CursorLeft;
    push(w, e);
}

void on_key(GLFWwindow* w, int key, int scancode, int action, int mods) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::Key;
    e.code = key;
    e.scancode = scancode;
    e.action = action;
    e.mods = mods;
    push(w, e);
}

void on_button(GLFWwindow* w, int button, int action, int mods) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::MouseButton;
    e.code = button;
    e.action = action;
    e.mods = mods;
    push(w, e);
}

void on_scroll(GLFWwindow* w, double x, double y) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::Scroll;
    e.x = x;
    e.y = y;
    push(w, e);
}

// GLFW gives integer screen coordinates here; they are stored in the event's double fields.
void on_window_pos(GLFWwindow* w, int x, int y) {
    WindowEvent e;
    e.kind = WindowEvent::Kind::WindowPos;
    e.x = x;
    e.y = y;
    push(w, e);
}

void on_refresh(GLFWwindow* w) {
    if (auto* impl = impl_of(w)) {
        impl->damaged = true;
        impl->events.push_back(WindowEvent{}); // Kind::Other: wakes the loop, translates to nothing
    }
}

// A move to a monitor of another scale: GLFW reports the new scale and (where the system resizes
// the window) the new framebuffer size, in either order.
void on_display_change(GLFWwindow* w) {
    if (auto* impl = impl_of(w)) {
        impl->display_changed = true;
        impl->events.push_back(WindowEvent{}); // wakes the loop
    }
}

void on_framebuffer_size(GLFWwindow* w, int, int) {
    on_display_change(w);
}

void on_content_scale(GLFWwindow* w, float, float) {
    on_display_change(w);
}

// `gl::load_functions` passes the loader only a name, so the window whose context is needed
// travels in this thread-local. It is set only for the duration of `load_gl_functions`.
thread_local GLFWwindow* t_loading_window = nullptr;

void* load_proc(const char* name) {
    // `glfwGetProcAddress` needs a context current on the calling thread; this makes the loading
    // window's context current if it is not.
    if (glfwGetCurrentContext() != t_loading_window) glfwMakeContextCurrent(t_loading_window);
    return reinterpret_cast<void*>(glfwGetProcAddress(name));
}

} // namespace

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    int w = 0, h = 0, channels = 0;
    // The last argument forces four channels, so the copy below is width x height x 4 bytes
    // whatever the file holds. The span size is narrowed to `int`.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!data) return std::nullopt;
    RgbaImage img;
    img.width = w;
    img.height = h;
    // The pixels are copied out so the stb buffer can be freed right away.
    img.pixels.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(data);
    return img;
}

std::optional<RgbaImage> builtin_icon() {
#ifdef VELMORA_HAS_ICON
    return decode_png({velmora_icon_png, velmora_icon_png_size});
#else
    return std::nullopt;
#endif
}

gl::Functions load_gl_functions(GLFWwindow* window) {
    // The thread-local is cleared afterwards. The window's context stays current on the calling
    // thread.
    t_loading_window = window;
    gl::Functions f = gl::load_functions(load_proc);
    t_loading_window = nullptr;
    return f;
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::Window(Window&& other) noexcept = default;

void Window::init() {
    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) fatal("GLFW init error.", FatalCause::Window);
    platform::keep_xinput_loaded(); // glfwTerminate would unload it while its own thread runs
}

// Only the horizontal scale is used. With no primary monitor, or a non-positive scale, the result
// is 1.
float Window::primary_content_scale() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    float x = 1, y = 1;
    if (monitor) glfwGetMonitorContentScale(monitor, &x, &y);
    return x > 0 ? x : 1.0f;
}

Window Window::create(const char* title) {
    init();
    // These hints ask for an OpenGL 2.1, double-buffered, fixed-size, undecorated window with a
    // transparent framebuffer, sized by the monitor's scale.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow* w = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, title, nullptr, nullptr);
    if (!w) fatal("Failed to create GLFW window.", FatalCause::Window);
    {
        std::lock_guard lock(g_glfw_mutex);
        g_glfw_alive = true;
    }

    auto impl = std::make_unique<Impl>();
    impl->window = w;
    // Set before any callback is registered, so every callback can find the `Impl`.
    glfwSetWindowUserPointer(w, impl.get());
    glfwSetCharCallback(w, on_char);
    glfwSetCursorPosCallback(w, on_cursor);
    glfwSetCursorEnterCallback(w, on_cursor_enter);
    glfwSetKeyCallback(w, on_key);
    glfwSetMouseButtonCallback(w, on_button);
    glfwSetScrollCallback(w, on_scroll);
    glfwSetWindowPosCallback(w, on_window_pos);
    glfwSetWindowRefreshCallback(w, on_refresh);
    glfwSetFramebufferSizeCallback(w, on_framebuffer_size);
    glfwSetWindowContentScaleCallback(w, on_content_scale);

    glfwMakeContextCurrent(w);
    // Swap interval 1 ties each `swap_buffers` to the display refresh.
    glfwSwapInterval(1);
    impl->gl = load_gl_functions(w);
    return Window(std::move(impl));
}

Window::~Window() {
    // A moved-from `Window` has no `Impl` and tears nothing down.
    if (!impl_) return;
    // The lock is held across both destroy and terminate, so a concurrent `post_empty_event` waits
    // and then sees GLFW dead.
    std::lock_guard lock(g_glfw_mutex);
    g_glfw_alive = false;
    glfwDestroyWindow(impl_->window);
    glfwTerminate();
}

GLFWwindow* Window::handle() const {
    return impl_->window;
}
const gl::Functions& Window::gl() const {
    return impl_->gl;
}

void Window::set_icon(const RgbaImage& image) {
    // An image with a non-positive dimension leaves the current icon unchanged. Exactly one image
    // is passed to GLFW.
    if (image.width <= 0 || image.height <= 0) return;
    GLFWimage icon{image.width, image.height, const_cast<unsigned char*>(image.pixels.data())};
    glfwSetWindowIcon(impl_->window, 1, &icon);
}

void Window::place_on_primary_monitor() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return;
    PixelRect area;
    glfwGetMonitorWorkarea(monitor, &area.x, &area.y, &area.width, &area.height);
    // A work area of zero size falls back to the monitor's position and its current video mode.
    if (area.width <= 0 || area.height <= 0) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitor);
        if (!mode) return;
        glfwGetMonitorPos(monitor, &area.x, &area.y);
        area.width = mode->width;
        area.height = mode->height;
    }
    const PixelRect target = window_placement(area, primary_content_scale());
    // Arriving on a monitor of another scale than the one it was made on, the window is resized by
    // the system (Windows, per-monitor awareness): it is moved there first, then given its size,
    // then put in place again in case the system's resize moved it.
    glfwSetWindowPos(impl_->window, target.x, target.y);
    glfwSetWindowSize(impl_->window, target.width, target.height);
    glfwSetWindowPos(impl_->window, target.x, target.y);
}

void Window::fit_to_scale(float scale) {
    int width = 0, height = 0;
    glfwGetWindowSize(impl_->window, &width, &height);
    const PixelSize want = scaled_window_size(scale);
    // The size is set only when it differs from the current one.
    if (width != want.width || height != want.height)
        glfwSetWindowSize(impl_->window, want.width, want.height);
}

std::vector<VideoMode> Window::primary_video_modes() {
    std::vector<VideoMode> out;
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (!monitor) return out;
    int count = 0;
    const GLFWvidmode* modes = glfwGetVideoModes(monitor, &count);
    // `modes` is null when GLFW fails to list modes; the result is then empty.
    for (int i = 0; modes && i < count; ++i) {
        out.push_back({modes[i].width, modes[i].height, modes[i].refreshRate});
    }
    return out;
}

int Window::primary_refresh_rate() {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    // 0 when there is no primary monitor or no current mode.
    return mode ? mode->refreshRate : 0;
}

int Window::framebuffer_width() const {
    int w = 0, h = 0;
    glfwGetFramebufferSize(impl_->window, &w, &h);
    return w;
}

int Window::framebuffer_height() const {
    int w = 0, h = 0;
    glfwGetFramebufferSize(impl_->window, &w, &h);
    return h;
}

float Window::content_scale() const {
    float x = 1, y = 1;
    glfwGetWindowContentScale(impl_->window, &x, &y);
    return x > 0 ? x : 1.0f;
}

std::string Window::renderer_string() const {
    // Empty when `GetString` was not loaded or the driver returns null.
    if (!impl_->gl.GetString) return {};
    const gl::GLubyte* s = impl_->gl.GetString(gl::RENDERER);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

void Window::bring_to_front() {
    GLFWwindow* w = impl_->window;
    // Restore, show and focus in turn. If the system still withholds focus, the window asks for
    // the user's attention instead.
    if (glfwGetWindowAttrib(w, GLFW_ICONIFIED)) glfwRestoreWindow(w);
    glfwShowWindow(w);
    glfwFocusWindow(w);
    if (!glfwGetWindowAttrib(w, GLFW_FOCUSED)) glfwRequestWindowAttention(w);
}

bool Window::should_close() const {
    return glfwWindowShouldClose(impl_->window) != 0;
}
void Window::set_should_close() {
    glfwSetWindowShouldClose(impl_->window, GLFW_TRUE);
}
void Window::swap_buffers() {
    glfwSwapBuffers(impl_->window);
}

Window::Point Window::cursor_position() const {
    Point p;
    glfwGetCursorPos(impl_->window, &p.x, &p.y);
    return p;
}

Window::Point Window::position() const {
    int x = 0, y = 0;
    glfwGetWindowPos(impl_->window, &x, &y);
    return {static_cast<double>(x), static_cast<double>(y)};
}

void Window::set_position(int x, int y) {
    glfwSetWindowPos(impl_->window, x, y);
}

std::vector<WindowEvent> Window::take_events() {
    std::vector<WindowEvent> out;
    out.swap(impl_->events);
    return out;
}

bool Window::has_events() const {
    return !impl_->events.empty();
}

bool Window::take_damage() {
    return std::exchange(impl_->damaged, false);
}

bool Window::take_display_change() {
    return std::exchange(impl_->display_changed, false);
}

std::optional<std::string> Window::clipboard_text() const {
    // On platforms with their own clipboard, GLFW is bypassed entirely. Otherwise a null GLFW
    // string, such as an empty X11 clipboard, gives no text.
    if constexpr (platform::HAS_OWN_CLIPBOARD) return platform::get_clipboard_text();
    const char* text = glfwGetClipboardString(impl_->window);
    if (!text) return std::nullopt;
    return std::string(text);
}

Result<> Window::set_clipboard_text(const std::string& utf8) {
    if constexpr (platform::HAS_OWN_CLIPBOARD) return platform::set_clipboard_text(utf8);
    glfwSetClipboardString(impl_->window, utf8.c_str());
    return {};
}

namespace {
long long saturate(double v) {
    // NaN is the only value not equal to itself and becomes 0. Other values are clamped to the
    // `int` range but kept as `long long`, so the later sum of two of them cannot overflow.
    if (!(v == v)) return 0; // NaN
    return static_cast<long long>(std::clamp(v, -2147483648.0, 2147483647.0));
}

int clamp_to_int(long long v) {
    // Brings a possibly summed `long long` back into `int`, saturating at either end.
    return static_cast<int>(std::clamp<long long>(v, -2147483647LL - 1, 2147483647LL));
}

float valid_scale(float scale) {
    // A NaN, infinite, zero or negative scale counts as 1.
    return std::isfinite(scale) && scale > 0 ? scale : 1.0f;
}

// Where a window of `size` pixels starts in a work area from `origin`, `extent` pixels long.
int centred_start(int origin, int extent, int size) {
    // For example, origin 100, extent 1920 and size 1000 give spare 920 and a start of 560. A
    // window larger than the area starts at the origin instead of before it.
    const long long spare = static_cast<long long>(extent) - size;
    return clamp_to_int(origin + (spare > 0 ? spare / 2 : 0));
}
} // namespace

PixelSize scaled_window_size(float scale) {
    const float s = valid_scale(scale);
    // Rounded to the nearest pixel. A scale of 1.5 gives 1.5 times `WINDOW_WIDTH` by 1.5 times
    // `WINDOW_HEIGHT`.
    return {clamp_to_int(saturate(std::round(WINDOW_WIDTH * static_cast<double>(s)))),
            clamp_to_int(saturate(std::round(WINDOW_HEIGHT * static_cast<double>(s))))};
}

PixelRect window_placement(PixelRect work_area, float scale) {
    const PixelSize size = scaled_window_size(scale);
    return {centred_start(work_area.x, work_area.width, size.width),
            centred_start(work_area.y, work_area.height, size.height), size.width, size.height};
}

std::pair<int, int> drag_target(Window::Point window_pos, Window::Point cursor, Vec2 pointer,
                                float pixels_per_point) {
    const double ppp = valid_scale(pixels_per_point);
    // The cursor and the grab point are both in window pixels: the window moves by their difference.
    // Rounded, not truncated: a grab point taken back from points lands a hair beside the pixel it
    // came from, and truncation would move the window by one pixel in every frame of the drag.
    auto axis = [ppp](double window, double cursor_px, float pointer_pt) {
        // Worked example: window x 200, cursor 50 px, pointer 25 points at 1.5 pixels per point
        // gives 37.5, an offset of 12.5 rounding to 13, so the target is 213.
        const double offset = cursor_px - static_cast<double>(pointer_pt) * ppp;
        return clamp_to_int(saturate(window) + saturate(std::round(offset)));
    };
    return {axis(window_pos.x, cursor.x, pointer.x), axis(window_pos.y, cursor.y, pointer.y)};
}

void drag_window(Window& window, const InputState& input, bool is_wayland) {
    // On Wayland the call returns at once and the window is not repositioned.
    if (is_wayland) return;
    auto [x, y] =
        drag_target(window.position(), window.cursor_position(), input.pointer, input.pixels_per_point);
    window.set_position(x, y);
}

// Callable from any thread; it only wakes a `wait_events` or `wait_events_timeout` that is
// blocking.
void post_empty_event() {
    std::lock_guard lock(g_glfw_mutex);
    if (g_glfw_alive) glfwPostEmptyEvent();
}

void wait_events() {
    glfwWaitEvents();
}
void wait_events_timeout(double seconds) {
    // A zero or negative timeout becomes 0, which processes pending events without waiting.
    glfwWaitEventsTimeout(seconds > 0 ? seconds : 0);
}

} // namespace velmora::gui_backend

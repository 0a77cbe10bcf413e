// The floor under the launcher's start-up and memory: a window made the launcher's way (GLFW, an
// OpenGL 2.1 context, the same size and hints), cleared and shown once, then idle until closed.
// Nothing of the launcher is in it, so whatever bench/window.sh measures for it no launcher
// drawing through OpenGL on that machine can undercut.
#include <GLFW/glfw3.h>

#include <cstdio>

namespace {
using ClearColorFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned int);
constexpr unsigned int COLOR_BUFFER_BIT = 0x00004000;
} // namespace

int main() {
    if (!glfwInit()) {
        std::fprintf(stderr, "bare-window: GLFW init failed\n");
        return 1;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_DOUBLEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    GLFWwindow *window = glfwCreateWindow(888, 546, "bare", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "bare-window: no window\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    // Entry points from GLFW, as the launcher loads them, so no GL library is linked.
    auto clear_color = reinterpret_cast<ClearColorFn>(glfwGetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<ClearFn>(glfwGetProcAddress("glClear"));
    if (clear_color && clear) {
        clear_color(0.2f, 0.2f, 0.2f, 1.0f);
        clear(COLOR_BUFFER_BIT);
    }
    glfwSwapBuffers(window);
    while (!glfwWindowShouldClose(window))
        glfwWaitEvents();
    glfwDestroyWindow(window);
    glfwTerminate();
}

// The floor under the launcher's start-up and memory: a window made the launcher's way (GLFW, an
// OpenGL 2.1 context, the same size and hints) that draws one blended, textured rectangle once
// (so a software rasteriser compiles its drawing code, as it must for any picture), then idles
// until closed. Nothing of the launcher is in it, so whatever bench/window.sh measures for it no
// launcher drawing through OpenGL on that machine can undercut. With --exit-after-first-frame it
// closes once that frame is shown (bench/profile.sh counts its start-up that way).
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>

#include <vector>

namespace {
// The few OpenGL 1.1 entry points and constants used, loaded through GLFW like the launcher's.
using Enum = unsigned int;
constexpr Enum COLOR_BUFFER_BIT = 0x00004000, TEXTURE_2D = 0x0DE1, RGBA = 0x1908, UNSIGNED_BYTE = 0x1401,
               TEXTURE_MIN_FILTER = 0x2801, TEXTURE_MAG_FILTER = 0x2800, NEAREST = 0x2600, BLEND = 0x0BE2,
               ONE = 1, ONE_MINUS_SRC_ALPHA = 0x0303, QUADS = 0x0007;
struct Gl {
    void (*ClearColor)(float, float, float, float);
    void (*Clear)(Enum);
    void (*GenTextures)(int, unsigned int*);
    void (*BindTexture)(Enum, unsigned int);
    void (*TexParameteri)(Enum, Enum, int);
    void (*TexImage2D)(Enum, int, int, int, int, int, Enum, Enum, const void*);
    void (*Enable)(Enum);
    void (*BlendFunc)(Enum, Enum);
    void (*Begin)(Enum);
    void (*End)();
    void (*TexCoord2f)(float, float);
    void (*Vertex2f)(float, float);
};
template <class F> bool load(F& f, const char* name) {
    f = reinterpret_cast<F>(glfwGetProcAddress(name));
    return f != nullptr;
}
bool load_all(Gl& gl) {
    return load(gl.ClearColor, "glClearColor") && load(gl.Clear, "glClear") &&
           load(gl.GenTextures, "glGenTextures") && load(gl.BindTexture, "glBindTexture") &&
           load(gl.TexParameteri, "glTexParameteri") && load(gl.TexImage2D, "glTexImage2D") &&
           load(gl.Enable, "glEnable") && load(gl.BlendFunc, "glBlendFunc") && load(gl.Begin, "glBegin") &&
           load(gl.End, "glEnd") && load(gl.TexCoord2f, "glTexCoord2f") && load(gl.Vertex2f, "glVertex2f");
}
void draw(const Gl& gl) {
    constexpr int SIZE = 256;
    std::vector<unsigned char> texels(SIZE * SIZE * 4);
    for (int i = 0; i < SIZE * SIZE; ++i) {
        unsigned char a = static_cast<unsigned char>(i % SIZE);
        texels[i * 4] = texels[i * 4 + 1] = texels[i * 4 + 2] = texels[i * 4 + 3] = a; // premultiplied grey
    }
    unsigned int texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(TEXTURE_2D, texture);
    gl.TexParameteri(TEXTURE_2D, TEXTURE_MIN_FILTER, NEAREST);
    gl.TexParameteri(TEXTURE_2D, TEXTURE_MAG_FILTER, NEAREST);
    gl.TexImage2D(TEXTURE_2D, 0, RGBA, SIZE, SIZE, 0, RGBA, UNSIGNED_BYTE, texels.data());
    gl.ClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    gl.Clear(COLOR_BUFFER_BIT);
    gl.Enable(TEXTURE_2D);
    gl.Enable(BLEND);
    gl.BlendFunc(ONE, ONE_MINUS_SRC_ALPHA);
    gl.Begin(QUADS);
    gl.TexCoord2f(0, 0), gl.Vertex2f(-0.5f, -0.5f);
    gl.TexCoord2f(1, 0), gl.Vertex2f(0.5f, -0.5f);
    gl.TexCoord2f(1, 1), gl.Vertex2f(0.5f, 0.5f);
    gl.TexCoord2f(0, 1), gl.Vertex2f(-0.5f, 0.5f);
    gl.End();
}
} // namespace

int main(int argc, char** argv) {
    const bool exit_after_first_frame = argc > 1 && std::strcmp(argv[1], "--exit-after-first-frame") == 0;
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
    GLFWwindow* window = glfwCreateWindow(888, 546, "bare", nullptr, nullptr);
    if (!window) {
        std::fprintf(stderr, "bare-window: no window\n");
        glfwTerminate();
        return 1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    Gl gl{};
    if (!load_all(gl)) {
        std::fprintf(stderr, "bare-window: OpenGL entry points missing\n");
        return 1;
    }
    draw(gl);
    glfwSwapBuffers(window);
    while (!exit_after_first_frame && !glfwWindowShouldClose(window)) glfwWaitEvents();
    glfwDestroyWindow(window);
    glfwTerminate();
}

// The assembly programs and the GLSL shaders must paint the same pixels: the same draw lists go
// through a painter of each kind in one hidden window, and the read-back pictures are compared.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h> // ImDrawListSharedData: a draw list without a GUI context

#include "gui_backend/gl.hpp"
#include "gui_backend/painter.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

using namespace velmora::gui_backend;

namespace {

// The launcher's window: a width whose reciprocal is not exact.
constexpr int WIDTH = 888, HEIGHT = 546;
constexpr gl::GLenum PACK_ALIGNMENT = 0x0D05;

void* proc(const char* name) {
    return reinterpret_cast<void*>(glfwGetProcAddress(name));
}

class HiddenWindow {
public:
    HiddenWindow() {
        if (!glfwInit()) return;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window_ = glfwCreateWindow(WIDTH, HEIGHT, "painter programs", nullptr, nullptr);
        if (window_) glfwMakeContextCurrent(window_);
    }
    ~HiddenWindow() {
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
    }
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;
    bool ok() const { return window_ != nullptr; }

private:
    GLFWwindow* window_ = nullptr;
};

// A quad or triangle with a colour per corner; the indices follow the vertices in order.
void polygon(ImDrawList& list, std::initializer_list<ImDrawVert> corners) {
    const int n = static_cast<int>(corners.size());
    list.PrimReserve((n - 2) * 3, n);
    const auto first = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (int i = 1; i + 1 < n; ++i) {
        list.PrimWriteIdx(first);
        list.PrimWriteIdx(static_cast<ImDrawIdx>(first + i));
        list.PrimWriteIdx(static_cast<ImDrawIdx>(first + i + 1));
    }
    for (const ImDrawVert& v : corners) list.PrimWriteVtx(v.pos, v.uv, v.col);
}

// Every alpha with many colours (an RGBA texel per byte pair), plus vertex colour gradients over
// all alphas, drawn at whole and fractional positions.
void fill(ImDrawList& list, TextureId picture, TextureId white) {
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(0, 0), ImVec2(WIDTH, HEIGHT));
    list.PushTextureID(to_imgui(picture));
    polygon(list, {{{0, 0}, {0, 0}, IM_COL32_WHITE},
                   {{256, 0}, {1, 0}, IM_COL32_WHITE},
                   {{256, 256}, {1, 1}, IM_COL32_WHITE},
                   {{0, 256}, {0, 1}, IM_COL32_WHITE}});
    polygon(list, {{{3.3f, 260.7f}, {0.1f, 0.9f}, IM_COL32(200, 100, 50, 180)},
                   {{250.1f, 300.2f}, {0.95f, 0.05f}, IM_COL32(20, 240, 130, 255)},
                   {{120.5f, 505.9f}, {0.3f, 0.6f}, IM_COL32(255, 255, 255, 7)}});
    // A texel per pixel, shifted by half a texel: pixel centres fall on texel edges, so the last
    // bit of a vertex position decides which texel each pixel shows (as with glyphs).
    const float h = 0.5f / 256;
    polygon(list, {{{600, 20}, {h, h}, IM_COL32_WHITE},
                   {{856, 20}, {1 + h, h}, IM_COL32_WHITE},
                   {{856, 276}, {1 + h, 1 + h}, IM_COL32_WHITE},
                   {{600, 276}, {h, 1 + h}, IM_COL32_WHITE}});
    list.PopTextureID();
    list.PushTextureID(to_imgui(white));
    polygon(list, {{{256, 0}, {0.5f, 0.5f}, IM_COL32(255, 0, 0, 255)},
                   {{512, 0}, {0.5f, 0.5f}, IM_COL32(0, 255, 0, 40)},
                   {{512, 256}, {0.5f, 0.5f}, IM_COL32(0, 0, 255, 128)},
                   {{256, 256}, {0.5f, 0.5f}, IM_COL32(255, 255, 255, 0)}});
    polygon(list, {{{256, 256}, {0.5f, 0.5f}, IM_COL32(0, 0, 0, 255)},
                   {{512, 256}, {0.5f, 0.5f}, IM_COL32(255, 255, 255, 255)},
                   {{512, 512}, {0.5f, 0.5f}, IM_COL32(9, 10, 11, 1)},
                   {{256, 512}, {0.5f, 0.5f}, IM_COL32(128, 64, 32, 200)}});
    list.PopTextureID();
    list.PopClipRect();
}

std::vector<std::uint8_t> paint(const gl::Functions& gl, float ppp) {
    Painter painter(gl, WIDTH, HEIGHT);
    std::vector<std::uint8_t> picture(256 * 256 * 4);
    for (std::size_t y = 0; y < 256; ++y) {
        for (std::size_t x = 0; x < 256; ++x) {
            std::uint8_t* p = &picture[(y * 256 + x) * 4];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(255 - x);
            p[2] = static_cast<std::uint8_t>(x * 7 + y * 13);
            p[3] = static_cast<std::uint8_t>(y);
        }
    }
    const TextureId picture_id = painter.create_texture(256, 256, picture);
    const TextureId white = painter.create_texture(1, 1, std::vector<std::uint8_t>{255, 255, 255, 255});

    ImDrawListSharedData shared;
    ImDrawList list(&shared);
    fill(list, picture_id, white);
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;

    painter.clear(0.1f, 0.2f, 0.3f, 1.0f);
    painter.paint(ppp, data);
    auto read_pixels = reinterpret_cast<void(VELMORA_GLAPI*)(
        gl::GLint, gl::GLint, gl::GLsizei, gl::GLsizei, gl::GLenum, gl::GLenum, void*)>(proc("glReadPixels"));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(WIDTH) * HEIGHT * 4);
    gl.PixelStorei(PACK_ALIGNMENT, 1);
    read_pixels(0, 0, WIDTH, HEIGHT, gl::RGBA, gl::UNSIGNED_BYTE, out.data());
    return out;
}

// A driver whose extension list and missing entry point a case chooses.
const char* g_extensions = "";
const char* g_missing = "";
const gl::GLubyte* VELMORA_GLAPI fake_get_string(gl::GLenum name) {
    return reinterpret_cast<const gl::GLubyte*>(name == gl::EXTENSIONS ? g_extensions : "2.1 Mesa");
}
void VELMORA_GLAPI fake_entry_point() {}
void* fake_proc(const char* name) {
    if (std::string_view(name) == g_missing) return nullptr;
    if (std::string_view(name) == "glGetString") return reinterpret_cast<void*>(&fake_get_string);
    return reinterpret_cast<void*>(&fake_entry_point);
}

TEST(GlLoader, AssemblyProgramsNeedBothExtensionsAndAllTheirEntryPoints) {
    const struct {
        const char* extensions;
        const char* missing;
        bool expected;
    } cases[] = {
        {"GL_ARB_fragment_program GL_ARB_vertex_program", "", true},
        {"GL_ARB_vertex_program GL_EXT_x GL_ARB_fragment_program", "", true},
        {"GL_ARB_vertex_program", "", false},
        {"GL_ARB_fragment_program_shadow GL_ARB_vertex_program", "", false},
        {"GL_ARB_fragment_program GL_ARB_vertex_program", "glProgramStringARB", false},
        {"GL_ARB_fragment_program GL_ARB_vertex_program", "glGetIntegerv", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        g_extensions = c.extensions;
        g_missing = c.missing;
        EXPECT_EQ(gl::load_functions(fake_proc).has_arb_programs, c.expected)
            << c.extensions << " / " << c.missing;
    }
}

TEST(PainterPrograms, AssemblyAndGlslPaintTheSamePixels) {
    HiddenWindow window;
    if (!window.ok()) GTEST_SKIP() << "no OpenGL window here";
    const gl::Functions arb = gl::load_functions(proc);
    if (!arb.has_arb_programs) GTEST_SKIP() << "the context has no assembly programs";
    gl::Functions glsl = arb;
    glsl.has_arb_programs = false;

    for (float ppp : {1.0f, 1.25f, 0.8f}) {
        const auto expected = paint(glsl, ppp);
        const auto actual = paint(arb, ppp);
        ASSERT_EQ(actual.size(), expected.size());
        std::size_t differing = 0, first = 0;
        int largest = 0;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            if (actual[i] == expected[i]) continue;
            if (differing++ == 0) first = i;
            largest = std::max(largest, std::abs(actual[i] - expected[i]));
        }
        // Dividing by the texel's alpha is a product with its reciprocal in the assembly program:
        // a last-bit difference may move a rare channel by one level, nothing more.
        EXPECT_LE(largest, 1) << "at " << ppp << " points per pixel; first at byte " << first;
        EXPECT_LE(differing, actual.size() / 10000) << "at " << ppp << " points per pixel";
        // The draw reached the canvas: far more colours than the clear colour.
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i < expected.size(); i += 4) {
            colours.insert(static_cast<std::uint32_t>(expected[i] | expected[i + 1] << 8 |
                                                      expected[i + 2] << 16 | expected[i + 3] << 24));
        }
        EXPECT_GT(colours.size(), 10000u);
    }
}

} // namespace

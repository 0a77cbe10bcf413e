// Both painter paths must paint exactly the pixels of the shaders that computed the position
// from points themselves (the reference below): the same draw lists, glyphs and pictures at
// fractional positions and a fractional scale, go through each in one hidden window, and the
// read-back pictures are compared byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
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
// Passed to PixelStorei before the read-back, so the rows of the read-back picture are packed one
// byte apart and the buffer size WIDTH * HEIGHT * 4 is exact.
constexpr gl::GLenum PACK_ALIGNMENT = 0x0D05;

// Resolves GL entry points through GLFW for whatever context is current, so it gives usable
// pointers only once a HiddenWindow has made its context current.
void* proc(const char* name) {
    return reinterpret_cast<void*>(glfwGetProcAddress(name));
}

// Owns GLFW and one invisible window whose context stays current for the object's lifetime; ok()
// is false when either glfwInit or the window creation failed, and the drawing test then skips.
class HiddenWindow {
public:
    HiddenWindow() {
        if (!glfwInit()) return;
        // A 2.1 context matches the reference shaders' "#version 110" with their attribute and
        // varying declarations.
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
    // A copy would destroy the same window and terminate GLFW a second time.
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;
    bool ok() const { return window_ != nullptr; }

private:
    GLFWwindow* window_ = nullptr;
};

// A quad or triangle with a colour per corner; the indices follow the vertices in order.
void polygon(ImDrawList& list, std::initializer_list<ImDrawVert> corners) {
    // Fans the corners around the first one into n - 2 triangles: a quad 0,1,2,3 becomes 0,1,2 and
    // 0,2,3.
    const int n = static_cast<int>(corners.size());
    list.PrimReserve((n - 2) * 3, n);
    // Indices are absolute within the list, so they start at the count of vertices already
    // written; PrimWriteVtx advances that count as the corners are written below.
    const auto first = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    for (int i = 1; i + 1 < n; ++i) {
        list.PrimWriteIdx(first);
        list.PrimWriteIdx(static_cast<ImDrawIdx>(first + i));
        list.PrimWriteIdx(static_cast<ImDrawIdx>(first + i + 1));
    }
    for (const ImDrawVert& v : corners) list.PrimWriteVtx(v.pos, v.uv, v.col);
}

// Textures by the painter's id, with the texels it uploads.
struct SceneTexture {
    // The painter's id, which to_imgui turns into the draw commands' texture id and from_imgui
    // turns back.
    TextureId id;
    std::size_t width, height;
    std::vector<std::uint8_t> texels;
    // True only for the font atlas: its texels are one byte each, uploaded by the reference as
    // INTENSITY8 from LUMINANCE data.
    bool intensity;
};

// The draw list keeps a pointer to shared, so shared is declared before list and a Scene is filled
// and used in place; atlas owns the font whose glyphs the text commands sample.
struct Scene {
    ImFontAtlas atlas;
    std::vector<SceneTexture> textures;
    ImDrawListSharedData shared;
    ImDrawList list{&shared};
};

// Every alpha with many colours (an RGBA texel per byte pair), vertex colour gradients over all
// alphas, a picture a texel per point at a fractional origin (scaled, pixel centres fall on texel
// edges), and text in ImGui's own font at fractional positions.
void fill(Scene& scene) {
    // Red rises with x, green falls with x, alpha rises with y and blue mixes both with
    // wrap-around, so every alpha appears with many colours.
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
    scene.textures.push_back({1, 256, 256, premultiplied_rgba(picture), false});
    // A single opaque white texel; the solid quads sample its centre, so their colour comes from
    // the vertex colours alone.
    scene.textures.push_back({2, 1, 1, {255, 255, 255, 255}, false});
    ImFont* font = scene.atlas.AddFontDefault();
    unsigned char* alpha = nullptr;
    int atlas_width = 0, atlas_height = 0;
    // Building the atlas here fixes its size and glyph rectangles before AddText; SetTexID below
    // makes the text commands name texture 3.
    scene.atlas.GetTexDataAsAlpha8(&alpha, &atlas_width, &atlas_height);
    const auto atlas_size = static_cast<std::size_t>(atlas_width) * static_cast<std::size_t>(atlas_height);
    scene.textures.push_back({3, static_cast<std::size_t>(atlas_width),
                              static_cast<std::size_t>(atlas_height), font_atlas_texels({alpha, atlas_size}),
                              true});
    scene.atlas.SetTexID(to_imgui(3));

    ImDrawList& list = scene.list;
    // Without an ImGui frame nothing resets the list, so this empties it and opens its first
    // command before anything is pushed.
    list._ResetForNewFrame();
    // The clip rectangle covers the whole window in points; both painters turn it into a scissor
    // box per scale.
    list.PushClipRect(ImVec2(0, 0), ImVec2(WIDTH, HEIGHT));
    list.PushTextureID(to_imgui(1));
    polygon(list, {{{0, 0}, {0, 0}, IM_COL32_WHITE},
                   {{256, 0}, {1, 0}, IM_COL32_WHITE},
                   {{256, 256}, {1, 1}, IM_COL32_WHITE},
                   {{0, 256}, {0, 1}, IM_COL32_WHITE}});
    // A triangle with fractional corners and texture coordinates whose vertex colours include a
    // very low alpha of 7.
    polygon(list, {{{3.3f, 260.7f}, {0.1f, 0.9f}, IM_COL32(200, 100, 50, 180)},
                   {{250.1f, 300.2f}, {0.95f, 0.05f}, IM_COL32(20, 240, 130, 255)},
                   {{120.5f, 505.9f}, {0.3f, 0.6f}, IM_COL32(255, 255, 255, 7)}});
    polygon(list, {{{600.3f, 20.6f}, {0, 0}, IM_COL32_WHITE},
                   {{856.3f, 20.6f}, {1, 0}, IM_COL32_WHITE},
                   {{856.3f, 276.6f}, {1, 1}, IM_COL32_WHITE},
                   {{600.3f, 276.6f}, {0, 1}, IM_COL32_WHITE}});
    list.PopTextureID();
    list.PushTextureID(to_imgui(2));
    // Colour and alpha gradients over alpha 255, 40, 128 and 0, drawn through the white texel.
    polygon(list, {{{256, 0}, {0.5f, 0.5f}, IM_COL32(255, 0, 0, 255)},
                   {{512, 0}, {0.5f, 0.5f}, IM_COL32(0, 255, 0, 40)},
                   {{512, 256}, {0.5f, 0.5f}, IM_COL32(0, 0, 255, 128)},
                   {{256, 256}, {0.5f, 0.5f}, IM_COL32(255, 255, 255, 0)}});
    polygon(list, {{{256, 256}, {0.5f, 0.5f}, IM_COL32(0, 0, 0, 255)},
                   {{512, 256}, {0.5f, 0.5f}, IM_COL32(255, 255, 255, 255)},
                   {{512, 512}, {0.5f, 0.5f}, IM_COL32(9, 10, 11, 1)},
                   {{256, 512}, {0.5f, 0.5f}, IM_COL32(128, 64, 32, 200)}});
    list.PopTextureID();
    list.PushTextureID(to_imgui(3));
    const char* const text = "Vvedite imya: The quick brown fox jumps 0123456789 {}[]()";
    for (int row = 0; row < 16; ++row) {
        // Each row shifts by a fractional amount: row 4 starts at x 521.48, y 351.2 with size
        // 13.5, since the size cycles through 13, 13.5 and 14.
        const float x = 520.0f + 0.37f * static_cast<float>(row),
                    y = 290.0f + 15.3f * static_cast<float>(row);
        const ImU32 colour = row % 2 ? IM_COL32(230, 220, 200, 255) : IM_COL32(250, 80, 60, 200);
        list.AddText(font, 13.0f + 0.5f * static_cast<float>(row % 3), ImVec2(x, y), colour, text);
    }
    list.PopTextureID();
    list.PopClipRect();
}

// CmdLists stores the address of the caller's pointer, so that pointer must stay alive for as long
// as the returned data is painted.
ImDrawData draw_data(ImDrawList*& list) {
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = &list;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list->VtxBuffer.Size;
    data.TotalIdxCount = list->IdxBuffer.Size;
    return data;
}

// glReadPixels is looked up through proc on each call; both paths are read the same bottom-up way,
// so their bytes can be compared directly.
std::vector<std::uint8_t> read_back(const gl::Functions& gl) {
    auto read_pixels = reinterpret_cast<void(VELMORA_GLAPI*)(
        gl::GLint, gl::GLint, gl::GLsizei, gl::GLsizei, gl::GLenum, gl::GLenum, void*)>(proc("glReadPixels"));
    std::vector<std::uint8_t> out(static_cast<std::size_t>(WIDTH) * HEIGHT * 4);
    gl.PixelStorei(PACK_ALIGNMENT, 1);
    read_pixels(0, 0, WIDTH, HEIGHT, gl::RGBA, gl::UNSIGNED_BYTE, out.data());
    return out;
}

// A fresh Painter per call receives every scene texture in one delta with the same texels the
// reference uploads, then clears to the reference's clear colour before painting.
std::vector<std::uint8_t> paint(const gl::Functions& gl, Scene& scene, float ppp) {
    Painter painter(gl, WIDTH, HEIGHT);
    TexturesDelta textures;
    for (const SceneTexture& t : scene.textures) {
        textures.set.emplace_back(t.id, ImageDelta{std::nullopt, t.width, t.height, t.texels, t.intensity});
    }
    ImDrawList* list = &scene.list;
    painter.clear(0.1f, 0.2f, 0.3f, 1.0f);
    painter.paint(ppp, draw_data(list), std::move(textures));
    return read_back(gl);
}

// The shaders before the position moved to the CPU: the reference for every pixel.
const std::string REFERENCE_HEADER = R"(#version 110
vec3 linear_from_srgb(vec3 srgb) {
    vec3 cutoff = vec3(lessThan(srgb, vec3(10.31475)));
    vec3 lower = srgb / vec3(3294.6);
    vec3 higher = pow((srgb + vec3(14.025)) / vec3(269.025), vec3(2.4));
    return mix(higher, lower, cutoff);
}

vec4 linear_from_srgba(vec4 srgba) {
    return vec4(linear_from_srgb(srgba.rgb), srgba.a / 255.0);
}
)";

// Positions are in points: u_screen_size is WIDTH / ppp, so at 1.25 a point at x 710.4 lands on
// the right edge of the 888-pixel window.
const std::string REFERENCE_VERTEX_SHADER = REFERENCE_HEADER + R"(
uniform vec2 u_screen_size;
attribute vec2 a_pos;
attribute vec2 a_tc;
attribute vec4 a_srgba;
varying vec2 v_tc;
varying vec4 v_rgba;

void main() {
    gl_Position = vec4(2.0 * a_pos.x / u_screen_size.x - 1.0, 1.0 - 2.0 * a_pos.y / u_screen_size.y, 0.0, 1.0);
    v_tc = a_tc;
    v_rgba = linear_from_srgba(a_srgba);
    v_rgba.a = pow(v_rgba.a, 1.6);
}
)";

// The texel is scaled back to 0..255 and linearised, its colour is divided by its alpha, its alpha
// is raised to the power 1.5, and its colour is multiplied by that alpha again before the vertex
// colour multiplies it.
const std::string REFERENCE_FRAGMENT_SHADER = REFERENCE_HEADER + R"(
uniform sampler2D u_sampler;
varying vec4 v_rgba;
varying vec2 v_tc;

void main() {
    vec4 texture_rgba = linear_from_srgba(texture2D(u_sampler, v_tc) * 255.0);
    if (texture_rgba.a > 0.0) {
        texture_rgba.rgb /= texture_rgba.a;
    }
    texture_rgba.a *= sqrt(texture_rgba.a);
    if (texture_rgba.a > 0.0) {
        texture_rgba.rgb *= texture_rgba.a;
    }
    gl_FragColor = v_rgba * texture_rgba;
}
)";

// The reference shaders with the painter's state, buffers and textures.
std::vector<std::uint8_t> paint_reference(const gl::Functions& gl, const Scene& scene, float ppp) {
    // Compile results are not checked one by one; a failed compile shows up only as the failed
    // link expectation.
    auto compile = [&](gl::GLenum type, const char* source) {
        gl::GLuint shader = gl.CreateShader(type);
        gl.ShaderSource(shader, 1, &source, nullptr);
        gl.CompileShader(shader);
        return shader;
    };
    gl::GLuint program = gl.CreateProgram();
    gl.AttachShader(program, compile(gl::VERTEX_SHADER, REFERENCE_VERTEX_SHADER.c_str()));
    gl.AttachShader(program, compile(gl::FRAGMENT_SHADER, REFERENCE_FRAGMENT_SHADER.c_str()));
    gl.LinkProgram(program);
    gl::GLint linked = 0;
    gl.GetProgramiv(program, gl::LINK_STATUS, &linked);
    EXPECT_TRUE(linked);

    // Maps painter ids to GL texture names, so each command binds the texture its id names; an
    // unknown id makes names.at throw.
    std::map<TextureId, gl::GLuint> names;
    for (const SceneTexture& t : scene.textures) {
        gl::GLuint name = 0;
        gl.GenTextures(1, &name);
        gl.BindTexture(gl::TEXTURE_2D, name);
        // Edge clamping and nearest filtering fix the sampled texels, so any path with different
        // sampling could not match byte for byte.
        for (gl::GLenum wrap : {gl::TEXTURE_WRAP_S, gl::TEXTURE_WRAP_T})
            gl.TexParameteri(gl::TEXTURE_2D, wrap, static_cast<gl::GLint>(gl::CLAMP_TO_EDGE));
        for (gl::GLenum filter : {gl::TEXTURE_MIN_FILTER, gl::TEXTURE_MAG_FILTER})
            gl.TexParameteri(gl::TEXTURE_2D, filter, static_cast<gl::GLint>(gl::NEAREST));
        // The font atlas has one byte per texel, so its rows are read unpadded only with an
        // alignment of 1.
        gl.PixelStorei(gl::UNPACK_ALIGNMENT, 1);
        gl.TexImage2D(gl::TEXTURE_2D, 0, static_cast<gl::GLint>(t.intensity ? gl::INTENSITY8 : gl::RGBA),
                      static_cast<gl::GLsizei>(t.width), static_cast<gl::GLsizei>(t.height), 0,
                      t.intensity ? gl::LUMINANCE : gl::RGBA, gl::UNSIGNED_BYTE, t.texels.data());
        names[t.id] = name;
    }

    const ImDrawList& list = scene.list;
    std::vector<float> positions, tcs;
    std::vector<std::uint8_t> colours;
    // Each vertex is split into three tightly packed arrays (stride 0), and its colour is unpacked
    // channel by channel and premultiplied before upload.
    for (const ImDrawVert& v : list.VtxBuffer) {
        positions.insert(positions.end(), {v.pos.x, v.pos.y});
        tcs.insert(tcs.end(), {v.uv.x, v.uv.y});
        const auto c = premultiply_srgba(static_cast<std::uint8_t>(v.col >> IM_COL32_R_SHIFT),
                                         static_cast<std::uint8_t>(v.col >> IM_COL32_G_SHIFT),
                                         static_cast<std::uint8_t>(v.col >> IM_COL32_B_SHIFT),
                                         static_cast<std::uint8_t>(v.col >> IM_COL32_A_SHIFT));
        colours.insert(colours.end(), c.begin(), c.end());
    }
    gl::GLuint buffers[4];
    gl.GenBuffers(4, buffers);
    auto attribute = [&](gl::GLuint buffer, const char* name, int size, gl::GLenum type, const void* data,
                         std::size_t bytes) {
        gl.BindBuffer(gl::ARRAY_BUFFER, buffer);
        gl.BufferData(gl::ARRAY_BUFFER, static_cast<gl::GLsizeiptr>(bytes), data, gl::STREAM_DRAW);
        const auto loc = static_cast<gl::GLuint>(gl.GetAttribLocation(program, name));
        gl.VertexAttribPointer(loc, size, type, 0, 0, nullptr);
        gl.EnableVertexAttribArray(loc);
    };
    attribute(buffers[0], "a_pos", 2, gl::FLOAT, positions.data(), positions.size() * sizeof(float));
    attribute(buffers[1], "a_tc", 2, gl::FLOAT, tcs.data(), tcs.size() * sizeof(float));
    // The colour bytes are not normalised, so the shader receives 0..255 values, which
    // linear_from_srgba expects when it divides alpha by 255.
    attribute(buffers[2], "a_srgba", 4, gl::UNSIGNED_BYTE, colours.data(), colours.size());
    gl.BindBuffer(gl::ELEMENT_ARRAY_BUFFER, buffers[3]);
    gl.BufferData(gl::ELEMENT_ARRAY_BUFFER,
                  static_cast<gl::GLsizeiptr>(list.IdxBuffer.Size * sizeof(ImDrawIdx)), list.IdxBuffer.Data,
                  gl::STREAM_DRAW);

    gl.Viewport(0, 0, WIDTH, HEIGHT);
    gl.ClearColor(0.1f, 0.2f, 0.3f, 1.0f);
    gl.Clear(gl::COLOR_BUFFER_BIT);
    // sRGB writes are on only for this draw and are turned off before the read-back and before the
    // painter's own draw.
    gl.Enable(gl::FRAMEBUFFER_SRGB);
    gl.Enable(gl::BLEND);
    // Premultiplied blending, since both the vertex and the texture colours reach the fragment
    // shader premultiplied.
    gl.BlendFunc(gl::ONE, gl::ONE_MINUS_SRC_ALPHA);
    gl.ActiveTexture(gl::TEXTURE0);
    gl.UseProgram(program);
    gl.Uniform2f(gl.GetUniformLocation(program, "u_screen_size"), static_cast<float>(WIDTH) / ppp,
                 static_cast<float>(HEIGHT) / ppp);
    gl.Uniform1i(gl.GetUniformLocation(program, "u_sampler"), 0);
    // Commands without elements, such as the trailing one the list keeps, are skipped; each
    // remaining command binds its texture, scissors to its clip rectangle at this scale and draws
    // its own index range.
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.ElemCount == 0) continue;
        gl.BindTexture(gl::TEXTURE_2D, names.at(from_imgui(cmd.GetTexID())));
        const ScissorBox box = scissor_from_clip(cmd.ClipRect, ppp, WIDTH, HEIGHT);
        gl.Enable(gl::SCISSOR_TEST);
        gl.Scissor(box.x, box.y, box.width, box.height);
        // The index offset is in bytes and UNSIGNED_SHORT matches ImGui's default 16-bit
        // ImDrawIdx.
        gl.DrawElements(
            gl::TRIANGLES, static_cast<gl::GLsizei>(cmd.ElemCount), gl::UNSIGNED_SHORT,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(cmd.IdxOffset * sizeof(ImDrawIdx))));
        gl.Disable(gl::SCISSOR_TEST);
    }
    gl.Disable(gl::FRAMEBUFFER_SRGB);
    gl.UseProgram(0);
    return read_back(gl);
}

// A driver whose extension list and missing entry point a case chooses.
const char* g_extensions = "";
// The name of the one entry point fake_proc reports as absent; when it is empty, every name
// resolves.
const char* g_missing = "";
const char* g_version = "";
// Returns the extension list for EXTENSIONS and the version string for any other name.
const gl::GLubyte* VELMORA_GLAPI fake_get_string(gl::GLenum name) {
    return reinterpret_cast<const gl::GLubyte*>(name == gl::EXTENSIONS ? g_extensions : g_version);
}
void VELMORA_GLAPI fake_entry_point() {}
// Every name other than the missing one resolves, glGetString to the fake that reports strings and
// all others to a do-nothing function, so a case changes only what it names.
void* fake_proc(const char* name) {
    if (std::string_view(name) == g_missing) return nullptr;
    if (std::string_view(name) == "glGetString") return reinterpret_cast<void*>(&fake_get_string);
    return reinterpret_cast<void*>(&fake_entry_point);
}

// The assembly path is expected only with a Mesa version string, both extension names as whole
// words in any order, and every entry point present; a longer name that starts with an extension
// name, or a missing glGetIntegerv, also rules it out.
TEST(GlLoader, AssemblyProgramsNeedMesaBothExtensionsAndAllTheirEntryPoints) {
    const char* const mesa = "2.1 Mesa 22.3.6";
    const struct {
        const char* version;
        const char* extensions;
        const char* missing;
        bool expected;
    } cases[] = {
        {mesa, "GL_ARB_fragment_program GL_ARB_vertex_program", "", true},
        {mesa, "GL_ARB_vertex_program GL_EXT_x GL_ARB_fragment_program", "", true},
        {"4.6.0 NVIDIA 535.54", "GL_ARB_fragment_program GL_ARB_vertex_program", "", false},
        {mesa, "GL_ARB_vertex_program", "", false},
        {mesa, "GL_ARB_fragment_program_shadow GL_ARB_vertex_program", "", false},
        {mesa, "GL_ARB_fragment_program GL_ARB_vertex_program", "glProgramStringARB", false},
        {mesa, "GL_ARB_fragment_program GL_ARB_vertex_program", "glGetIntegerv", false},
        {mesa, "", "", false},
    };
    for (const auto& c : cases) {
        g_version = c.version;
        g_extensions = c.extensions;
        g_missing = c.missing;
        EXPECT_EQ(gl::load_functions(fake_proc).has_arb_programs, c.expected)
            << c.version << " / " << c.extensions << " / " << c.missing;
    }
}

TEST(PainterPrograms, BothPathsPaintTheReferencePixels) {
    HiddenWindow window;
    if (!window.ok()) GTEST_SKIP() << "no OpenGL window here";
    // Both function sets come from the real driver; the copy with has_arb_programs forced false
    // makes the painter take the GLSL path.
    const gl::Functions arb = gl::load_functions(proc);
    gl::Functions glsl = arb;
    glsl.has_arb_programs = false;
    Scene scene;
    fill(scene);

    // One whole and one fractional scale, so the reference's clip-space division and the painter's
    // CPU positions meet rounding at both.
    for (float ppp : {1.0f, 1.25f}) {
        const auto expected = paint_reference(glsl, scene, ppp);
        // The draw reached the canvas: far more colours than the clear colour.
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i < expected.size(); i += 4) {
            colours.insert(static_cast<std::uint32_t>(expected[i] | expected[i + 1] << 8 |
                                                      expected[i + 2] << 16 | expected[i + 3] << 24));
        }
        EXPECT_GT(colours.size(), 10000u);
        for (const gl::Functions* path : {static_cast<const gl::Functions*>(&glsl), &arb}) {
            // A driver without the assembly programs tests only the GLSL path.
            if (path == &arb && !arb.has_arb_programs) continue;
            const auto actual = paint(*path, scene, ppp);
            ASSERT_EQ(actual.size(), expected.size());
            // The first differing byte index divided by 4 gives the pixel, and largest is the
            // biggest byte difference, both only for the failure message.
            std::size_t differing = 0, first = 0;
            int largest = 0;
            for (std::size_t i = 0; i < actual.size(); ++i) {
                if (actual[i] == expected[i]) continue;
                if (differing++ == 0) first = i;
                largest = std::max(largest, std::abs(actual[i] - expected[i]));
            }
            EXPECT_EQ(differing, 0u) << (path == &arb ? "assembly" : "GLSL") << " at " << ppp
                                     << " pixels per point: first at pixel " << first / 4 << ", largest "
                                     << largest;
        }
    }
}

} // namespace

/*
 * Converts ImGui's draw data into OpenGL draws and prepares the pixels and colours those draws
 * need. Free functions premultiply straight-alpha sRGB bytes in linear light through a lookup
 * table, shape font coverage, map points to clip space and clip rectangles to scissor boxes, and
 * digest a frame's draw data. Painter collects the GUI's texture requests in queued_. paint moves
 * them out, applies the sets through set_texture and upload_pending, draws every list with
 * paint_list, and only then deletes freed textures. Drawing uses the ARB assembly programs when
 * they load, and otherwise the GLSL program built here.
 */
#include "gui_backend/painter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "appcore/log.hpp"
#include "gui_backend/window.hpp"
#include "utils/text.hpp"

namespace velmora::gui_backend {

// paint_list draws with gl::UNSIGNED_SHORT and sizes index buffers and offsets with
// sizeof(ImDrawIdx), so any other index width would misread every index.
static_assert(sizeof(ImDrawIdx) == 2, "the painter sends 16-bit indices");

namespace {

// Both shaders start with the GLSL version and the sRGB decoding they share.
const char* const SHADER_HEADER = R"(#version 110

// 0-255 sRGB -> 0-1 linear.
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

// The position arrives in clip space (`clip_from_points`), the same bits for these shaders and
// the assembly programs.
const char* const VERTEX_SHADER = R"(
attribute vec2 a_pos;
attribute vec2 a_tc;
attribute vec4 a_srgba;
varying vec2 v_tc;
varying vec4 v_rgba;

void main() {
    gl_Position = vec4(a_pos, 0.0, 1.0);
    v_tc = a_tc;
    v_rgba = linear_from_srgba(a_srgba);
    v_rgba.a = pow(v_rgba.a, 1.6);
}
)";

// The texture holds premultiplied sRGB texels. Each sample is scaled back to bytes and decoded,
// divided by its alpha to get the straight colour, given alpha a * sqrt(a), premultiplied again
// and multiplied by the vertex colour. Both alpha tests keep a zero-alpha texel from dividing by
// zero.
const char* const FRAGMENT_SHADER = R"(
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

// CPU counterpart of the shader's linear_from_srgb for one byte. For integer input, s <= 10 picks
// the same branch as the shader's lessThan cutoff.
float linear_from_gamma_byte(int s) {
    return s <= 10 ? static_cast<float>(s) / 3294.6f
                   : std::pow((static_cast<float>(s) + 14.025f) / 269.025f, 2.4f);
}

// Inverse of linear_from_gamma_byte. Out-of-range input saturates: l <= 0 gives 0 and l > 1 gives
// 255. Other values are rounded to the nearest byte by floor(v + 0.5).
std::uint8_t gamma_byte_from_linear(float l) {
    float v;
    if (l <= 0.0f) return 0;
    if (l <= 0.0031308f) {
        v = 3294.6f * l;
    } else if (l <= 1.0f) {
        v = 269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f;
    } else {
        return 255;
    }
    return static_cast<std::uint8_t>(std::clamp(std::floor(v + 0.5f), 0.0f, 255.0f));
}

// premultiplied channel = LUT[alpha][channel]; 64 KiB, built once.
const std::array<std::array<std::uint8_t, 256>, 256>& premultiply_table() {
    // A function-local static, so the 65,536 entries are computed on first use and shared
    // afterwards. Each entry decodes the channel to linear, scales it by a/255 and encodes it
    // again.
    static const auto table = [] {
        std::array<std::array<std::uint8_t, 256>, 256> t{};
        for (int a = 0; a < 256; ++a) {
            for (int c = 0; c < 256; ++c) {
                // Opaque colours are copied unchanged, so the decode and encode round trip can
                // never shift a byte of an opaque pixel.
                if (a == 255) {
                    t[a][c] = static_cast<std::uint8_t>(c);
                } else {
                    t[a][c] =
                        gamma_byte_from_linear(linear_from_gamma_byte(c) * (static_cast<float>(a) / 255.0f));
                }
            }
        }
        return t;
    }();
    return table;
}

gl::GLuint compile(const gl::Functions& gl, gl::GLenum type, const char* source) {
    gl::GLuint shader = gl.CreateShader(type);
    // The shared header is passed as the first of two source strings, so both shaders get the
    // version line and the sRGB helpers without concatenation.
    const char* const parts[] = {SHADER_HEADER, source};
    gl.ShaderSource(shader, 2, parts, nullptr);
    gl.CompileShader(shader);
    gl::GLint ok = 0;
    gl.GetShaderiv(shader, gl::COMPILE_STATUS, &ok);
    if (!ok) {
        gl::GLint len = 0;
        gl.GetShaderiv(shader, gl::INFO_LOG_LENGTH, &len);
        // The buffer is at least one byte even when the driver reports a zero length. The resize
        // below trims at the first NUL, so the terminator and any unused tail are dropped before
        // the log is checked and reported.
        std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
        gl.GetShaderInfoLog(shader, len, nullptr, log.data());
        log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
        fatal(utils::text::is_valid_utf8(log) ? log : "ShaderInfoLog not valid utf8");
    }
    return shader;
}

gl::GLuint attrib(const gl::Functions& gl, gl::GLuint program, const char* name, const char* assertion) {
    gl::GLint loc = gl.GetAttribLocation(program, name);
    // A negative location means the linked program has no such active attribute. The caller's
    // assertion text becomes the fatal message.
    if (loc < 0) fatal(assertion);
    return static_cast<gl::GLuint>(loc);
}

} // namespace

std::array<std::uint8_t, 4> premultiply_srgba(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                              std::uint8_t a) {
    // The row is chosen by alpha and indexed by each colour channel. Alpha itself passes through
    // unchanged.
    const auto& row = premultiply_table()[a];
    return {row[r], row[g], row[b], a};
}

std::uint8_t font_texel(std::uint8_t coverage) {
    float c = static_cast<float>(coverage) / 255.0f;
    // The exponent below 1 raises partial coverage, and the + 0.5 rounds. For example, coverage 0
    // gives 0 and coverage 255 gives 255.
    float v = std::pow(c, 0.55f) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

std::vector<std::uint8_t> font_atlas_texels(std::span<const std::uint8_t> alpha) {
    std::array<std::uint8_t, 256> lut{};
    // The 256 possible texel values are computed once per call, so a large atlas needs only table
    // lookups.
    for (int i = 0; i < 256; ++i) lut[i] = font_texel(static_cast<std::uint8_t>(i));
    std::vector<std::uint8_t> out(alpha.size());
    std::transform(alpha.begin(), alpha.end(), out.begin(), [&](std::uint8_t c) { return lut[c]; });
    return out;
}

std::vector<std::uint8_t> premultiplied_rgba(std::span<const std::uint8_t> straight) {
    std::vector<std::uint8_t> out(straight.begin(), straight.end());
    premultiply_rgba_in_place(out);
    return out;
}

void premultiply_rgba_in_place(std::span<std::uint8_t> rgba) {
    // Only whole four-byte texels are converted. Any trailing one to three bytes are left as they
    // were.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        auto p = premultiply_srgba(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]);
        std::copy(p.begin(), p.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

namespace {

struct Digest {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    void word(std::uint64_t w) {
        // Each word is combined with the running value and then multiplied, so the order of words
        // affects the result.
        h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
    }
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        // Reads eight-byte chunks in the machine's byte order. The digest therefore compares
        // frames on one machine only.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, p + i, n - i);
        // The remaining 0 to 7 bytes are zero-padded, and the length is mixed into the top byte.
        // As a result, a buffer and the same buffer with extra zero bytes in its tail give
        // different words.
        word(tail ^ (static_cast<std::uint64_t>(n) << 56));
    }
};

} // namespace

// Textures enter the digest by id only, not by their pixels. Neither pixels_per_point nor the
// canvas size is included.
std::uint64_t draw_data_fingerprint(const ImDrawData& draw_data) {
    Digest d;
    d.word(static_cast<std::uint64_t>(draw_data.CmdListsCount));
    for (int i = 0; i < draw_data.CmdListsCount; ++i) {
        const ImDrawList& list = *draw_data.CmdLists[i];
        d.bytes(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        d.bytes(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            d.bytes(&cmd.ClipRect, sizeof(cmd.ClipRect));
            d.word(from_imgui(cmd.GetTexID()));
            // Two 32-bit fields are packed into one word: the vertex offset in the high half and
            // the index offset in the low half.
            d.word((static_cast<std::uint64_t>(cmd.VtxOffset) << 32) ^ cmd.IdxOffset);
            d.word((static_cast<std::uint64_t>(cmd.ElemCount) << 32) ^
                   static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.UserCallback)));
        }
    }
    return d.h;
}

ImVec2 clip_from_points(ImVec2 pos, float screen_width, float screen_height) {
    // Example on an 800 by 600 point screen: (0, 0) becomes (-1, 1) and (800, 600) becomes (1,
    // -1). The y axis is flipped because ImGui's y grows downward.
    return {2.0f * pos.x / screen_width - 1.0f, 1.0f - 2.0f * pos.y / screen_height};
}

ScissorBox scissor_from_clip(ImVec4 clip, float ppp, int canvas_width, int canvas_height) {
    const float w = static_cast<float>(canvas_width), h = static_cast<float>(canvas_height);
    float min_x = std::clamp(clip.x * ppp, 0.0f, w);
    float min_y = std::clamp(clip.y * ppp, 0.0f, h);
    // Each maximum is clamped to at least its minimum, so an inverted or off-canvas rectangle
    // gives a zero-sized box and never a negative one.
    float max_x = std::clamp(clip.z * ppp, min_x, w);
    float max_y = std::clamp(clip.w * ppp, min_y, h);
    int x0 = static_cast<int>(std::lround(min_x)), y0 = static_cast<int>(std::lround(min_y));
    int x1 = static_cast<int>(std::lround(max_x)), y1 = static_cast<int>(std::lround(max_y));
    // Example: clip (10, 20, 110, 70), ppp 2, canvas 400 by 300. Pixels run from (20, 40) to (220,
    // 140), which gives the box x 20, y 300 - 140 = 160, width 200, height 100.
    return {x0, canvas_height - y1, x1 - x0, y1 - y0};
}

Painter::Painter(const gl::Functions& gl, int canvas_width, int canvas_height)
    : gl_(gl), canvas_width_(canvas_width), canvas_height_(canvas_height) {
    if (!gl.missing.empty()) {
        std::string names;
        // Joins the missing function names with ", " so that all of them appear in one fatal
        // message.
        for (const auto& n : gl.missing) names += (names.empty() ? "" : ", ") + n;
        fatal("OpenGL functions not available: " + names, FatalCause::NoOpenGl21);
    }
    if (auto arb = load_arb_programs(gl)) {
        arb_ = *arb;
        // The assembly programs read fixed attribute indices, so no location lookup is needed on
        // this path.
        a_pos_ = ARB_POSITION_ATTRIB;
        a_tc_ = ARB_TEX_COORD_ATTRIB;
        a_srgba_ = ARB_COLOUR_ATTRIB;
    } else {
        // The warning is logged only when the context advertised assembly programs and they still
        // failed. Otherwise GLSL is the expected path.
        if (gl.has_arb_programs)
            appcore::log::warn("launcher::gui_backend::painter",
                               "Assembly programs refused ({}); drawing with GLSL", arb.error().detail);
        build_glsl_program();
    }
    if (gl.has_vao) {
        // The vertex array is bound here and again in paint_list, so the attribute setup there is
        // recorded in it.
        gl.GenVertexArrays(1, &vao_);
        gl.BindVertexArray(vao_);
    }
    // One GenBuffers call creates all four buffers: indices, positions, texture coordinates and
    // colours.
    gl::GLuint buffers[4];
    gl.GenBuffers(4, buffers);
    index_buffer_ = buffers[0];
    pos_buffer_ = buffers[1];
    tc_buffer_ = buffers[2];
    colour_buffer_ = buffers[3];
}

void Painter::build_glsl_program() {
    const gl::Functions& gl = gl_;
    gl::GLuint vs = compile(gl, gl::VERTEX_SHADER, VERTEX_SHADER);
    gl::GLuint fs = compile(gl, gl::FRAGMENT_SHADER, FRAGMENT_SHADER);
    program_ = gl.CreateProgram();
    gl.AttachShader(program_, vs);
    gl.AttachShader(program_, fs);
    gl.LinkProgram(program_);
    gl::GLint ok = 0;
    gl.GetProgramiv(program_, gl::LINK_STATUS, &ok);
    if (!ok) {
        gl::GLint len = 0;
        gl.GetProgramiv(program_, gl::INFO_LOG_LENGTH, &len);
        std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
        gl.GetProgramInfoLog(program_, len, nullptr, log.data());
        log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
        fatal(utils::text::is_valid_utf8(log) ? log : "ProgramInfoLog not valid utf8");
    }
    // The shader objects stay attached; the context's destruction releases everything.
    a_pos_ = attrib(gl, program_, "a_pos", "assertion failed: a_pos_loc >= 0");
    a_tc_ = attrib(gl, program_, "a_tc", "assertion failed: a_tc_loc >= 0");
    a_srgba_ = attrib(gl, program_, "a_srgba", "assertion failed: a_srgba_loc >= 0");
    // May be -1 if the sampler is unused. glUniform1i then has no effect.
    u_sampler_ = gl.GetUniformLocation(program_, "u_sampler");
}

TextureId Painter::create_texture(std::size_t width, std::size_t height,
                                  std::span<const std::uint8_t> straight_rgba) {
    // Only the byte count is checked: four bytes per texel. The straight pixels are premultiplied
    // into a new vector at once, and the GL texture is created at the next paint.
    if (straight_rgba.size() != width * height * 4) fatal("Texture pixel count does not match its size.");
    TextureId id = allocate_texture_id();
    queued_.set.emplace_back(id, ImageDelta{std::nullopt, width, height, premultiplied_rgba(straight_rgba)});
    return id;
}

TextureId Painter::create_premultiplied_texture(std::size_t width, std::size_t height,
                                                std::vector<std::uint8_t> premultiplied_rgba) {
    if (premultiplied_rgba.size() != width * height * 4)
        fatal("Texture pixel count does not match its size.");
    TextureId id = allocate_texture_id();
    queued_.set.emplace_back(id, ImageDelta{std::nullopt, width, height, std::move(premultiplied_rgba)});
    return id;
}

void Painter::free_texture(TextureId id) {
    // Freed ids are applied at the end of the next paint, after drawing, so the current frame can
    // still draw with them.
    queued_.free.push_back(id);
}

void Painter::set_font_atlas(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    // A rebuilt atlas (the fonts of a new scale) replaces the old one's texture; building cleared
    // the atlas' own id.
    if (!font_texture_) font_texture_ = atlas.TexID ? from_imgui(atlas.TexID) : allocate_texture_id();
    const TextureId id = font_texture_;
    std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    queued_.set.emplace_back(id,
                             ImageDelta{std::nullopt, static_cast<std::size_t>(w),
                                        static_cast<std::size_t>(h), font_atlas_texels({pixels, n}), true});
    atlas.SetTexID(to_imgui(id));
    // The glyph tables stay; the CPU copy of the pixels is no longer needed, nor are the inputs
    // per-size records (the font files themselves are the executable's own bytes, never copied).
    atlas.ClearTexData();
    atlas.ClearInputData();
}

void Painter::clear(float r, float g, float b, float a) {
    // The viewport is set here as well, because set_canvas_size may have changed the canvas since
    // the last paint.
    gl_.Viewport(0, 0, canvas_width_, canvas_height_);
    gl_.ClearColor(r, g, b, a);
    gl_.Clear(gl::COLOR_BUFFER_BIT);
}

void Painter::set_texture(TextureId id, ImageDelta delta) {
    // An intensity delta carries one byte per texel and an RGBA delta four, so a partial update
    // must match its texture's format, as checked below.
    if (delta.rgba.size() != delta.width * delta.height * (delta.intensity ? 1 : 4))
        fatal("Texture pixel count does not match its size.");
    if (!delta.pos) {
        auto it = textures_.find(id);
        // A whole-texture set replaces the record. Its old GL texture is deleted, and the new
        // record has no name, so upload_pending creates and fills a new one.
        if (it != textures_.end() && it->second.name) gl_.DeleteTextures(1, &*it->second.name);
        GlTexture tex;
        tex.width = delta.width;
        tex.height = delta.height;
        tex.pixels = std::move(delta.rgba);
        tex.intensity = delta.intensity;
        tex.dirty = true;
        textures_[id] = std::move(tex);
        return;
    }
    auto it = textures_.find(id);
    if (it == textures_.end()) {
        // A partial update of an id that was never set is reported on stderr and ignored. It is
        // not fatal.
        std::fprintf(stderr, "Painter: partial update of unknown texture %llu skipped\n",
                     static_cast<unsigned long long>(id));
        return;
    }
    if (it->second.intensity != delta.intensity)
        fatal("A texture part does not have its texture's texel format.");
    update_texture_part(it->second, (*delta.pos)[0], (*delta.pos)[1], delta.width, delta.height, delta.rgba);
}

void Painter::update_texture_part(GlTexture& tex, std::size_t x, std::size_t y, std::size_t w, std::size_t h,
                                  const std::vector<std::uint8_t>& rgba) {
    // Bounds are checked before anything is copied or uploaded. A rectangle that overflows the
    // texture ends the program.
    if (x + w > tex.width) fatal("assertion failed: x_offset + width <= self.size.0 as _");
    if (y + h > tex.height) fatal("assertion failed: y_offset + height <= self.size.1 as _");
    const std::size_t bpp = tex.intensity ? 1 : 4;
    if (!tex.name) {
        // Not uploaded yet (created in this same batch): patch the pending pixels instead.
        for (std::size_t row = 0; row < h; ++row) {
            // Copies row by row because source rows are w texels wide and destination rows
            // tex.width. Example: x 1, y 1, bpp 4, tex.width 4 puts the first row at byte (1 * 4 +
            // 1) * 4 = 20.
            std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(row * w * bpp), w * bpp,
                        tex.pixels.begin() + static_cast<std::ptrdiff_t>(((y + row) * tex.width + x) * bpp));
        }
        tex.dirty = true;
        return;
    }
    gl_.BindTexture(gl::TEXTURE_2D, *tex.name);
    gl_.PixelStorei(gl::UNPACK_ALIGNMENT, 1);
    // An uploaded texture is patched directly on the GPU. Its pixels stay empty, so upload_pending
    // only clears the dirty flag.
    gl_.TexSubImage2D(gl::TEXTURE_2D, 0, static_cast<gl::GLint>(x), static_cast<gl::GLint>(y),
                      static_cast<gl::GLsizei>(w), static_cast<gl::GLsizei>(h),
                      tex.intensity ? gl::LUMINANCE : gl::RGBA, gl::UNSIGNED_BYTE, rgba.data());
    tex.dirty = true;
}

void Painter::upload_pending() {
    for (auto& [id, tex] : textures_) {
        // Skips textures that are already uploaded and unchanged. A texture without a name is
        // always handled, since it still needs a GL texture.
        if (tex.name && !tex.dirty) continue;
        if (!tex.name) {
            gl::GLuint name = 0;
            gl_.GenTextures(1, &name);
            tex.name = name;
            gl_.BindTexture(gl::TEXTURE_2D, name);
            // Clamped edges and nearest filtering apply to every texture this painter creates.
            gl_.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_WRAP_S, static_cast<gl::GLint>(gl::CLAMP_TO_EDGE));
            gl_.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_WRAP_T, static_cast<gl::GLint>(gl::CLAMP_TO_EDGE));
            gl_.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_MIN_FILTER, static_cast<gl::GLint>(gl::NEAREST));
            gl_.TexParameteri(gl::TEXTURE_2D, gl::TEXTURE_MAG_FILTER, static_cast<gl::GLint>(gl::NEAREST));
        } else {
            gl_.BindTexture(gl::TEXTURE_2D, *tex.name);
        }
        // Empty pixels mean the GPU copy is already current, for example after a direct
        // TexSubImage2D patch.
        if (!tex.pixels.empty()) {
            gl_.PixelStorei(gl::UNPACK_ALIGNMENT, 1);
            // An intensity texture is sampled as (I, I, I, I): the same texels the RGBA copy had.
            gl_.TexImage2D(gl::TEXTURE_2D, 0,
                           static_cast<gl::GLint>(tex.intensity ? gl::INTENSITY8 : gl::RGBA),
                           static_cast<gl::GLsizei>(tex.width), static_cast<gl::GLsizei>(tex.height), 0,
                           tex.intensity ? gl::LUMINANCE : gl::RGBA, gl::UNSIGNED_BYTE, tex.pixels.data());
        }
        tex.dirty = false;
        // Swapping with an empty vector releases the buffer's memory, which clear() would keep
        // allocated.
        std::vector<std::uint8_t>().swap(tex.pixels);
    }
}

void Painter::paint(float ppp, const ImDrawData& draw_data, TexturesDelta extra) {
    // A non-positive scale would make the point-sized screen infinite or negative, so it falls
    // back to one pixel per point.
    if (ppp <= 0) ppp = 1;
    // The queue is moved out and reset first, so requests made during this paint wait for the next
    // one. extra is appended after the queued requests, so its sets are applied later and win.
    TexturesDelta delta = std::move(queued_);
    queued_ = {};
    for (auto& s : extra.set) delta.set.push_back(std::move(s));
    for (auto id : extra.free) delta.free.push_back(id);

    for (auto& [id, image] : delta.set) set_texture(id, std::move(image));
    upload_pending();

    auto setup_state = [&] {
        gl_.Enable(gl::FRAMEBUFFER_SRGB);
        gl_.Enable(gl::BLEND);
        // Texels and vertex colours are premultiplied, so the source factor is ONE.
        gl_.BlendFunc(gl::ONE, gl::ONE_MINUS_SRC_ALPHA); // premultiplied alpha
        gl_.ActiveTexture(gl::TEXTURE0);
        if (arb_) {
            use_arb_programs(gl_, *arb_);
        } else {
            gl_.UseProgram(program_);
            gl_.Uniform1i(u_sampler_, 0);
        }
        gl_.Viewport(0, 0, canvas_width_, canvas_height_);
    };
    setup_state();
    // The screen size in points, which clip_from_points needs: for example, 1600 pixels at ppp 2
    // gives 800 points.
    const ImVec2 screen_size{static_cast<float>(canvas_width_) / ppp,
                             static_cast<float>(canvas_height_) / ppp};
    for (int i = 0; i < draw_data.CmdListsCount; ++i) paint_list(*draw_data.CmdLists[i], ppp, screen_size);
    gl_.Disable(gl::FRAMEBUFFER_SRGB);

    // Freed ids are deleted only after all lists are drawn. Ids that are unknown or already freed
    // are ignored.
    for (TextureId id : delta.free) {
        auto it = textures_.find(id);
        if (it == textures_.end()) continue;
        if (it->second.name) gl_.DeleteTextures(1, &*it->second.name);
        textures_.erase(it);
    }
}

void Painter::paint_list(const ImDrawList& list, float ppp, ImVec2 screen_size) {
    const std::size_t n = static_cast<std::size_t>(list.VtxBuffer.Size);
    // The scratch vectors only grow in capacity, so frames of similar size reuse their memory.
    positions_.resize(n * 2);
    tcs_.resize(n * 2);
    colours_.resize(n * 4);
    ImU32 last_in = 0;
    std::array<std::uint8_t, 4> last_out{0, 0, 0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const ImDrawVert& v = list.VtxBuffer.Data[i];
        const ImVec2 clip = clip_from_points(v.pos, screen_size.x, screen_size.y);
        positions_[i * 2] = clip.x;
        positions_[i * 2 + 1] = clip.y;
        tcs_[i * 2] = v.uv.x;
        tcs_[i * 2 + 1] = v.uv.y;
        // ImGui's straight-alpha colour -> premultiplied; runs of one colour are the rule.
        if (v.col != last_in || i == 0) {
            last_in = v.col;
            last_out = premultiply_srgba(static_cast<std::uint8_t>(v.col >> IM_COL32_R_SHIFT),
                                         static_cast<std::uint8_t>(v.col >> IM_COL32_G_SHIFT),
                                         static_cast<std::uint8_t>(v.col >> IM_COL32_B_SHIFT),
                                         static_cast<std::uint8_t>(v.col >> IM_COL32_A_SHIFT));
        }
        std::copy(last_out.begin(), last_out.end(), colours_.begin() + static_cast<std::ptrdiff_t>(i * 4));
    }

    if (gl_.has_vao) gl_.BindVertexArray(vao_);
    gl_.BindBuffer(gl::ELEMENT_ARRAY_BUFFER, index_buffer_);
    gl_.BufferData(gl::ELEMENT_ARRAY_BUFFER,
                   static_cast<gl::GLsizeiptr>(list.IdxBuffer.Size * sizeof(ImDrawIdx)), list.IdxBuffer.Data,
                   gl::STREAM_DRAW);
    auto upload = [&](gl::GLuint buffer, const void* data, std::size_t bytes) {
        gl_.BindBuffer(gl::ARRAY_BUFFER, buffer);
        gl_.BufferData(gl::ARRAY_BUFFER, static_cast<gl::GLsizeiptr>(bytes), data, gl::STREAM_DRAW);
    };
    upload(pos_buffer_, positions_.data(), positions_.size() * sizeof(float));
    upload(tc_buffer_, tcs_.data(), tcs_.size() * sizeof(float));
    // Colours are four bytes per vertex, so their byte count is simply the element count.
    upload(colour_buffer_, colours_.data(), colours_.size());
    // A list of more than 65,536 vertices is split by ImGui into commands that start at a vertex
    // offset (16-bit indices are relative to it): the attributes then point past that many vertices.
    auto point_attributes = [&](std::size_t first_vertex) {
        auto bind = [&](gl::GLuint buffer, gl::GLuint loc, int size, gl::GLenum type,
                        std::size_t bytes_per_vertex) {
            gl_.BindBuffer(gl::ARRAY_BUFFER, buffer);
            // A stride of 0 means tightly packed. The pointer argument is a byte offset into the
            // bound buffer that skips first_vertex vertices.
            gl_.VertexAttribPointer(loc, size, type, 0, 0,
                                    reinterpret_cast<const void*>(first_vertex * bytes_per_vertex));
            gl_.EnableVertexAttribArray(loc);
        };
        bind(pos_buffer_, a_pos_, 2, gl::FLOAT, 2 * sizeof(float));
        bind(tc_buffer_, a_tc_, 2, gl::FLOAT, 2 * sizeof(float));
        bind(colour_buffer_, a_srgba_, 4, gl::UNSIGNED_BYTE, 4);
    };
    std::size_t bound_offset = 0;
    point_attributes(bound_offset);

    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback) {
            // The reset sentinel is only a marker and is never called. Other callbacks run with
            // the painter's state still bound.
            if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(&list, &cmd);
            continue;
        }
        if (cmd.ElemCount == 0) continue;
        auto it = textures_.find(from_imgui(cmd.GetTexID()));
        // Commands whose texture id is unknown, or not yet uploaded, are skipped for this frame.
        if (it == textures_.end() || !it->second.name) continue; // unknown texture: not drawn
        gl_.BindTexture(gl::TEXTURE_2D, *it->second.name);
        // Attributes are re-pointed only when a command's vertex offset differs from the one last
        // bound.
        if (cmd.VtxOffset != bound_offset) {
            bound_offset = cmd.VtxOffset;
            point_attributes(bound_offset);
        }
        ScissorBox box = scissor_from_clip(cmd.ClipRect, ppp, canvas_width_, canvas_height_);
        gl_.Enable(gl::SCISSOR_TEST);
        gl_.Scissor(box.x, box.y, box.width, box.height);
        // The last argument is the byte offset of the command's first index within the index
        // buffer uploaded above.
        gl_.DrawElements(
            gl::TRIANGLES, static_cast<gl::GLsizei>(cmd.ElemCount), gl::UNSIGNED_SHORT,
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(cmd.IdxOffset * sizeof(ImDrawIdx))));
        gl_.Disable(gl::SCISSOR_TEST);
    }
    // The attribute arrays are disabled after the list, so they stay off outside the painter's
    // draws.
    gl_.DisableVertexAttribArray(a_pos_);
    gl_.DisableVertexAttribArray(a_tc_);
    gl_.DisableVertexAttribArray(a_srgba_);
}

} // namespace velmora::gui_backend

#pragma once
// The painter: draws ImGui's clipped triangle lists with OpenGL 2.1 / GLSL 1.10, premultiplied
// alpha, sRGB-correct vertex and texture colours and framebuffer sRGB conversion.
//
// ImGui's output differs from what the painter's shaders take, and is converted on the way in so
// the drawn result is the same:
//  - vertex colours: ImGui gives straight-alpha sRGB bytes; the shader takes premultiplied sRGB
//    bytes, premultiplied in linear space (`premultiply_srgba`);
//  - the font atlas: ImGui gives alpha-only coverage; it becomes white premultiplied texels with
//    the coverage curve c^0.55 (`font_texel`), kept as one byte per texel that the texture
//    unit reads into all four channels (a quarter of the memory of RGBA, the same samples);
//  - images: straight-alpha RGBA from the decoders, premultiplied like vertex colours;
//  - clipping: ImGui's clip rectangles are in points, turned into a pixel scissor box per command.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui_backend/gl.hpp"
#include "gui_backend/painter_programs.hpp"

namespace velmora::gui_backend {

using TextureId = std::uint64_t;

inline ImTextureID to_imgui(TextureId id) {
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id));
}
inline TextureId from_imgui(ImTextureID id) {
    return static_cast<TextureId>(reinterpret_cast<std::uintptr_t>(id));
}

// Pixels of a whole texture or of a part of one: premultiplied sRGBA, 4 bytes per texel, or with
// `intensity` one byte per texel that stands for all four channels.
struct ImageDelta {
    std::optional<std::array<std::size_t, 2>> pos; // absent: the whole texture
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> rgba;
    bool intensity = false;
};

struct TexturesDelta {
    std::vector<std::pair<TextureId, ImageDelta>> set; // applied before drawing, in order
    std::vector<TextureId> free;                       // applied after drawing
};

// Conversions (pure, tested without a context).
// Straight-alpha sRGB -> premultiplied sRGB, premultiplied in linear light.
std::array<std::uint8_t, 4> premultiply_srgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
// Coverage byte of the font atlas -> the texel value written to all four channels.
std::uint8_t font_texel(std::uint8_t coverage);
std::vector<std::uint8_t> font_atlas_texels(std::span<const std::uint8_t> alpha);
std::vector<std::uint8_t> premultiplied_rgba(std::span<const std::uint8_t> straight_rgba);
// The same conversion over the pixels themselves, for pictures prepared off the interface thread.
void premultiply_rgba_in_place(std::span<std::uint8_t> rgba);

// A position in points -> OpenGL's clip space for a screen of that many points. Computed here
// rather than in the programs so that the GLSL and the assembly path rasterise from the same
// bits: texture coordinates at exact texel edges (glyphs, scaled pictures) then pick the same
// texels. A correctly rounded quotient, as llvmpipe computes the division in a shader.
ImVec2 clip_from_points(ImVec2 pos, float screen_width, float screen_height);

struct ScissorBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScissorBox&) const = default;
};
// A clip rectangle in points -> the scissor box in pixels (OpenGL's origin at the bottom).
ScissorBox scissor_from_clip(ImVec4 clip, float pixels_per_point, int canvas_width, int canvas_height);

// A 64-bit digest of everything the painter would draw (vertices, indices, commands, clip
// rectangles, textures). When it equals the last painted frame's, painting and swapping can be
// skipped: the window still shows exactly that picture. Pointer moves over nothing interactive
// then cost no rendering, which matters with software OpenGL.
std::uint64_t draw_data_fingerprint(const ImDrawData& draw_data);

struct GlTexture {
    std::optional<gl::GLuint> name;
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels; // pending upload
    bool intensity = false;           // one byte per texel (see ImageDelta)
    bool nearest = true;
    bool dirty = false;
};

class Painter {
public:
    // Loads the assembly programs where the context has them, otherwise compiles and links the
    // shaders (a failure ends the program with the info log); creates the buffers and the vertex
    // array, and takes the canvas size in pixels.
    Painter(const gl::Functions& gl, int canvas_width, int canvas_height);
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // A fresh id for a texture the GUI will draw with.
    TextureId allocate_texture_id() { return next_id_++; }

    // Texture requests of the GUI; they take effect at the next paint.
    TextureId create_texture(std::size_t width, std::size_t height,
                             std::span<const std::uint8_t> straight_rgba);
    // Pixels premultiplied already (premultiply_rgba_in_place), taken over without a copy.
    TextureId create_premultiplied_texture(std::size_t width, std::size_t height,
                                           std::vector<std::uint8_t> premultiplied_rgba);
    void free_texture(TextureId id);

    // Builds ImGui's font atlas (if needed), queues it as a texture and gives ImGui its id. The
    // atlas then keeps only its glyph tables: it cannot be built again, only cleared and filled
    // anew (the fonts of another scale), which this call then uploads into the same texture.
    void set_font_atlas(ImFontAtlas& atlas);

    // Clears the colour buffer (the frame loop's step before the GUI is drawn).
    void clear(float r, float g, float b, float a);

    // Paints one frame: the queued texture requests plus `extra`, then the draw lists.
    void paint(float pixels_per_point, const ImDrawData& draw_data, TexturesDelta extra = {});

    // Texture requests wait for the next paint (it must not be skipped).
    bool has_pending_textures() const { return !queued_.set.empty() || !queued_.free.empty(); }

    // The framebuffer's new size in pixels, after the window was resized (a new monitor's scale).
    void set_canvas_size(int width, int height) {
        canvas_width_ = width;
        canvas_height_ = height;
    }
    int canvas_width() const { return canvas_width_; }
    int canvas_height() const { return canvas_height_; }
    const std::map<TextureId, GlTexture>& textures() const { return textures_; }

private:
    void set_texture(TextureId id, ImageDelta delta);
    void update_texture_part(GlTexture& tex, std::size_t x, std::size_t y, std::size_t w, std::size_t h,
                             const std::vector<std::uint8_t>& rgba);
    void upload_pending();
    void paint_list(const ImDrawList& list, float ppp, ImVec2 screen_size);

    void build_glsl_program();

    const gl::Functions& gl_;
    gl::GLuint program_ = 0;
    std::optional<ArbPrograms> arb_; // drawn with these instead of `program_` when present
    gl::GLuint vao_ = 0;
    gl::GLuint index_buffer_ = 0, pos_buffer_ = 0, tc_buffer_ = 0, colour_buffer_ = 0;
    gl::GLint u_sampler_ = -1;
    gl::GLuint a_pos_ = 0, a_tc_ = 0, a_srgba_ = 0;
    int canvas_width_ = 0, canvas_height_ = 0;
    std::map<TextureId, GlTexture> textures_;
    TexturesDelta queued_;
    TextureId next_id_ = 1;
    TextureId font_texture_ = 0; // 0: none yet
    // Scratch, reused frame after frame; the positions in clip space.
    std::vector<float> positions_, tcs_;
    std::vector<std::uint8_t> colours_;
};

} // namespace velmora::gui_backend

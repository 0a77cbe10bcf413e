#include "gui_backend/lining_figures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include <imgui_internal.h>

// A private copy of stb_truetype: the Windows build of ImGui keeps its own copy static, so its
// functions cannot be borrowed from the ImGui library.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace velmora::gui_backend::lining_figures {

namespace {

// Big-endian reads that never leave the face: a read past the end yields 0 and marks the face as
// broken, so a damaged table ends the walk with "no lining figures" rather than a stray read.
class Reader {
public:
    explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    std::uint16_t u16(std::size_t at) {
        if (at > bytes_.size() || bytes_.size() - at < 2) return fail();
        return static_cast<std::uint16_t>(bytes_[at] << 8 | bytes_[at + 1]);
    }
    std::uint32_t u32(std::size_t at) { return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2); }
    bool tag(std::size_t at, const char (&name)[5]) {
        if (at > bytes_.size() || bytes_.size() - at < 4) return fail() != 0;
        return std::memcmp(bytes_.data() + at, name, 4) == 0;
    }
    bool ok() const { return ok_; }

private:
    std::uint16_t fail() {
        ok_ = false;
        return 0;
    }
    std::span<const unsigned char> bytes_;
    bool ok_ = true;
};

// Offset of the table `name` in the face, or 0.
std::size_t table_offset(Reader& r, const char (&name)[5]) {
    const std::uint16_t count = r.u16(4);
    for (std::size_t i = 0; i < count && r.ok(); ++i) {
        const std::size_t record = 12 + 16 * i;
        if (r.tag(record, name)) return r.u32(record + 8);
    }
    return 0;
}

// Index of `glyph` in a Coverage table, or nothing when the table does not list it.
std::optional<std::size_t> coverage_index(Reader& r, std::size_t coverage, std::uint16_t glyph) {
    const std::uint16_t format = r.u16(coverage);
    const std::uint16_t count = r.u16(coverage + 2);
    for (std::size_t i = 0; i < count && r.ok(); ++i) {
        if (format == 1) {
            if (r.u16(coverage + 4 + 2 * i) == glyph) return i;
        } else if (format == 2) {
            const std::size_t range = coverage + 4 + 6 * i;
            const std::uint16_t first = r.u16(range), last = r.u16(range + 2);
            if (glyph >= first && glyph <= last) return r.u16(range + 4) + (glyph - first);
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A single-substitution subtable applied to `glyph`; nothing when it does not cover it.
std::optional<std::uint16_t> single_substitution(Reader& r, std::size_t subtable, std::uint16_t glyph) {
    const std::uint16_t format = r.u16(subtable);
    auto index = coverage_index(r, subtable + r.u16(subtable + 2), glyph);
    if (!index) return std::nullopt;
    if (format == 1)
        return static_cast<std::uint16_t>(glyph + static_cast<std::int16_t>(r.u16(subtable + 4)));
    if (format == 2 && *index < r.u16(subtable + 4)) return r.u16(subtable + 6 + 2 * *index);
    return std::nullopt;
}

// One lookup applied to `glyph`: the first of its subtables that covers the glyph decides. Only
// single substitutions (type 1, also behind an extension, type 7) change figures.
std::uint16_t apply_lookup(Reader& r, std::size_t lookup, std::uint16_t glyph) {
    const std::uint16_t type = r.u16(lookup);
    const std::uint16_t subtables = r.u16(lookup + 4);
    for (std::size_t i = 0; i < subtables && r.ok(); ++i) {
        std::size_t subtable = lookup + r.u16(lookup + 6 + 2 * i);
        if (type == 7) {
            if (r.u16(subtable + 2) != 1) continue;
            subtable += r.u32(subtable + 4);
        } else if (type != 1) {
            return glyph;
        }
        if (auto substituted = single_substitution(r, subtable, glyph)) return *substituted;
    }
    return glyph;
}

// The rasteriser's view of one face at one pixel size, as ImGui's stb_truetype build sets it up.
struct Face {
    stbtt_fontinfo info{};
    float scale = 1;
    float ascent = 0;                       // ImGui's rounding of the face's ascent, in pixels
    std::array<std::uint16_t, 10> digits{}; // the face's own '0'-'9'
    std::array<std::uint16_t, 10> lining{}; // what 'lnum' makes of them
};

std::optional<Face> open_face(std::span<const unsigned char> bytes, float size_pixels) {
    if (bytes.empty() || size_pixels <= 0) return std::nullopt;
    Face face;
    if (!stbtt_InitFont(&face.info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0)))
        return std::nullopt;
    for (int d = 0; d < 10; ++d)
        face.digits[d] = static_cast<std::uint16_t>(stbtt_FindGlyphIndex(&face.info, '0' + d));
    auto lining = lining_glyphs(bytes, face.digits);
    if (!lining) return std::nullopt;
    std::copy(lining->begin(), lining->end(), face.lining.begin());
    face.scale = stbtt_ScaleForPixelHeight(&face.info, size_pixels);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face.info, &ascent, &descent, &gap);
    // ImGuiFontAtlas' own rounding of the ascent, which places every glyph of the font.
    face.ascent = std::floor(static_cast<float>(ascent) * face.scale + (ascent > 0 ? 1.0f : -1.0f));
    return face;
}

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

Box glyph_box(const Face& face, std::uint16_t glyph) {
    Box b;
    stbtt_GetGlyphBitmapBox(&face.info, glyph, face.scale, face.scale, &b.x0, &b.y0, &b.x1, &b.y1);
    return b;
}

void paint_digits(ImFontAtlas& atlas) {
    unsigned char* pixels = atlas.TexPixelsAlpha8;
    if (!pixels) return;
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
        if (!r.Font || r.GlyphID < '0' || r.GlyphID > '9' || !r.IsPacked()) continue;
        const ImFontConfig* cfg = r.Font->ConfigData;
        if (!cfg || !cfg->FontData) continue;
        auto face = open_face(
            {static_cast<const unsigned char*>(cfg->FontData), static_cast<std::size_t>(cfg->FontDataSize)},
            cfg->SizePixels);
        if (!face) continue;
        const std::uint16_t glyph = face->lining[r.GlyphID - '0'];
        const Box box = glyph_box(*face, glyph);
        // The rectangle was reserved for exactly this box; a mismatch would draw out of it.
        if (box.width() != r.Width || box.height() != r.Height) continue;
        stbtt_MakeGlyphBitmapSubpixel(&face->info, pixels + r.X + r.Y * atlas.TexWidth, r.Width, r.Height,
                                      atlas.TexWidth, face->scale, face->scale, 0.0f, 0.0f, glyph);
    }
}

bool build(ImFontAtlas* atlas) {
    if (!ImFontAtlasGetBuilderForStbTruetype()->FontBuilder_Build(atlas)) return false;
    paint_digits(*atlas);
    return true;
}

} // namespace

std::optional<std::vector<std::uint16_t>> lining_glyphs(std::span<const unsigned char> face,
                                                        std::span<const std::uint16_t> glyphs) {
    Reader r(face);
    const std::size_t gsub = table_offset(r, "GSUB");
    if (gsub == 0 || !r.ok() || r.u16(gsub) != 1) return std::nullopt;
    const std::size_t features = gsub + r.u16(gsub + 6);
    const std::size_t lookups = gsub + r.u16(gsub + 8);
    // Every 'lnum' record of the feature list (one per script or language) and its lookups, which
    // apply in the order of the lookup list.
    std::set<std::uint16_t> lnum;
    const std::uint16_t feature_count = r.u16(features);
    for (std::size_t i = 0; i < feature_count && r.ok(); ++i) {
        const std::size_t record = features + 2 + 6 * i;
        if (!r.tag(record, "lnum")) continue;
        const std::size_t feature = features + r.u16(record + 4);
        const std::uint16_t count = r.u16(feature + 2);
        for (std::size_t j = 0; j < count && r.ok(); ++j) lnum.insert(r.u16(feature + 4 + 2 * j));
    }
    if (lnum.empty() || !r.ok()) return std::nullopt;
    const std::uint16_t lookup_count = r.u16(lookups);
    std::vector<std::uint16_t> result(glyphs.begin(), glyphs.end());
    for (std::uint16_t index : lnum) {
        if (index >= lookup_count) return std::nullopt;
        const std::size_t lookup = lookups + r.u16(lookups + 2 + 2 * index);
        for (auto& glyph : result) glyph = apply_lookup(r, lookup, glyph);
    }
    if (!r.ok()) return std::nullopt;
    return result;
}

int reserve_digits(ImFontAtlas& atlas, ImFont* font, std::span<const unsigned char> bytes,
                   float size_pixels) {
    if (!font) return 0;
    auto face = open_face(bytes, size_pixels);
    if (!face) return 0;
    int reserved = 0;
    for (int d = 0; d < 10; ++d) {
        const std::uint16_t glyph = face->lining[d];
        if (glyph == face->digits[d] || glyph == 0) continue;
        const Box box = glyph_box(*face, glyph);
        if (box.width() <= 0 || box.height() <= 0) continue;
        int advance = 0, left_bearing = 0;
        stbtt_GetGlyphHMetrics(&face->info, glyph, &advance, &left_bearing);
        // Placed as ImGui places the face's own glyphs: the box relative to the baseline, moved down
        // by the rounded ascent, and the advance snapped to whole pixels.
        const ImVec2 offset(static_cast<float>(box.x0),
                            static_cast<float>(box.y0) + std::floor(face->ascent + 0.5f));
        atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>('0' + d), box.width(), box.height(),
                                     std::floor(static_cast<float>(advance) * face->scale + 0.5f), offset);
        ++reserved;
    }
    return reserved;
}

const ImFontBuilderIO* builder() {
    static const ImFontBuilderIO io{&build};
    return &io;
}

} // namespace velmora::gui_backend::lining_figures

/*
 * Saves a built ImGui font atlas as a flat byte image and restores it later without rebuilding.
 * The image holds a magic tag, the pixel scale, the texture size, the white-pixel and line UVs,
 * the glyph struct size, then each font's metrics and raw glyphs, and finally the alpha-8 pixels.
 * Writer appends trivially copyable values as their in-memory bytes, and Reader reads them back in
 * the same order. load_font_atlas rejects an image with another scale, glyph layout or size, and
 * clears the atlas on every failure.
 */
#include "gui_backend/font_atlas_image.hpp"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace velmora::gui_backend {

namespace {

constexpr char MAGIC[4] = {'V', 'F', 'A', '1'};
// TexUvLines has this many entries; save writes all of them and load reads back exactly this
// count.
constexpr std::size_t LINE_UVS = IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1;

class Writer {
public:
    template <typename T> void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        put_bytes(&value, sizeof value);
    }
    void put_bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        out.insert(out.end(), p, p + size);
    }
    std::vector<unsigned char> out;
};

// Reads that never leave the image: a short read marks it broken and yields zeros.
class Reader {
public:
    explicit Reader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    template <typename T> T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        get_bytes(&value, sizeof value);
        return value;
    }
    bool get_bytes(void* to, std::size_t size) {
        // Comparing against the bytes left avoids overflowing at_ + size; once a read fails, every
        // later read fails too and yields zeros.
        if (!ok_ || bytes_.size() - at_ < size) {
            ok_ = false;
            return false;
        }
        std::memcpy(to, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    std::size_t left() const { return bytes_.size() - at_; }
    bool ok() const { return ok_; }

private:
    std::span<const unsigned char> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

bool read_font(Reader& r, ImFontAtlas& atlas) {
    // The font goes into the atlas before any field is read, so the atlas owns it and Clear frees
    // it if the read fails.
    auto* font = IM_NEW(ImFont);
    atlas.Fonts.push_back(font);
    font->ContainerAtlas = &atlas;
    font->FontSize = r.get<float>();
    font->Ascent = r.get<float>();
    font->Descent = r.get<float>();
    font->FallbackChar = r.get<ImWchar>();
    font->EllipsisChar = r.get<ImWchar>();
    font->DotChar = r.get<ImWchar>();
    font->MetricsTotalSurface = r.get<int>();
    const auto glyphs = r.get<std::uint32_t>();
    // The count must be nonzero, below 0xFFFF, and covered by the bytes left: with 100 bytes left
    // and a 40-byte glyph, at most 2 glyphs pass.
    if (!r.ok() || glyphs == 0 || glyphs >= 0xFFFF || r.left() / sizeof(ImFontGlyph) < glyphs) return false;
    font->Glyphs.resize(static_cast<int>(glyphs));
    if (!r.get_bytes(font->Glyphs.Data, glyphs * sizeof(ImFontGlyph))) return false;
    for (const ImFontGlyph& g : font->Glyphs) {
        // A codepoint past IM_UNICODE_CODEPOINT_MAX is refused before BuildLookupTable indexes its
        // tables with it.
        if (g.Codepoint > IM_UNICODE_CODEPOINT_MAX) return false;
    }
    // The lookup tables are derived from the glyphs, as the build derives them.
    font->BuildLookupTable();
    return true;
}

} // namespace

std::vector<unsigned char> save_font_atlas(ImFontAtlas& atlas, float pixels_per_point) {
    // An unbuilt atlas, or one without alpha-8 pixels, yields an empty vector.
    if (!atlas.IsBuilt() || !atlas.TexPixelsAlpha8 || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return {};
    Writer w;
    w.put_bytes(MAGIC, sizeof MAGIC);
    w.put(pixels_per_point);
    w.put(static_cast<std::int32_t>(atlas.TexWidth));
    w.put(static_cast<std::int32_t>(atlas.TexHeight));
    w.put(atlas.TexUvWhitePixel);
    for (const ImVec4& uv : atlas.TexUvLines) w.put(uv);
    // The glyph struct size is recorded so that a reader with a different ImFontGlyph layout
    // refuses the raw glyph bytes.
    w.put(static_cast<std::uint32_t>(sizeof(ImFontGlyph)));
    w.put(static_cast<std::uint32_t>(atlas.Fonts.Size));
    for (const ImFont* font : atlas.Fonts) {
        w.put(font->FontSize);
        w.put(font->Ascent);
        w.put(font->Descent);
        w.put(font->FallbackChar);
        w.put(font->EllipsisChar);
        w.put(font->DotChar);
        w.put(font->MetricsTotalSurface);
        w.put(static_cast<std::uint32_t>(font->Glyphs.Size));
        w.put_bytes(font->Glyphs.Data, static_cast<std::size_t>(font->Glyphs.Size) * sizeof(ImFontGlyph));
    }
    // The pixels come last; the loader requires exactly width times height bytes to remain.
    w.put_bytes(atlas.TexPixelsAlpha8, static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight);
    return std::move(w.out);
}

bool load_font_atlas(ImFontAtlas& atlas, std::span<const unsigned char> image, float pixels_per_point) {
    // Clearing first keeps fonts already in the atlas from mixing with the loaded ones.
    atlas.Clear();
    Reader r(image);
    char magic[sizeof MAGIC] = {};
    r.get_bytes(magic, sizeof magic);
    const auto scale = r.get<float>();
    const auto width = r.get<std::int32_t>();
    const auto height = r.get<std::int32_t>();
    // The scale must match exactly, so an image made for another pixel scale is refused; each side
    // is limited to 16384.
    if (!r.ok() || std::memcmp(magic, MAGIC, sizeof MAGIC) != 0 || scale != pixels_per_point || width <= 0 ||
        height <= 0 || width > 16384 || height > 16384)
        return false;
    atlas.TexWidth = width;
    atlas.TexHeight = height;
    // The UV scale is not stored but derived from the size, e.g. a width of 512 gives 1/512.
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    atlas.TexUvWhitePixel = r.get<ImVec2>();
    for (std::size_t i = 0; i < LINE_UVS; ++i) atlas.TexUvLines[i] = r.get<ImVec4>();
    const auto glyph_size = r.get<std::uint32_t>();
    const auto fonts = r.get<std::uint32_t>();
    // Between 1 and 64 fonts are accepted.
    bool ok = r.ok() && glyph_size == sizeof(ImFontGlyph) && fonts > 0 && fonts <= 64;
    for (std::uint32_t i = 0; ok && i < fonts; ++i) ok = read_font(r, atlas);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Both trailing and missing bytes fail: a 256 by 128 texture needs exactly 32768 bytes left.
    if (ok && r.left() == pixels) {
        // ImGui frees the pixels with its own allocator (ClearTexData).
        atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels));
        ok = r.get_bytes(atlas.TexPixelsAlpha8, pixels);
    } else {
        ok = false;
    }
    if (!ok) {
        atlas.Clear();
        return false;
    }
    // Set only once every part has been read.
    atlas.TexReady = true;
    return true;
}

} // namespace velmora::gui_backend

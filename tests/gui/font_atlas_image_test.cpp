#include "gui_backend/font_atlas_image.hpp"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "gui/gui_fixture.hpp"
#include "gui_backend/theme.hpp"
#include "main/baked_fonts.hpp"

using namespace velmora::gui_backend;

namespace {

// The fixture's atlas, rasterised again at one pixel per point as start-up would without the baked
// one (it serves every test of the binary and is left so).
ImFontAtlas& rasterised_atlas() {
    ImGuiIO& io = ImGui::GetIO();
    theme::load_fonts(io, 1.0f);
    io.Fonts->Build();
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
    return *io.Fonts;
}

// The atlas embedded by the build is the one start-up would rasterise: same pixels, same glyphs,
// same lookup tables, so nothing drawn differs.
TEST(FontAtlasImage, EmbeddedAtlasIsTheRasterisedOne) {
    const auto baked = velmora::app::baked_fonts();
    if (baked.empty()) GTEST_SKIP() << "this build rasterises its fonts at start-up";
    velmora::test::GuiFixture gui;
    ImFontAtlas& rasterised = rasterised_atlas();
    const auto saved = save_font_atlas(rasterised, 1.0f);
    ASSERT_FALSE(saved.empty());
    EXPECT_TRUE(std::ranges::equal(saved, baked));

    ImFontAtlas loaded;
    ASSERT_TRUE(load_font_atlas(loaded, baked, 1.0f));
    EXPECT_TRUE(loaded.IsBuilt());
    ASSERT_EQ(loaded.TexWidth, rasterised.TexWidth);
    ASSERT_EQ(loaded.TexHeight, rasterised.TexHeight);
    EXPECT_EQ(std::memcmp(loaded.TexPixelsAlpha8, rasterised.TexPixelsAlpha8,
                          static_cast<std::size_t>(loaded.TexWidth) * loaded.TexHeight),
              0);
    EXPECT_EQ(loaded.TexUvWhitePixel.x, rasterised.TexUvWhitePixel.x);
    EXPECT_EQ(loaded.TexUvWhitePixel.y, rasterised.TexUvWhitePixel.y);
    ASSERT_EQ(loaded.Fonts.Size, rasterised.Fonts.Size);
    for (int i = 0; i < loaded.Fonts.Size; ++i) {
        const ImFont& a = *loaded.Fonts[i];
        const ImFont& b = *rasterised.Fonts[i];
        EXPECT_EQ(a.FontSize, b.FontSize) << i;
        EXPECT_EQ(a.Ascent, b.Ascent) << i;
        EXPECT_EQ(a.Descent, b.Descent) << i;
        EXPECT_EQ(a.FallbackAdvanceX, b.FallbackAdvanceX) << i;
        EXPECT_EQ(a.EllipsisChar, b.EllipsisChar) << i;
        ASSERT_EQ(a.Glyphs.Size, b.Glyphs.Size) << i;
        EXPECT_EQ(std::memcmp(a.Glyphs.Data, b.Glyphs.Data, sizeof(ImFontGlyph) * a.Glyphs.Size), 0) << i;
        EXPECT_TRUE(std::equal(a.IndexAdvanceX.begin(), a.IndexAdvanceX.end(), b.IndexAdvanceX.begin(),
                               b.IndexAdvanceX.end()))
            << i;
        EXPECT_TRUE(std::equal(a.IndexLookup.begin(), a.IndexLookup.end(), b.IndexLookup.begin(),
                               b.IndexLookup.end()))
            << i;
        EXPECT_EQ(a.FindGlyph('5')->U0, b.FindGlyph('5')->U0) << i; // the lining figure wins in both
    }
}

// An image for another scale, or one that does not hold together, is refused and leaves nothing
// half-loaded: start-up then rasterises the fonts itself.
TEST(FontAtlasImage, ForeignOrDamagedImagesAreRefused) {
    velmora::test::GuiFixture gui;
    const auto image = save_font_atlas(rasterised_atlas(), 1.0f);
    ASSERT_FALSE(image.empty());
    auto with = [&](std::size_t at, unsigned char value) {
        auto copy = image;
        copy[at] = value;
        return copy;
    };
    const std::size_t fonts_at = 4 + 4 + 4 + 4 + 8 + 16 * (IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1) + 4;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        float scale;
    } cases[] = {
        {"another scale", image, 1.25f},
        {"empty", {}, 1.0f},
        {"wrong magic", with(0, 'X'), 1.0f},
        {"cut in the header", {image.begin(), image.begin() + 10}, 1.0f},
        {"cut in the glyphs", {image.begin(), image.begin() + static_cast<long>(fonts_at + 200)}, 1.0f},
        {"one pixel short", {image.begin(), image.end() - 1}, 1.0f},
        {"one byte too many",
         [&] {
             auto c = image;
             c.push_back(0);
             return c;
         }(),
         1.0f},
        {"absurd font count", with(fonts_at + 3, 0x7f), 1.0f},
    };
    for (const Case& c : cases) {
        ImFontAtlas atlas;
        EXPECT_FALSE(load_font_atlas(atlas, c.bytes, c.scale)) << c.what;
        EXPECT_EQ(atlas.Fonts.Size, 0) << c.what;
        EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr) << c.what;
    }
    ImFontAtlas atlas;
    EXPECT_TRUE(load_font_atlas(atlas, image, 1.0f));
}

} // namespace

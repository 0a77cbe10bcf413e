#include "gui_backend/theme.hpp"

#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "gui/gui_fixture.hpp"
#include "gui_backend/lining_figures.hpp"

using namespace velmora::gui_backend;
namespace theme = velmora::gui_backend::theme;

namespace {

TEST(Theme, FontsCarryRussianTextAndTheSymbolsAtTheirSizes) {
    velmora::test::GuiFixture gui;
    ASSERT_FALSE(theme::main_font_bytes().empty());
    ASSERT_FALSE(theme::symbol_font_bytes().empty());
    // Text from outside (a catalogue title such as "Café") may be drawn at any size, so every size
    // carries Latin, Latin-1, Cyrillic and the general punctuation, besides the symbols it draws.
    const std::u16string text = u"AZaz09%/Caféßàÿ©°±«»ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁйёЇєґ—–…“”„‘’•№";
    struct Case {
        float size;
        std::u16string glyphs;
    } cases[] = {
        {14.3f, text + u"❌⏶⏷"},
        {10.0f, text},
        {16.0f, text},
        {22.0f, text + u"❌"},
        {40.0f, text},
        {50.0f, text},
        {15.0f, text},
        {11.0f, text + u"⏶⏷"},
    };
    for (const auto& c : cases) {
        theme::SizedFont f = theme::font_for_size(c.size);
        ASSERT_NE(f.font, nullptr);
        EXPECT_FLOAT_EQ(f.scale, 1.0f) << c.size;
        for (char16_t g : c.glyphs) {
            EXPECT_NE(f.font->FindGlyphNoFallback(static_cast<ImWchar>(g)), nullptr)
                << "size " << c.size << " glyph U+" << std::hex << static_cast<int>(g);
        }
    }
    EXPECT_FLOAT_EQ(theme::font_for(theme::TextStyle::Small)->FontSize, 10.0f);
    EXPECT_FLOAT_EQ(theme::font_for(theme::TextStyle::Heading)->FontSize, 14.3f);
}

// Every size reads the faces built into the executable in place: no copy per size, and neither
// clearing the atlas nor dropping its inputs (as the painter does after uploading) frees them.
TEST(Theme, AtlasReadsTheBuiltInFacesInPlace) {
    velmora::test::GuiFixture gui;
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas& atlas = *io.Fonts;
    ASSERT_FALSE(atlas.ConfigData.empty());
    const void* faces[] = {theme::main_font_bytes().data(), theme::symbol_font_bytes().data()};
    for (const ImFontConfig& cfg : atlas.ConfigData) {
        EXPECT_TRUE(cfg.FontData == faces[0] || cfg.FontData == faces[1]);
        EXPECT_FALSE(cfg.FontDataOwnedByAtlas);
    }
    atlas.ClearInputData();
    atlas.Clear();
    // The fixture's atlas serves every test of the binary: it is left built as it was.
    theme::load_fonts(io, 1.0f);
    EXPECT_TRUE(atlas.Build());
    atlas.SetTexID(reinterpret_cast<ImTextureID>(1));
}

// A move to a monitor of another scale rasterises the fonts again on the context's own atlas between
// frames, as the frame loop does: glyphs at the new size in pixels, text the same size in points.
TEST(Theme, FontsRebuiltForANewScaleKeepTheirSizeInPoints) {
    velmora::test::GuiFixture gui;
    ImGuiIO& io = ImGui::GetIO();
    const char* text = "Настройки FAQ ❌";
    ImVec2 at_one;
    gui.frame([&] { at_one = ImGui::CalcTextSize(text); });
    // Back to 1 at the end: the fixture's atlas serves every test of the binary.
    for (float scale : {2.0f, 1.5f, 1.0f}) {
        theme::load_fonts(io, scale);
        io.Fonts->Build();
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1)); // building clears it; the painter sets it
        ImFont* body = theme::font_for(theme::TextStyle::Body);
        EXPECT_FLOAT_EQ(body->FontSize, 14.3f * scale);
        ImVec2 size;
        ImFont* drawn_with = nullptr;
        gui.frame([&] {
            size = ImGui::CalcTextSize(text);
            drawn_with = ImGui::GetFont();
        });
        EXPECT_EQ(drawn_with, body) << scale;
        EXPECT_NEAR(size.x, at_one.x, at_one.x * 0.03f) << scale;
        EXPECT_NEAR(size.y, at_one.y, 1.0f) << scale;
    }
}

// EB Garamond's default figures are old-style: 0, 1 and 2 stand at x-height, 3, 4, 5, 7 and 9 hang
// below the line. Lining figures stand on the baseline and reach up to the capitals, at every size,
// and their pixels are in the atlas where the glyph says.
TEST(Theme, DigitsAreLiningFiguresInTheAtlas) {
    velmora::test::GuiFixture gui;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    ASSERT_NE(pixels, nullptr);
    auto ink_in_row = [&](const ImFontGlyph& g, int row) {
        const int x0 = static_cast<int>(std::lround(g.U0 * width)),
                  x1 = static_cast<int>(std::lround(g.U1 * width));
        const int y = static_cast<int>(std::lround(g.V0 * height)) + row;
        int ink = 0;
        for (int x = x0; x < x1; ++x) ink += pixels[y * width + x];
        return ink;
    };
    for (float size : theme::BAKED_SIZES) {
        ImFont* font = theme::font_for_size(size).font;
        ASSERT_NE(font, nullptr);
        const ImFontGlyph* capital = font->FindGlyphNoFallback('H');
        ASSERT_NE(capital, nullptr);
        // Lining figures are 0.62-0.64 em high against the capitals' 0.65; old-style ones 0.41.
        const float tolerance = 0.05f * font->FontSize + 1.0f;
        for (char digit = '0'; digit <= '9'; ++digit) {
            const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(digit));
            ASSERT_NE(g, nullptr) << size << " " << digit;
            EXPECT_NEAR(g->Y0, capital->Y0, tolerance) << "top of " << digit << " at " << size;
            EXPECT_NEAR(g->Y1, capital->Y1, tolerance) << "foot of " << digit << " at " << size;
            const int rows = static_cast<int>(std::lround((g->V1 - g->V0) * height));
            ASSERT_GT(rows, 0);
            // The box is the outline's, so ink reaches its edges (the outermost row may round to 0).
            EXPECT_GT(ink_in_row(*g, 0) + ink_in_row(*g, 1), 0) << digit << " at " << size;
            EXPECT_GT(ink_in_row(*g, rows - 1) + ink_in_row(*g, rows - 2), 0) << digit << " at " << size;
        }
    }
}

// The lining glyphs come from the face's 'lnum' substitutions; a face cut short anywhere never gives
// other glyphs than the whole face does, and a face without the feature gives none.
TEST(Theme, LiningGlyphsComeOnlyFromAWholeFeature) {
    const auto face = theme::main_font_bytes();
    std::vector<std::uint16_t> glyphs(4096);
    std::iota(glyphs.begin(), glyphs.end(), std::uint16_t{0});
    const auto whole = lining_figures::lining_glyphs(face, glyphs);
    ASSERT_TRUE(whole);
    EXPECT_NE(*whole, glyphs); // the figures at least
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{11}, std::size_t{400}, face.size() / 2, face.size() - 1}) {
        auto part = lining_figures::lining_glyphs(face.first(cut), glyphs);
        if (part) {
            EXPECT_EQ(*part, *whole) << cut;
        }
    }
    EXPECT_FALSE(lining_figures::lining_glyphs(theme::symbol_font_bytes(), glyphs));
}

TEST(Theme, VisualsFollowTheLauncherLook) {
    velmora::test::GuiFixture gui;
    const ImGuiStyle& s = ImGui::GetStyle();
    auto u32 = [](const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); };
    EXPECT_EQ(u32(s.Colors[ImGuiCol_Text]), theme::rgb(202, 165, 96));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_WindowBg]), theme::rgb(0, 0, 0));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_Border]), theme::rgb(202, 165, 96));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_FrameBgHovered]), theme::rgb(0, 0, 0));
    EXPECT_EQ(s.WindowRounding, 0.0f);
    EXPECT_EQ(s.WindowBorderSize, 2.0f);

    // A hovered button's border takes the hover colour, 2 points outside its box plus half the stroke.
    ImVec2 min, max;
    auto page = [&] {
        ImGui::Button("Играть");
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
        theme::frame_last_item();
    };
    gui.frame(page);
    gui.events({velmora::test::cursor(min.x + 3, min.y + 3)});
    gui.frame(page);
    const ImDrawList* list = ImGui::GetDrawData()->CmdLists[0];
    bool hover_border = false;
    for (const ImDrawVert& v : list->VtxBuffer) {
        if (v.col == theme::HOVER_STROKE_COLOUR && v.pos.x <= min.x - 2.0f && v.pos.x >= min.x - 4.0f)
            hover_border = true;
    }
    EXPECT_TRUE(hover_border);
    EXPECT_EQ(theme::last_item_state(), theme::WidgetState::Inactive); // outside any frame now
}

} // namespace

#include "gui_backend/theme.hpp"

#include <gtest/gtest.h>

#include "gui/gui_fixture.hpp"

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

/*
 * Checks the painter's pure helpers and the GL loader's feature test, none of which need a GL
 * context: colour premultiplication in linear light, the font coverage curve, turning ImGui clip
 * rectangles into pixel scissor boxes whose origin is at the bottom, and detecting vertex array
 * support. The last test draws real frames through the GUI fixture. It checks that the draw-data
 * fingerprint stays the same while the picture is unchanged and differs once hovering changes it.
 */
#include "gui_backend/painter.hpp"

#include <gtest/gtest.h>

#include "gui_backend/gl.hpp"

using namespace velmora::gui_backend;

namespace {

using Px = std::array<std::uint8_t, 4>;

TEST(PainterColours, StraightAlphaIsPremultipliedInLinearLight) {
    EXPECT_EQ(premultiply_srgba(202, 165, 96, 255), (Px{202, 165, 96, 255}));
    EXPECT_EQ(premultiply_srgba(255, 255, 255, 0), (Px{0, 0, 0, 0}));
    // Half-covered white is linear 0.5, sRGB 188 (a gamma-space premultiply would give 128).
    EXPECT_EQ(premultiply_srgba(255, 255, 255, 128), (Px{188, 188, 188, 128}));
    EXPECT_EQ(premultiply_srgba(0, 0, 0, 77), (Px{0, 0, 0, 77}));
    auto img = premultiplied_rgba(std::vector<std::uint8_t>{255, 255, 255, 128, 10, 20, 30, 255});
    EXPECT_EQ(img, (std::vector<std::uint8_t>{188, 188, 188, 128, 10, 20, 30, 255}));
}

TEST(PainterColours, FontCoverageFollowsTheCurve) {
    EXPECT_EQ(font_texel(0), 0);
    EXPECT_EQ(font_texel(255), 255);
    EXPECT_EQ(font_texel(64), 119);  // 0.251^0.55 * 255 + 0.5
    EXPECT_EQ(font_texel(128), 175); // 0.502^0.55 * 255 + 0.5
    EXPECT_EQ(font_atlas_texels(std::vector<std::uint8_t>{0, 128, 255}),
              (std::vector<std::uint8_t>{0, 175, 255}));
}

// The canvas is 888x546 pixels. For example, clip {10,20,110,70} at scale 1.5 gives x 15, width
// 150, height 75 and y = 546 - 70*1.5 = 441. In the fractional case each edge rounds to the
// nearest pixel: 10.4 to 10, 110.5 to 111, 20.6 to 21 and 70.2 to 70.
TEST(PainterClip, ScissorBoxesAreClampedToTheCanvas) {
    struct Case {
        ImVec4 clip;
        float ppp;
        ScissorBox box;
    } cases[] = {
        {{0, 0, 888, 546}, 1.0f, {0, 0, 888, 546}},
        {{10, 20, 110, 70}, 1.0f, {10, 476, 100, 50}},   // y counts from the bottom
        {{-50, -10, 100, 1000}, 1.0f, {0, 0, 100, 546}}, // partly outside: clipped
        {{300, 300, 200, 250}, 1.0f, {300, 246, 0, 0}},  // max < min: empty
        {{10, 20, 110, 70}, 1.5f, {15, 441, 150, 75}},   // points to pixels
        {{10.4f, 20.6f, 110.5f, 70.2f}, 1.0f, {10, 476, 101, 49}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scissor_from_clip(c.clip, c.ppp, 888, 546), c.box) << c.clip.x << "," << c.clip.y;
    }
}

TEST(GlLoader, VertexArraysFromVersionOrExtension) {
    EXPECT_TRUE(gl::vao_supported("4.5 (Compatibility Profile) Mesa 22.3.6", ""));
    EXPECT_TRUE(gl::vao_supported("3.0", ""));
    // Below version 3.0 the extension must appear as a whole token. The name with an _es suffix
    // does not count, and an empty version string means no support.
    EXPECT_TRUE(gl::vao_supported("2.1 Mesa", "GL_ARB_texture_swizzle GL_ARB_vertex_array_object GL_EXT_x"));
    EXPECT_FALSE(gl::vao_supported("2.1 Mesa", "GL_ARB_vertex_array_object_es GL_APPLE_x"));
    EXPECT_FALSE(gl::vao_supported("2.1", ""));
    EXPECT_FALSE(gl::vao_supported("", ""));
}

} // namespace

#include "gui/gui_fixture.hpp"

namespace {

TEST(PainterFingerprint, UnchangedPicturesMatchAndAnyChangeDiffers) {
    velmora::test::GuiFixture gui;
    ImVec2 min;
    auto page = [&] {
        ImGui::Button("Играть");
        // The button's corner is recorded on every frame, so the hover event can aim three points
        // inside it.
        min = ImGui::GetItemRectMin();
        velmora::gui_backend::theme::frame_last_item();
    };
    gui.frame(page);
    gui.frame(page);
    const auto idle = draw_data_fingerprint(*ImGui::GetDrawData());
    gui.events({velmora::test::cursor(600, 400)}); // over nothing: the same picture
    gui.frame(page);
    EXPECT_EQ(draw_data_fingerprint(*ImGui::GetDrawData()), idle);
    gui.events({velmora::test::cursor(min.x + 3, min.y + 3)}); // hover: another border colour
    gui.frame(page);
    EXPECT_NE(draw_data_fingerprint(*ImGui::GetDrawData()), idle);
}

} // namespace

/*
 * Checks the main page's widgets headless: each test draws frames through GuiFixture into
 * FakeTextures and reads back what ImGui drew, which texture the vertices use, and what the
 * widgets report or send. WidgetPage draws the background, progress bar, percent badge, Play
 * button and sound button in one frame, and keeps their texture slots between frames so creation
 * and hovering can be followed over several frames. Input queued with gui.events takes effect in
 * the next frame drawn. The badge and tooltip texts and the artwork prefetch, whose prepared
 * pictures are handed out at most once, are checked as plain functions.
 */
#include <algorithm>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "gui/gui_fixture.hpp"
#include "gui/support/fake_textures.hpp"
#include "widgets/artwork.hpp"
#include "widgets/background.hpp"
#include "widgets/image_button.hpp"
#include "widgets/percent_widget.hpp"
#include "widgets/progressbar.hpp"
#include "widgets/sound_button.hpp"

using namespace velmora;
using namespace velmora::widgets;
using appcore::AudioCommand;
using test::button;
using test::cursor;
using test::scroll;

namespace {

TEST(PercentWidget, BadgeTexts) {
    struct Case {
        std::uint64_t downloaded, total;
        const char* expected;
    } cases[] = {
        {5'000'000, 60'000'000, "4882/58593 Kb"},
        {300, 900, "300/900 B"},
        {0, 0, "0/0 B"},
        {999, 1'000, "0/0 Kb"},
        {50'000'000, 100'000'000, "47/95 Mb"},
        {1, 99'999'999, "0/97656 Kb"},
        {2'000'000'000, 4'000'000'000, "1/3 Gb"},
        {0, 1'000'000'000, "0/0 Gb"},
        {1'000'000'000, 999'999'999, "953/953 Mb"},
    };
    // The unit follows the total, as these cases show: 900 stays in bytes, 1,000 and 99,999,999
    // give Kb, 100,000,000 and 999,999,999 give Mb, and 1,000,000,000 gives Gb. Both numbers are
    // divided by the unit's power of 1024 and cut, so 5,000,000 / 1024 = 4882.8 shows 4882, and a
    // downloaded count over the total is shown as it is.
    for (const auto& c : cases) EXPECT_EQ(byte_progress_text(c.downloaded, c.total), c.expected) << c.total;

    // Percents are cut, not rounded (42.9 shows 42, 99.99 shows 99), and a negative one shows 0%.
    for (auto [percent, text] :
         {std::pair{42.9f, "42%"}, {0.0f, "0%"}, {99.99f, "99%"}, {100.0f, "100%"}, {-3.0f, "0%"}})
        EXPECT_EQ(percent_text(percent), text) << percent;
}

// The byte count stays readable under the percent: none of its glyphs touches the percent's (whose
// old-style figures 3, 4, 5, 7 and 9 hang below the line), and the widest count fits inside the
// badge's parchment.
TEST(PercentWidget, ByteCountClearsThePercentAndFitsTheBadge) {
    struct Case {
        float percent;
        std::uint64_t downloaded, total;
    } cases[] = {{49.0f, 1'500'000, 3'000'000},
                 {100.0f, 99'999'999, 99'999'999},
                 {97.0f, 97'000, 99'000},
                 {3.0f, 3, 100},
                 {59.5f, 59'500'000, 100'000'000}};
    // Each case gets its own fixture and texture sink, so the draw data read below holds only this
    // badge.
    for (const auto& c : cases) {
        test::GuiFixture gui;
        test::FakeTextures textures;
        TextureSlot slot;
        gui.frame([&] {
            PercentWidget{.slot = slot, .percent = c.percent, .downloaded = c.downloaded, .total = c.total}
                .draw(textures);
        });
        // Six indexed vertices per glyph: the percent's glyphs come first, then the byte count's.
        auto glyphs = test::vertices_drawn_with(1); // the font atlas
        // Only the badge text colour is kept, so other draws from the font atlas do not count as
        // glyphs.
        std::erase_if(glyphs, [](const ImDrawVert& v) { return v.col != BADGE_TEXT_COLOUR; });
        // For 49% the text has three characters, so its first 18 vertices belong to the percent.
        const std::size_t percent_vertices = percent_text(c.percent).size() * 6;
        ASSERT_GT(glyphs.size(), percent_vertices);
        float percent_bottom = -1e9f, bytes_top = 1e9f, bytes_left = 1e9f, bytes_right = -1e9f;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            if (i < percent_vertices) {
                percent_bottom = std::max(percent_bottom, glyphs[i].pos.y);
            } else {
                bytes_top = std::min(bytes_top, glyphs[i].pos.y);
                bytes_left = std::min(bytes_left, glyphs[i].pos.x);
                bytes_right = std::max(bytes_right, glyphs[i].pos.x);
            }
        }
        // The byte count's highest point must sit at least 4 points under the percent's lowest
        // one.
        EXPECT_GE(bytes_top, percent_bottom + 4.0f) << c.percent;
        // The parchment: the badge (290, 190, 204 x 158) less its 16-pixel rim, an ellipse.
        const float cx = 290 + 102, cy = 190 + 79, rx = 102 - 16, ry = 79 - 16;
        for (float x : {bytes_left, bytes_right}) {
            // The line's foot is taken as its top plus the byte text size; with the centre at
            // (392, 269) and radii 86 and 63, a foot at y 332 straight under the centre gives dy =
            // 1, just on the edge.
            const float bottom = bytes_top + BADGE_BYTES_SIZE;
            const float dx = (x - cx) / rx, dy = (bottom - cy) / ry;
            EXPECT_LE(dx * dx + dy * dy, 1.0f)
                << c.percent << " " << byte_progress_text(c.downloaded, c.total);
        }
    }
}

// One frame of widgets, the way the main page draws them.
struct WidgetPage {
    test::GuiFixture gui;
    test::FakeTextures textures;
    // Slots live as long as the page, so a texture made in one frame is kept for the next ones.
    TextureSlot background, progress, load_back, play, sound;
    // The sound button sends on the first end; sent() reads what arrived at the second.
    std::pair<appcore::Sender<AudioCommand>, appcore::Receiver<AudioCommand>> audio =
        appcore::make_channel<AudioCommand>();
    // The sound button changes this in place, which the wheel test reads back.
    float volume = 0.5f;
    bool play_visible = true;
    bool play_greyed = false;
    Response play_response, background_response;

    void frame() {
        gui.frame([&] {
            // Clipping is set to the whole display, not intersected with the current rectangle,
            // for widgets placed at fixed points.
            ImGui::PushClipRect(ImVec2(0, 0), ImGui::GetIO().DisplaySize, false);
            background_response = BackgroundImage{.slot = background}.draw(textures);
            ProgressBar{.slot = progress, .percent = 50}.draw(textures);
            PercentWidget{.slot = load_back, .percent = 50, .downloaded = 1, .total = 2}.draw(textures);
            play_response = ImageButton{.slot = play,
                                        .texture_name = "play",
                                        .pos = {345, 360},
                                        .visible = play_visible,
                                        .greyed = play_greyed}
                                .draw(textures);
            SoundButton{.slot = sound, .pos = {280, 143}, .audio = audio.first, .volume = volume}.draw(
                textures, gui.input.frame_events);
            ImGui::PopClipRect();
        });
    }
    // Press and release on (x, y); true when the Play button reported the click.
    bool click_play(double x, double y) {
        bool clicked = false;
        gui.events({cursor(x, y)});
        frame();
        // Press and release each get a frame of their own, and the OR keeps a click reported in
        // either frame.
        for (int action : {GLFW_PRESS, GLFW_RELEASE}) {
            gui.events({button(GLFW_MOUSE_BUTTON_LEFT, action)});
            frame();
            clicked |= play_response.clicked;
        }
        return clicked;
    }
    std::vector<AudioCommand> sent() {
        std::vector<AudioCommand> out;
        while (auto c = audio.second.try_recv()) out.push_back(*c);
        return out;
    }
};

TEST(Widgets, TexturesAreMadeOnceAtTheirArtworkSizes) {
    WidgetPage page;
    for (int i = 0; i < 4; ++i) page.frame();
    // A multiset keeps duplicates, so a texture made twice for one slot would show as an extra
    // entry.
    std::multiset<std::pair<std::size_t, std::size_t>> sizes;
    for (const auto& c : page.textures.created) sizes.insert({c.width, c.height});
    EXPECT_EQ(sizes, (std::multiset<std::pair<std::size_t, std::size_t>>{
                         {878, 536}, {836, 211}, {204, 158}, {111, 180}, {50, 114}}));
    // The slot keeps the whole sprite's size; each of its two halves is 111 x 90.
    EXPECT_EQ(page.play.width, 111.0f);
    EXPECT_EQ(page.play.height, 180.0f);
}

TEST(Widgets, UntakenPrefetchedArtworkIsDroppedYetStillMadeOnDemand) {
    prefetch_artwork();
    ASSERT_TRUE(take_prefetched_artwork("background"));
    drop_untaken_artwork();
    EXPECT_FALSE(take_prefetched_artwork("progress"));
    test::FakeTextures textures;
    TextureSlot slot;
    // With no prefetched picture left, ensure_texture still makes the texture from the artwork,
    // once, at the progress bar's 836 x 211.
    ASSERT_TRUE(ensure_texture(slot, "progress", textures));
    ASSERT_EQ(textures.created.size(), 1u);
    EXPECT_EQ(textures.created[0].width, 836u);
    EXPECT_EQ(textures.created[0].height, 211u);
}

// Start-up prepares only the first frame's pictures ahead; each prepared picture is the one
// prepared on demand, handed out once.
TEST(Artwork, PrefetchesHandEachPictureOutOnce) {
    EXPECT_FALSE(take_prefetched_artwork("progress")); // not asked for yet
    prefetch_artwork();
    auto background = take_prefetched_artwork("background");
    ASSERT_TRUE(background);
    auto on_demand = prepare_artwork("background");
    ASSERT_TRUE(on_demand);
    EXPECT_EQ(background->width, 878u);
    EXPECT_EQ(background->height, 536u);
    EXPECT_EQ(background->premultiplied_rgba, on_demand->premultiplied_rgba);
    EXPECT_FALSE(take_prefetched_artwork("background"));
    EXPECT_FALSE(take_prefetched_artwork("progress")); // made on demand when an update shows it
    prefetch_artwork();                                // once only: nothing is prepared twice
    EXPECT_FALSE(take_prefetched_artwork("background"));
}

TEST(Widgets, ImageButtonSpriteHalvesTintAndHiddenClicks) {
    WidgetPage page;
    page.frame();
    const gui_backend::TextureId play = *page.play.texture;

    // Not hovered: the upper half, white, over exactly 111 x 90 at (345, 360).
    auto verts = test::vertices_drawn_with(play);
    ASSERT_FALSE(verts.empty());
    // Every vertex lies on a corner of the button's box: x is 345 or 345 + 111 = 456 and y is 360
    // or 360 + 90 = 450, while v at most 0.5 picks the sprite's upper half.
    for (const ImDrawVert& v : verts) {
        EXPECT_EQ(v.col, NORMAL_TINT);
        EXPECT_LE(v.uv.y, 0.5f);
        EXPECT_TRUE(v.pos.x == 345 || v.pos.x == 456) << v.pos.x;
        EXPECT_TRUE(v.pos.y == 360 || v.pos.y == 450) << v.pos.y;
    }

    // Hovered and greyed: the lower half in grey.
    page.play_greyed = true;
    // (400, 400) lies inside the box from 345 to 456 by 360 to 450.
    page.gui.events({cursor(400, 400)});
    page.frame();
    EXPECT_TRUE(page.play_response.hovered);
    for (const ImDrawVert& v : test::vertices_drawn_with(play)) {
        EXPECT_EQ(v.col, GREYED_TINT);
        EXPECT_GE(v.uv.y, 0.5f);
    }

    // Hidden: nothing painted, the click still reported (over the background, which does not
    // take it); outside the area no click.
    page.play_visible = false;
    EXPECT_TRUE(page.click_play(400, 400));
    EXPECT_TRUE(test::vertices_drawn_with(play).empty());
    // x 340 is left of the button's edge at 345.
    EXPECT_FALSE(page.click_play(340, 400));
}

TEST(Widgets, BackgroundDragsOnlyWhenPressedOnItself) {
    WidgetPage page;
    // (700, 200) is on the background, clear of the Play button at 345 to 456 by 360 to 450.
    page.gui.events({cursor(700, 200)});
    page.frame();
    page.gui.events({button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS)});
    page.frame();
    EXPECT_TRUE(background_dragged(page.background_response));
    page.frame(); // still held
    EXPECT_TRUE(background_dragged(page.background_response));
    page.gui.events({button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE)});
    page.frame();
    EXPECT_FALSE(background_dragged(page.background_response));

    page.gui.events({cursor(400, 400)}); // on Play
    page.frame();
    page.gui.events({button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS)});
    page.frame();
    // A press that starts on Play goes to the button, not to the background under it.
    EXPECT_FALSE(background_dragged(page.background_response));
    EXPECT_TRUE(page.play_response.held);
}

TEST(SoundButton, WheelStepsTheVolumeWhileHovered) {
    struct Case {
        float start;
        double wheel;
        float expected;
    } cases[] = {{1.0f, 1, 1.0f}, {0.05f, -1, 0.0f}, {0.5f, -1, 0.4f}, {0.5f, 1, 0.6f}};
    // The step is 0.1 and the volume stays within 0 to 1: 1.0 + 0.1 stays 1.0, 0.05 - 0.1 becomes
    // 0.0, and 0.5 goes to 0.4 or 0.6.
    for (const auto& c : cases) {
        WidgetPage page;
        page.volume = c.start;
        // (305, 170) puts the pointer over the sound button at (280, 143).
        page.gui.events({cursor(305, 170)});
        page.frame();
        page.gui.events({scroll(0, c.wheel), scroll(0, -c.wheel)}); // only the first one counts
        page.frame();
        EXPECT_FLOAT_EQ(page.volume, c.expected) << c.start << " " << c.wheel;
        auto sent = page.sent();
        // One wheel step sends exactly one SetVolume command, carrying the new volume.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].tag, AudioCommand::Tag::SetVolume);
        EXPECT_FLOAT_EQ(sent[0].volume, c.expected);
    }

    WidgetPage away; // the wheel elsewhere leaves the volume alone
    away.gui.events({cursor(700, 200)});
    away.frame();
    away.gui.events({scroll(0, 1)});
    away.frame();
    EXPECT_EQ(away.volume, 0.5f);
    EXPECT_TRUE(away.sent().empty());
}

TEST(SoundButton, TooltipText) {
    // The tooltip must read 70% after the volume is built from 0.5 and two steps of 0.1, and 0.999
    // reads 99%, not 100%.
    EXPECT_EQ(volume_tooltip(0.5f),
              "Громкость: 50%\nОтключить звук. Колесо вверх-вниз\nсделать музыку громче или тише.");
    EXPECT_EQ(volume_tooltip(0.5f + 0.1f + 0.1f),
              "Громкость: 70%\nОтключить звук. Колесо вверх-вниз\nсделать музыку громче или тише.");
    EXPECT_TRUE(volume_tooltip(0.999f).starts_with("Громкость: 99%\n"));
}

} // namespace

#include "gui/main_page.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "appcore/endpoints.hpp"
#include "gui/client_check_panel.hpp"
#include "gui/mods/mods_state.hpp"
#include "gui/open_link.hpp"
#include "gui/page_keys.hpp"
#include "gui/settings_page.hpp"
#include "gui_backend/theme.hpp"
#include "widgets/background.hpp"
#include "widgets/image_button.hpp"
#include "widgets/percent_widget.hpp"
#include "widgets/progressbar.hpp"
#include "widgets/sound_button.hpp"
#include "widgets/text_button.hpp"
#include "widgets/widget_support.hpp"

namespace velmora::gui {

namespace {

using app::AppState;
using app::FrameContext;
using appcore::AudioCommand;

constexpr ImU32 ERROR_TEXT_COLOUR = IM_COL32(255, 0, 0, 255);
// Behind the error texts, so the ring's studs under them never cut a letter.
constexpr ImU32 ERROR_BACKDROP = IM_COL32(0, 0, 0, 170);
constexpr float ERROR_BACKDROP_PADDING = 10.0f;

// The update's lines under the ring, and its one action inside the ring below the badge.
constexpr ImU32 STATUS_TEXT_COLOUR = IM_COL32(232, 216, 172, 255);
const ImVec2 STATUS_LINE_CENTRE{400, 432};
constexpr float STATUS_LINE_SIZE = 18.0f;
const ImVec2 DETAIL_LINE_CENTRE{400, 455};
constexpr float DETAIL_LINE_SIZE = 15.0f;
const ImVec2 UPDATE_ACTION_CENTRE{400, 352};

constexpr std::string_view CANCEL_LABEL = "Отменить";
constexpr std::string_view RESUME_LABEL = "Продолжить";
constexpr std::string_view RETRY_LABEL = "Повторить";
// The repair or install offer under the error's buttons.
constexpr float CLIENT_OFFER_GAP = 28.0f;

struct WarmUpText {
    std::string_view text;
    float points;
};

constexpr std::string_view CYRILLIC = "ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁйцукенгшщзхъфывапролджэячсмитьбюё";

// The mods page's "🗑" (U+1F5D1) is left out: ImGui 1.86 has 16-bit glyph codes and draws that
// button as an icon instead.
constexpr WarmUpText WARM_UP_TEXTS[] = {
    {CYRILLIC, 14.3f}, {CYRILLIC, 16.0f},      {CYRILLIC, 22.0f},
    {CYRILLIC, 40.0f}, {"0123456789%", 50.0f}, {"0123456789KMGBkmgb/", 16.0f},
    {"❌", 22.0f},      {"⏶", 11.0f},         {"⏷", 11.0f},
};

// The error panel's texts: a failed game start, else a failed update; nothing while neither failed.
struct PanelText {
    const std::string* title = nullptr;
    const std::string* message = nullptr;
};

PanelText panel_text(const AppState& s) {
    if (s.launch.view().failed()) return {&s.launch.view().error_title, &s.launch.view().error_message};
    if (s.update.view().failed()) return {&s.update.view().error_title, &s.update.view().error_message};
    return {};
}

bool idle(const AppState& s) {
    return panel_text(s).title == nullptr;
}

void click_sound(const AppState& s) {
    s.shell.audio.send(AudioCommand::click());
}

// The buttons under an error: the update's failure is run again in place.
void draw_error_buttons(AppState& s, float centre_y) {
    if (s.launch.view().failed() || !s.update.view().failed()) return;
    const std::string_view labels[] = {RETRY_LABEL};
    if (widgets::draw_button_row(labels, ImVec2(ERROR_TITLE_CENTRE.x, centre_y)) == 0) {
        click_sound(s);
        s.update.retry();
    }
}

// A failed start offers another in Play's place: the player may have fixed the cause meanwhile (the
// antivirus's quarantine, a held file).
void draw_launch_retry(AppState& s, FrameContext& ctx) {
    if (!s.launch.view().failed()) return;
    namespace theme = gui_backend::theme;
    const ImVec2 size = LAUNCH_RETRY_SIZE;
    const ImVec2 min(LAUNCH_RETRY_CENTRE.x - size.x / 2.0f, LAUNCH_RETRY_CENTRE.y - size.y / 2.0f);
    const auto r = widgets::sense_area("launch_retry", min, size);
    const auto state = r.held      ? theme::WidgetState::Active
                       : r.hovered ? theme::WidgetState::Hovered
                                   : theme::WidgetState::Inactive;
    theme::draw_widget_frame(ImGui::GetWindowDrawList(), min, ImVec2(min.x + size.x, min.y + size.y), state);
    widgets::draw_centred_text(flows::LAUNCH_RETRY_BUTTON, LAUNCH_RETRY_CENTRE, 22.0f, theme::TEXT_COLOUR);
    if (!r.clicked) return;
    click_sound(s);
    s.launch.retry(ctx.runtime, s.documents, s.update.status());
}

void draw_error_panel(AppState& s, FrameContext& ctx) {
    const PanelText panel = panel_text(s);
    if (!panel.title) return;
    const ErrorPanelLayout layout = error_panel_layout(*panel.title, *panel.message);
    ImGui::GetWindowDrawList()->AddRectFilled(layout.backdrop_min, layout.backdrop_max, ERROR_BACKDROP, 8.0f);
    widgets::draw_centred_lines(layout.title_lines, ERROR_TITLE_CENTRE.x, layout.title_top,
                                layout.title_points, ERROR_TEXT_COLOUR);
    widgets::draw_centred_lines(layout.message_lines, ERROR_TITLE_CENTRE.x, layout.message_top,
                                ERROR_MESSAGE_SIZE, ERROR_TEXT_COLOUR);
    draw_error_buttons(s, layout.buttons_centre_y);
    if (client_offer_wanted(s))
        draw_client_offer(s, ctx, ERROR_TITLE_CENTRE.x, layout.buttons_centre_y + CLIENT_OFFER_GAP);
}

// While updating, or paused by the player: the strip and the badge once something is counted, the
// lines that say what happens, and the one thing the player can do about it. The error texts of a
// failure sit where the badge would be drawn.
void draw_update_progress(AppState& s, FrameContext& ctx) {
    const flows::UpdateView& v = s.update.view();
    if (!(v.in_progress() || v.paused()) || !idle(s)) return;
    if (v.badge_shown || (v.paused() && v.bytes_total > 0)) {
        widgets::ProgressBar{.slot = s.main_page.progress, .percent = v.percent}.draw(ctx.textures);
        std::optional<std::string_view> detail;
        if (v.badge_detail) detail = *v.badge_detail;
        widgets::PercentWidget{.slot = s.main_page.load_back,
                               .percent = v.percent,
                               .downloaded = v.bytes_done,
                               .total = v.bytes_total,
                               .detail = detail}
            .draw(ctx.textures);
    }
    widgets::draw_centred_text(v.status_line, STATUS_LINE_CENTRE, STATUS_LINE_SIZE, STATUS_TEXT_COLOUR);
    widgets::draw_centred_text(v.detail_line, DETAIL_LINE_CENTRE, DETAIL_LINE_SIZE, STATUS_TEXT_COLOUR);
    if (v.can_cancel() && widgets::TextButton{CANCEL_LABEL, UPDATE_ACTION_CENTRE}.draw().clicked) {
        click_sound(s);
        s.update.cancel();
    } else if (v.paused() && widgets::TextButton{RESUME_LABEL, UPDATE_ACTION_CENTRE}.draw().clicked) {
        click_sound(s);
        s.update.resume();
    }
}

void draw_play(AppState& s, FrameContext& ctx) {
    const bool offered = s.update.view().play_ready() && idle(s);
    auto r =
        widgets::ImageButton{
            .slot = s.main_page.play, .texture_name = "play", .pos = {345, 360}, .visible = offered}
            .draw(ctx.textures);
    if ((r.clicked || play_key_pressed()) && offered) {
        click_sound(s);
        s.launch.play(ctx.runtime, s.documents, s.update.status());
    }
}

void draw_close(AppState& s, FrameContext& ctx) {
    auto r = widgets::ImageButton{.slot = s.main_page.close, .texture_name = "close", .pos = {548, 57}}.draw(
        ctx.textures);
    if (r.clicked) {
        click_sound(s);
        s.shell.window_commands.push_back(app::WindowCommand::Close);
    }
}

void draw_settings_button(AppState& s, FrameContext& ctx) {
    auto r =
        widgets::ImageButton{
            .slot = s.main_page.settings, .texture_name = "settings", .pos = {131, 409}, .greyed = !idle(s)}
            .draw(ctx.textures);
    if (r.clicked && idle(s)) {
        click_sound(s);
        // An update may have patched openmw.cfg meanwhile: the page opens with what is known and
        // shows the files as they are once they were read.
        s.settings_save.refresh(s.documents);
        s.shell.settings_open = true;
    }
}

struct LinkButton {
    widgets::TextureSlot MainPageState::*slot;
    std::string_view texture_name;
    ImVec2 pos;
    std::string (*url)();
};

const LinkButton LINK_BUTTONS[] = {
    {&MainPageState::faq, "faq", {606, 418}, [] { return appcore::endpoints::site_base_url() + "/faq/"; }},
    {&MainPageState::changelog,
     "changelog",
     {18, 115},
     [] { return appcore::endpoints::site_base_url() + "/changelog/"; }},
    {&MainPageState::chat_link, "discord", {592, 306}, [] { return appcore::endpoints::chat_invite_url(); }},
    {&MainPageState::channel_link, "telegram", {495, 322}, [] { return appcore::endpoints::channel_url(); }},
};

// Links work in every page state, the error included: the site and the chats are where a player
// stuck on an error finds help.
void draw_links(AppState& s, FrameContext& ctx) {
    for (const LinkButton& link : LINK_BUTTONS) {
        auto r = widgets::ImageButton{.slot = s.main_page.*link.slot,
                                      .texture_name = link.texture_name,
                                      .pos = link.pos,
                                      .greyed = !idle(s)}
                     .draw(ctx.textures);
        if (r.clicked) {
            click_sound(s);
            open_link(link.url());
        }
    }
}

void draw_sound_button(AppState& s, FrameContext& ctx) {
    auto r =
        widgets::SoundButton{
            .slot = s.main_page.sound, .pos = {280, 143}, .audio = s.shell.audio, .volume = s.shell.volume}
            .draw(ctx.textures, ctx.input.frame_events);
    if (!r.clicked) return;
    click_sound(s);
    // The audio thread ignores it once the music plays; it starts the music of a muted start.
    s.shell.audio.send(AudioCommand::start_music());
    s.shell.muted = !s.shell.muted;
    s.shell.audio.send(s.shell.muted ? AudioCommand::pause() : AudioCommand::resume());
}

void follow_drag(AppState& s, const widgets::Response& background) {
    s.main_page.dragging = widgets::background_dragged(background);
    if (s.main_page.dragging) s.shell.window_commands.push_back(app::WindowCommand::StartDrag);
}

} // namespace

ErrorPanelLayout error_panel_layout(std::string_view title, std::string_view message) {
    ErrorPanelLayout l;
    // One line at the full size when it fits, else as large as fits, and wrapped below the smallest.
    const float full = widgets::text_width(title, ERROR_TITLE_SIZE);
    l.title_points = ERROR_TITLE_SIZE;
    if (full > ERROR_MESSAGE_MAX_WIDTH)
        l.title_points =
            std::max(ERROR_TITLE_MIN_SIZE, std::floor(ERROR_TITLE_SIZE * ERROR_MESSAGE_MAX_WIDTH / full));
    l.title_lines = widgets::wrap_text(title, l.title_points, ERROR_MESSAGE_MAX_WIDTH);
    const float title_block = static_cast<float>(l.title_lines.size()) * l.title_points;
    l.title_top = ERROR_TITLE_CENTRE.y - l.title_points / 2.0f;
    if (!message.empty())
        l.message_lines = widgets::wrap_text(message, ERROR_MESSAGE_SIZE, ERROR_MESSAGE_MAX_WIDTH);
    l.message_top = l.title_top + title_block + ERROR_LINE_GAP;
    const float message_bottom =
        l.message_top + static_cast<float>(l.message_lines.size()) * ERROR_MESSAGE_SIZE;
    // The row keeps its place (where Play would be) unless a long message needs the room.
    l.buttons_centre_y = std::max(ERROR_BUTTONS_CENTRE_Y, message_bottom + ERROR_LINE_GAP * 2.0f +
                                                              widgets::TEXT_BUTTON_HEIGHT / 2.0f);

    float widest = 0.0f;
    for (auto line : l.title_lines) widest = std::max(widest, widgets::text_width(line, l.title_points));
    for (auto line : l.message_lines)
        widest = std::max(widest, widgets::text_width(line, ERROR_MESSAGE_SIZE));
    const float half = widest / 2.0f + ERROR_BACKDROP_PADDING;
    l.backdrop_min = ImVec2(std::round(ERROR_TITLE_CENTRE.x - half),
                            std::round(l.title_top - ERROR_BACKDROP_PADDING / 2.0f));
    const float bottom = l.buttons_centre_y + widgets::TEXT_BUTTON_HEIGHT / 2.0f + ERROR_BACKDROP_PADDING;
    l.backdrop_max = ImVec2(std::round(ERROR_TITLE_CENTRE.x + half), std::round(bottom));
    return l;
}

std::size_t warm_up_glyphs(MainPageState& page) {
    if (page.glyphs_warmed) return 0;
    for (const WarmUpText& w : WARM_UP_TEXTS) {
        gui_backend::theme::SizedFont sized = gui_backend::theme::font_for_size(w.points);
        ImFont* font = sized.font ? sized.font : ImGui::GetFont();
        font->CalcTextSizeA(w.points, FLT_MAX, 0.0f, w.text.data(), w.text.data() + w.text.size());
    }
    page.glyphs_warmed = true;
    return std::size(WARM_UP_TEXTS);
}

void draw_main_page(AppState& s, FrameContext& ctx) {
    warm_up_glyphs(s.main_page);
    if (s.shell.settings_open) {
        s.main_page.dragging = false;
        draw_settings_page(s, ctx);
        // A catalogue sub-tab left for another one (or another tab) lets its pictures go.
        mods::release_closed_pages(s, ctx.textures);
        return;
    }
    mods::release_closed_pages(s, ctx.textures); // and so does the closed settings page
    // Escape puts a failed start aside (Play is offered again); a failed update stays, as Play
    // must not be offered before the game is complete.
    if (escape_pressed()) s.launch.dismiss_error();
    // Widgets sit at fixed window pixels: nothing may be clipped by the panel's padding.
    ImGui::PushClipRect(ImVec2(0, 0), ImGui::GetIO().DisplaySize, false);
    // The page answers Enter, Space and Escape itself; ImGui's focus would press a second button.
    ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
    auto background =
        widgets::BackgroundImage{.slot = s.main_page.background, .greyed = !idle(s)}.draw(ctx.textures);
    draw_error_panel(s, ctx);
    draw_launch_retry(s, ctx);
    draw_update_progress(s, ctx);
    draw_play(s, ctx);
    draw_close(s, ctx);
    draw_settings_button(s, ctx);
    draw_links(s, ctx);
    draw_sound_button(s, ctx);
    follow_drag(s, background);
    ImGui::PopItemFlag();
    ImGui::PopClipRect();
}

} // namespace velmora::gui

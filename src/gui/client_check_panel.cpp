/*
 * Draws two pieces of the client check: a game-file check panel built from the settings parts, and
 * a centred repair or install offer placed at a position the caller gives. Both read the
 * ClientRepairFlow view each frame and react only to button clicks, calling its intents. The
 * verify, repair and install intents receive the update flow's status. client_offer_wanted decides
 * from the update and launch views whether the offer applies. draw_client_offer then shows either
 * a running task's progress with Cancel, or a single centred button.
 */
#include "gui/client_check_panel.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "flows/texts.hpp"
#include "gui/settings_page_parts.hpp"
#include "widgets/widget_support.hpp"

namespace velmora::gui {

namespace {

using flows::ClientCheckPhase;
using flows::ClientCheckView;
using flows::ClientOffer;
using flows::UpdateStep;

constexpr std::string_view CHECK_BUTTON = "Проверить файлы игры";
constexpr std::string_view REPAIR_BUTTON = "Восстановить";
constexpr std::string_view INSTALL_BUTTON = "Установить игру";
constexpr std::string_view CANCEL_BUTTON = "Отмена";
constexpr std::string_view CLOSE_BUTTON = "Закрыть";
constexpr float PANEL_GAP = 10.0f;
constexpr float LIST_MAX_LINES = 8.0f;
constexpr float OFFER_TEXT_SIZE = 16.0f;
constexpr float OFFER_TEXT_MAX_WIDTH = 440.0f; // as wide as the error panel's message
constexpr ImU32 OFFER_TEXT_COLOUR = IM_COL32(255, 255, 255, 255);
constexpr ImU32 OFFER_ERROR_COLOUR = IM_COL32(255, 0, 0, 255);

// A zero total draws an empty bar instead of dividing by zero. The clamp keeps an overshooting
// count from drawing past full. Dividing in double keeps large byte counts precise before the
// result narrows to float.
float fraction(const ClientCheckView& v) {
    if (v.bytes_total == 0) return 0.0f;
    return std::clamp(
        static_cast<float>(static_cast<double>(v.bytes_done) / static_cast<double>(v.bytes_total)), 0.0f,
        1.0f);
}

// "Проверено файлов: 3 из 10 (12 МБ из 40 МБ)" and the like; the first stage counts nothing yet.
std::string progress_line(const ClientCheckView& v) {
    std::string head;
    // Fetching returns early with no counts. The default branch covers Repairing and any other
    // phase, where `installing` picks the wording.
    switch (v.phase) {
    case ClientCheckPhase::Fetching:
        return "Загрузка списка файлов игры…";
    case ClientCheckPhase::Verifying:
        head = "Проверено файлов: ";
        break;
    default:
        head = v.installing ? "Установлено файлов: " : "Восстановлено файлов: ";
        break;
    }
    return head + std::to_string(v.files_done) + " из " + std::to_string(v.files_total) + " (" +
           flows::size_text(v.bytes_done) + " из " + flows::size_text(v.bytes_total) + ")";
}

void draw_broken_list(const ClientCheckView& v) {
    // The frame grows with the list up to eight lines, plus padding top and bottom. Three entries
    // give three line heights; twenty stop at eight and scroll.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float lines = static_cast<float>(v.missing.size() + v.damaged.size());
    const float height = std::min(lines, LIST_MAX_LINES) * line + ImGui::GetStyle().WindowPadding.y * 2;
    // A long list scrolls inside its own frame; the page keeps its buttons in view.
    ImGui::BeginChild("client_check_list", ImVec2(0, height), true);
    for (const auto& path : v.missing) settings_parts::text("отсутствует: " + path);
    for (const auto& path : v.damaged) settings_parts::text("повреждён: " + path);
    ImGui::EndChild();
}

} // namespace

void draw_client_check_panel(app::AppState& s, app::FrameContext& ctx) {
    flows::ClientRepairFlow& flow = s.client_check;
    const ClientCheckView& v = flow.view();
    // The ID scope keeps these buttons apart from same-labelled buttons elsewhere. Every case
    // breaks out of the switch so that PopID is reached.
    ImGui::PushID("client_check");
    settings_parts::gap(PANEL_GAP);
    ImGui::Separator();
    switch (v.phase) {
    case ClientCheckPhase::Idle:
        // The update flow's status is an optional and is handed on as it is, even before any
        // status has arrived.
        if (settings_parts::button(CHECK_BUTTON)) flow.verify(ctx.runtime, s.update.status());
        break;
    case ClientCheckPhase::Fetching:
    case ClientCheckPhase::Verifying:
    case ClientCheckPhase::Repairing:
        settings_parts::text(progress_line(v));
        ImGui::ProgressBar(fraction(v), ImVec2(-1, 0), "");
        if (settings_parts::button(CANCEL_BUTTON)) flow.cancel();
        break;
    case ClientCheckPhase::Result:
        // When nothing is broken, only Close is offered. Otherwise the counts, the scrolling list
        // and Repair are drawn, with Close beside Repair.
        if (!v.broken()) {
            settings_parts::text("Все файлы игры в порядке.");
            if (settings_parts::button(CLOSE_BUTTON)) flow.acknowledge();
            break;
        }
        settings_parts::red_text("Отсутствует файлов: " + std::to_string(v.missing.size()) +
                                 ", повреждено: " + std::to_string(v.damaged.size()));
        draw_broken_list(v);
        if (settings_parts::button(REPAIR_BUTTON)) flow.repair(ctx.runtime);
        ImGui::SameLine();
        if (settings_parts::button(CLOSE_BUTTON)) flow.acknowledge();
        break;
    case ClientCheckPhase::Done:
        // Done and Failed both offer a fresh check from the start.
        settings_parts::text(v.installing ? "Игра установлена."
                                          : "Восстановлено файлов: " + std::to_string(v.repaired) + ".");
        if (settings_parts::button(CHECK_BUTTON)) flow.verify(ctx.runtime, s.update.status());
        break;
    case ClientCheckPhase::Failed:
        settings_parts::red_text(v.error_title);
        settings_parts::red_text(v.error_message);
        if (settings_parts::button(CHECK_BUTTON)) flow.verify(ctx.runtime, s.update.status());
        break;
    }
    ImGui::PopID();
}

bool client_offer_wanted(const app::AppState& s) {
    const flows::UpdateView& u = s.update.view();
    // The offer applies only while the update has failed at GameFiles or ClientMissing and the
    // launch flow has not failed too. A failed update without a recorded step gets no offer.
    if (!u.failed() || s.launch.view().failed() || !u.failed_step) return false;
    return *u.failed_step == UpdateStep::GameFiles || *u.failed_step == UpdateStep::ClientMissing;
}

void draw_client_offer(app::AppState& s, app::FrameContext& ctx, float centre_x, float top) {
    flows::ClientRepairFlow& flow = s.client_check;
    const ClientCheckView& v = flow.view();
    // A running task keeps its progress visible even when no offer is set any more.
    if (v.offer == ClientOffer::None && !v.running()) return;
    ImGui::PushID("client_offer");
    // Each button is centred on centre_x by measuring its label plus the frame padding on both
    // sides before the cursor is placed.
    auto centred_button = [&](std::string_view label, float y) {
        const std::string text(label);
        const float width = ImGui::CalcTextSize(text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
        ImGui::SetCursorScreenPos(ImVec2(centre_x - width / 2, y));
        return settings_parts::button(text);
    };
    // The progress line is centred half a text height below `top`, and Cancel sits 6 px under the
    // text. This branch returns early, so it must pop the ID itself.
    if (v.running()) {
        widgets::draw_centred_text(progress_line(v), ImVec2(centre_x, top + OFFER_TEXT_SIZE / 2),
                                   OFFER_TEXT_SIZE, OFFER_TEXT_COLOUR);
        if (centred_button(CANCEL_BUTTON, top + OFFER_TEXT_SIZE + 6)) flow.cancel();
        ImGui::PopID();
        return;
    }
    const bool install = v.offer == ClientOffer::Install;
    std::string label(install ? INSTALL_BUTTON : REPAIR_BUTTON);
    // The size is shown only when known: an install_size of 0 leaves the plain "Установить игру"
    // label.
    if (install && v.install_size > 0) label += " (" + flows::size_text(v.install_size) + ")";
    if (centred_button(label, top)) {
        if (install)
            flow.install(ctx.runtime, s.update.status());
        else
            flow.verify_and_repair(ctx.runtime, s.update.status());
    }
    // A repair that failed says why under the button; the update's texts stay above.
    if (v.phase == ClientCheckPhase::Failed)
        widgets::draw_centred_lines(
            widgets::wrap_text(v.error_message, OFFER_TEXT_SIZE, OFFER_TEXT_MAX_WIDTH), centre_x, top + 32,
            OFFER_TEXT_SIZE, OFFER_ERROR_COLOUR);
    ImGui::PopID();
}

} // namespace velmora::gui

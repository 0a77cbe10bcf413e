/*
 * Runs the mods catalogue's pictures and install panels. begin_catalogue_frame runs first in each
 * frame: it gives the install flows, lists and a lazily made picture loader the frame loop's
 * waker, then turns the loader's finished downloads into textures and trims them to the byte
 * budget. preview_picture then asks for a picture only while its cell is on screen, and stamps the
 * frame it was drawn in, which is what trimming goes by. draw_grid skips cells it has measured and
 * that are off screen, and draw_install_view draws an install flow's panel for its phase.
 */
#include "gui/mods/catalogue_view.hpp"

#include <algorithm>
#include <cmath>

#include "gui/mods/page_widgets.hpp"
#include "gui_backend/theme.hpp"

namespace velmora::gui::mods {

namespace theme = gui_backend::theme;

namespace {

void take_pictures(PictureShelf& shelf, app::FrameContext& ctx) {
    while (auto picture = shelf.loader->try_take()) {
        // operator[] makes the slot on a first answer, so a failed address gets a slot too and
        // preview_picture does not ask for it again.
        PictureSlot& slot = shelf.slots[picture->url];
        if (!picture->image || picture->image->width == 0 || picture->image->height == 0) {
            slot.failed = true; // the loader logged why
            continue;
        }
        auto& image = *picture->image;
        if (slot.texture) continue; // a second answer for one address: the first stays
        slot.width = static_cast<float>(image.width);
        slot.height = static_cast<float>(image.height);
        slot.bytes = image.rgba.size();
        // The picture's own pixels become the texture's: no second copy of them is made.
        gui_backend::premultiply_rgba_in_place(image.rgba);
        slot.texture =
            ctx.textures.create_premultiplied_texture(image.width, image.height, std::move(image.rgba));
        // Stamped with this frame, so the trim that follows in the same begin_catalogue_frame does
        // not free a picture that just arrived.
        slot.drawn_frame = ImGui::GetFrameCount();
        shelf.texture_bytes += slot.bytes;
    }
}

// The least lately drawn textures go while the page keeps more than its budget; what was drawn in
// the last frame (on screen now) stays whatever it costs. A picture let go is fetched again when
// its cell comes back on screen.
void trim_pictures(PictureShelf& shelf, gui_backend::TextureSink& textures) {
    // A slot drawn in this frame or the last one is kept. At frame 100 that is frames 99 and 100,
    // so a slot last drawn at 98 is freed first.
    const int last_frame = ImGui::GetFrameCount() - 1;
    while (shelf.texture_bytes > PICTURE_TEXTURE_BUDGET) {
        auto oldest = shelf.slots.end();
        for (auto it = shelf.slots.begin(); it != shelf.slots.end(); ++it) {
            if (!it->second.texture || it->second.drawn_frame >= last_frame) continue;
            if (oldest == shelf.slots.end() || it->second.drawn_frame < oldest->second.drawn_frame)
                oldest = it;
        }
        // Everything left is on screen or has no texture: the budget may stay exceeded until the
        // page scrolls.
        if (oldest == shelf.slots.end()) return;
        textures.free_texture(*oldest->second.texture);
        shelf.texture_bytes -= oldest->second.bytes;
        shelf.loader->forget(oldest->first);
        // Erasing the slot lets preview_picture request the address again, since it asks only when
        // no slot exists.
        shelf.slots.erase(oldest);
    }
}

// Keeps the aspect ratio and floors to whole pixels. For example, 800×600 in a 200×200 box gives
// scale min(0.25, 0.333) = 0.25, so 200×150. Callers pass only textured slots, whose sizes are
// never zero.
ImVec2 fit_into(float width, float height, ImVec2 box) {
    const float scale = std::min(box.x / width, box.y / height);
    return ImVec2(std::floor(width * scale), std::floor(height * scale));
}

// An outline while the picture is awaited; the crossed box marks a failed load.
void placeholder(ImDrawList* dl, ImVec2 min, ImVec2 max, bool failed) {
    const ImU32 col = theme::NONINTERACTIVE_STROKE_COLOUR;
    dl->AddRect(min, max, col, 0.0f, 0, 1.0f);
    if (failed) {
        dl->AddLine(min, max, col);
        dl->AddLine(ImVec2(min.x, max.y), ImVec2(max.x, min.y), col);
    }
}

} // namespace

void begin_catalogue_frame(ModsPagesState& s, PictureShelf& pictures, app::FrameContext& ctx) {
    // wakes_set becomes true only once a waker exists, so frames without one try again.
    if (!s.wakes_set && ctx.wake) {
        for (auto* install : {&s.online.install, &s.packs.install}) install->set_wake(ctx.wake);
        s.online.list.set_wake(ctx.wake);
        s.packs.list.set_wake(ctx.wake);
        s.wakes_set = true;
    }
    if (!pictures.loader) {
        pictures.loader = std::make_unique<flows::PictureLoader>(ctx.runtime);
        if (ctx.wake) pictures.loader->set_wake(ctx.wake);
    }
    pictures.drawn_frame = ImGui::GetFrameCount();
    take_pictures(pictures, ctx);
    trim_pictures(pictures, ctx.textures);
}

void add_finished_installs(ModsPagesState& s, app::FrameContext& ctx) {
    // Bound on every frame before the finished installs are handed over; the flag separates online
    // installs from packs.
    s.tasks.bind(ctx.runtime, ctx.wake);
    while (auto folder = s.online.install.take_finished()) s.tasks.add_installed(std::move(*folder), false);
    while (auto title = s.packs.install.take_finished()) s.tasks.add_installed(std::move(*title), true);
}

bool preview_picture(PictureShelf& pictures, const std::string& url, ImVec2 box, bool clickable) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const auto it = pictures.slots.find(url);
    PictureSlot* slot = it == pictures.slots.end() ? nullptr : &it->second;
    // Until the texture exists the full box is reserved, so the layout may shift once the
    // picture's real size is known.
    const ImVec2 size = slot && slot->texture ? fit_into(slot->width, slot->height, box) : box;
    const ImVec2 end(pos.x + size.x, pos.y + size.y);
    const bool visible = ImGui::IsRectVisible(pos, end);
    // A request is made only for a visible cell, and only once per address while it is pending.
    if (visible && !slot && pictures.loader && !pictures.loader->requested(url))
        pictures.loader->request(url);
    // Refreshing drawn_frame here is what keeps an on-screen picture out of trim_pictures.
    if (visible && slot) slot->drawn_frame = ImGui::GetFrameCount();

    bool clicked = false;
    // Both reserve the same size, so the layout does not depend on clickable.
    if (clickable)
        clicked = ImGui::InvisibleButton("picture", size);
    else
        ImGui::Dummy(size);
    note_item("picture");
    if (visible) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (slot && slot->texture)
            dl->AddImage(gui_backend::to_imgui(*slot->texture), pos, end);
        else
            placeholder(dl, pos, end, slot && slot->failed);
    }
    return clicked;
}

void draw_grid(const char* id, std::vector<float>& cell_heights, std::size_t count,
               const std::function<void(std::size_t)>& cell) {
    // A changed count drops every measurement; -1 means unmeasured, and such a cell is always
    // drawn.
    if (cell_heights.size() != count) cell_heights.assign(count, -1.0f);
    ImGui::PushID(id);
    const float width = std::min(ImGui::GetContentRegionAvail().x, GRID_CELL_MAX_WIDTH);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    for (std::size_t i = 0; i < count; ++i) {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const float known = cell_heights[i];
        // A measured height includes the item spacing after the group, so the Dummy is that much
        // shorter. For example, 120 measured with 4 spacing gives a 116 Dummy plus 4 spacing,
        // which is 120 again.
        if (known > spacing && !ImGui::IsRectVisible(start, ImVec2(start.x + width, start.y + known))) {
            ImGui::Dummy(ImVec2(width, known - spacing));
            continue;
        }
        // Per-cell IDs keep widgets such as the picture's "picture" button apart between cells.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        cell(i);
        ImGui::EndGroup();
        ImGui::PopID();
        cell_heights[i] = ImGui::GetCursorScreenPos().y - start.y;
    }
    ImGui::PopTextWrapPos();
    ImGui::PopID();
}

bool draw_catalogue_error(const flows::ErrorText& error) {
    theme::push_font_size(TITLE_SIZE);
    text_wrapped(error.title);
    theme::pop_font_size();
    text_wrapped(error.message);
    // Returns true on the frame the retry button is clicked; the caller runs the retry.
    return button(flows::RETRY_BUTTON);
}

// The tail closes the opening quote, as in "'...".
std::string install_title_line(const flows::InstallView& install, std::string_view tail) {
    std::string line = "Установка '";
    line += install.title;
    line += tail;
    return line;
}

namespace {

void draw_install_error(flows::ModInstallFlow& install, app::FrameContext& ctx) {
    text_wrapped(install.view().error_title);
    text_wrapped(install.view().error_message);
    if (button(flows::RETRY_BUTTON)) install.retry(ctx.runtime);
    ImGui::SameLine(0.0f, BUTTON_GAP);
    if (button(OK_BUTTON)) install.acknowledge_error();
}

void draw_install_cancelled(flows::ModInstallFlow& install, app::FrameContext& ctx) {
    text_wrapped(flows::install_cancelled_text(install.view()));
    if (button(flows::CONTINUE_BUTTON)) install.resume(ctx.runtime);
    ImGui::SameLine(0.0f, BUTTON_GAP);
    if (button(OK_BUTTON)) install.acknowledge_cancelled();
}

void draw_install_progress(flows::ModInstallFlow& install, app::FrameContext& ctx, std::string_view wait_line,
                           std::string_view progress_label) {
    const flows::InstallView& view = install.view();
    spinner(SPINNER_SIZE);
    // The spinner moves without any input: keep an idle frame loop drawing while it shows.
    if (ctx.wake) ctx.wake();
    text_wrapped(install_title_line(view, "'..."));
    text_wrapped(wait_line);
    std::string progress(progress_label);
    // A negative percent is shown as 0; the bar below gets the raw value.
    progress += std::to_string(static_cast<long long>(std::max(view.percent, 0.0f)));
    progress += "%";
    text(progress);
    progress_bar(view.percent / 100.0f);
    text(flows::install_progress_text(view.progress));
    // While cancelling, the text replaces the button, so cancel cannot be pressed a second time.
    if (view.phase == flows::InstallPhase::Cancelling)
        text("Отмена...");
    else if (button(flows::CANCEL_BUTTON))
        install.cancel();
}

} // namespace

void draw_install_view(flows::ModInstallFlow& install, app::FrameContext& ctx, std::string_view wait_line,
                       std::string_view progress_label) {
    switch (install.view().phase) {
    case flows::InstallPhase::Failed:
        draw_install_error(install, ctx);
        break;
    case flows::InstallPhase::Cancelled:
        draw_install_cancelled(install, ctx);
        break;
    case flows::InstallPhase::Installing:
    case flows::InstallPhase::Cancelling:
        draw_install_progress(install, ctx, wait_line, progress_label);
        break;
    // Idle and Done draw nothing; the caller shows its own content instead.
    case flows::InstallPhase::Idle:
    case flows::InstallPhase::Done:
        break;
    }
}

} // namespace velmora::gui::mods

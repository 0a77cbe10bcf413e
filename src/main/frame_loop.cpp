#include "main/frame_loop.hpp"

#include <cmath>
#include <cstdlib>

#include <imgui.h>

#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "gui/client_check_panel.hpp"
#include "gui/main_page.hpp"
#include "gui_backend/theme.hpp"
#include "install/self_update.hpp"
#include "platform/platform.hpp"
#include "settings/documents.hpp"
#include "widgets/artwork.hpp"

namespace velmora::app {

namespace {
namespace gb = gui_backend;

constexpr std::chrono::milliseconds DOCUMENT_WRITES_GRACE{5000};

// A move to a monitor of another scale: the window gets its size there (where the system did not
// resize it), and drawing, fonts and input take the new geometry before this frame's input is
// translated. True when the geometry changed: the frame is painted even if the picture in points
// is the same.
bool follow_display(Launcher& l) {
    if (!l.window->take_display_change()) return false;
    const float scale = l.window->content_scale();
    if (scale != l.input.pixels_per_point) l.window->fit_to_scale(scale);
    const int width = l.window->framebuffer_width(), height = l.window->framebuffer_height();
    l.painter->set_canvas_size(width, height);
    if (gb::set_display(l.input, width, height, scale)) {
        // Glyphs are rasterised at their size in pixels: drawn at another scale they would blur or
        // block. The atlas is replaced between frames, where ImGui holds no font.
        ImGuiIO& io = ImGui::GetIO();
        gb::theme::load_fonts(io, scale);
        l.painter->set_font_atlas(*io.Fonts);
        l.state->main_page.glyphs_warmed = false;
    }
    appcore::log::info("launcher::main", "Display: {} x {} pixels at {} pixels per point", width, height,
                       scale);
    return true;
}

void begin_frame(Launcher& l, std::chrono::steady_clock::time_point frame_start, bool& more_input) {
    gb::translate_events(l.input, l.window->take_events(), [&] { return l.window->clipboard_text(); });
    l.input.time = std::chrono::duration<double>(frame_start - l.started).count();
    more_input = gb::feed_imgui(l.input, ImGui::GetIO());
    ImGui::NewFrame();
}

void draw_central_panel(Launcher& l) {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::Begin("central_panel", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBackground);
    FrameContext ctx{*l.tasks, *l.textures, l.input, l.pacer->waker()};
    gui::draw_main_page(*l.state, ctx);
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

// Returns true when the picture changed: a layout that settles a frame late (a size measured in
// this frame) then gets its next frame, so an idle screen is always the settled one.
bool paint_if_changed(Launcher& l, bool first, bool display_changed, std::uint64_t& last_picture) {
    ImGui::Render();
    const auto& draw_data = *ImGui::GetDrawData();
    const std::uint64_t picture = gb::draw_data_fingerprint(draw_data);
    const bool damaged = l.window->take_damage();
    // An unchanged picture is not painted again: an idle launcher costs nothing.
    const bool changed = first || picture != last_picture;
    if (changed || damaged || display_changed || l.painter->has_pending_textures()) {
        const float alpha = l.state->shell.settings_open ? 1.0f : 0.0f;
        l.painter->clear(0, 0, 0, alpha);
        l.painter->paint(l.input.pixels_per_point, draw_data);
        l.window->swap_buffers();
        last_picture = picture;
    }
    gb::flush_clipboard(l.clipboard, l.input,
                        [&](const std::string& t) { return l.window->set_clipboard_text(t); });
    return changed;
}

void run_window_commands(Launcher& l) {
    auto commands = std::move(l.state->shell.window_commands);
    l.state->shell.window_commands.clear();
    for (auto command : commands) {
        if (command == WindowCommand::StartDrag) {
            gb::drag_window(*l.window, l.input, l.is_wayland);
        } else if (command == WindowCommand::Close) {
            save_sound_settings(*l.state);
            l.window->set_should_close();
        }
    }
}

// The new launcher is started once this one is shut down (its window gone, its log closed).
void request_restart(Launcher& l) {
    if (l.own_executable_path.empty()) {
        appcore::log::error("launcher::main", "Unable to restart the launcher: its own path is unknown");
        return;
    }
    const auto& status = l.state->update.status();
    l.hand_over = HandOverRequest{l.own_executable_path, l.own_executable_name,
                                  status && status->launcher_version ? *status->launcher_version : ""};
}

// Another start in this folder ended at once and asked for this window instead.
void come_to_front(Launcher& l) {
    appcore::log::info("launcher::main",
                       "A second start in this folder asked the running launcher to come forward");
    l.window->bring_to_front();
    l.pacer->request_redraw();
}

void confirm_start(Launcher& l) {
    l.confirm_start = false;
    if (auto r = install::confirm_started(l.own_executable_name); !r)
        appcore::log::error("launcher::main", "Unable to confirm the start after a self-update: {}",
                            r.error().detail);
    else
        appcore::log::info("launcher::main", "Started by a self-update; start confirmed");
}
} // namespace

bool drive_flows(AppState& s, TaskRuntime& runtime, const std::function<void()>& restart) {
    bool changed = s.update.poll();
    // The error panel then offers a repair or an install: whether either is possible is asked once,
    // in the background, and the panel draws the answer.
    if (gui::client_offer_wanted(s)) s.client_check.ask_offer(runtime, s.update.status());
    if (s.update.take_restart()) {
        if (restart) restart();
        s.shell.window_commands.push_back(WindowCommand::Close);
    }
    changed |= s.client_check.poll();
    // A repaired or installed client goes on as after an update. A client installed into an empty
    // folder brings the files start-up found missing: they are read as start-up reads them.
    if (s.client_check.take_finished()) {
        if (s.client_check.view().installing)
            s.settings_save.reload(s.documents, settings::standard_document_paths(),
                                   appcore::paths::client_path("defaults.bin"));
        s.update.retry();
    }
    // What the mods page's tasks found joins the working list before this frame draws it. A folder
    // deleted after the settings page closed still leaves openmw.cfg.
    if (s.mods_folder.busy() && s.mods_folder.poll(s.documents.mods_list())) {
        changed = true;
        if (!s.shell.settings_open) s.settings_save.save_after_folder_deletion(s.documents);
    }
    if (s.settings_save.poll(s.documents)) changed = true;
    if (s.launch.poll(s.documents)) {
        changed = true;
        if (s.launch.view().phase == flows::LaunchPhase::Started)
            s.shell.window_commands.push_back(WindowCommand::Close);
    }
    return changed;
}

bool start_confirmable(const AppState& s, bool first_frame_shown) {
    return first_frame_shown && s.update.started();
}

void save_sound_settings(AppState& s) {
    // The percent the sound button's tooltip showed.
    const long long percent = appcore::volume_percent(s.shell.volume);
    // Only these two keys: unsaved edits of the settings page stay unsaved. The window closes
    // either way; shut_down waits for the write, and a failed one is logged by the writer.
    s.settings_save.store_launcher_values(s.documents,
                                          {{"General", "sound enabled", s.shell.muted ? "false" : "true"},
                                           {"General", "sound volume", std::to_string(percent)}});
}

void run_frame_loop(Launcher& l) {
    bool first = true;
    std::uint64_t last_picture = 0;
    while (!l.window->should_close()) {
        if (l.front_requested.exchange(false)) come_to_front(l);
        const auto frame_start = std::chrono::steady_clock::now();
        bool more_input = false;
        const bool display_changed = follow_display(l);
        begin_frame(l, frame_start, more_input);
        if (drive_flows(*l.state, *l.tasks, [&] { request_restart(l); })) l.pacer->request_redraw();
        // A close asked for by the settings page last frame takes effect before this frame draws.
        if (l.state->shell.settings_close_requested) {
            l.state->shell.settings_close_requested = false;
            l.state->shell.settings_open = false;
        }
        // Read before drawing: a drag that ends this frame still freezes the pointer for it.
        const bool dragging = l.state->main_page.dragging || l.state->settings_page.dragging;
        draw_central_panel(l);
        const bool picture_changed = paint_if_changed(l, first, display_changed, last_picture);
        if (first) {
            widgets::drop_untaken_artwork();
            platform::release_free_memory(); // start-up's scratch memory, once it is shown
            start_after_first_frame(l);
            // Ends here without shutting down: a profile then holds start-up alone, and what it
            // leaves allocated is what the first frame needed.
            if (l.exit_after_first_frame) std::_Exit(0);
        }
        first = false;
        if (l.confirm_start && start_confirmable(*l.state, /*first_frame_shown=*/true)) confirm_start(l);
        run_window_commands(l);
        // While the window moves under the pointer, ImGui would see the pointer move too. A drag that
        // began this frame freezes it at once: a move before the next frame must not shift the grab
        // point.
        l.input.pointer_frozen = dragging || l.state->main_page.dragging || l.state->settings_page.dragging;
        l.pacer->frame_drawn(frame_start);
        if (more_input || picture_changed) l.pacer->request_redraw();
        gb::request_imgui_redraws(*l.pacer, ImGui::GetIO());
        if (l.window->should_close()) break;
        gb::wait_for_next_frame(*l.pacer, false,
                                [&] { return l.window->has_events() || !l.input.pending.empty(); });
    }
}

void shut_down(std::unique_ptr<Launcher> l) {
    ImGui::DestroyContext(l->imgui);
    l->textures.reset();
    l->painter.reset();
    l->window.reset();
    // With the window gone, the player's files still being written (the sound values of Close,
    // a save) get their time: nothing the player did is lost.
    l->state->settings_save.finish(l->state->documents, DOCUMENT_WRITES_GRACE);
    // The state holds the launcher's ends of every channel.
    l->state.reset();
    // Tasks are cancelled; a transfer aborts at once, an unpacking finishes its current entry.
    l->tasks->shutdown();
    appcore::log::close();
    // Last: a launcher started now (the new one of a self-update) finds nothing of this one left.
    l->instance_lock.reset();
}

} // namespace velmora::app

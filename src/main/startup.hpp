#pragma once
// Start-up: everything the launcher brings up before its first frame, in a fixed order, and the
// parts of the running process the frame loop works with.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "appcore/audiomanager.hpp"
#include "appcore/channel.hpp"
#include "gui/app_state.hpp"
#include "gui_backend/frame_pacer.hpp"
#include "gui_backend/input.hpp"
#include "gui_backend/painter.hpp"
#include "gui_backend/textures.hpp"
#include "gui_backend/window.hpp"
#include "install/self_update.hpp"
#include "platform/single_instance.hpp"

struct ImGuiContext;
struct ImFontAtlas;

namespace velmora::app {

struct HandOverRequest {
    std::string own_path;
    std::string own_name;
    std::string version; // as announced; recorded as failed when the new launcher does not come up
};

struct Launcher {
    bool is_wayland = false;
    std::unique_ptr<TaskRuntime> tasks;
    std::unique_ptr<gui_backend::Window> window;
    // The interface fonts, built while the window and its OpenGL context come up; ImGui's context
    // uses it without owning it, so it outlives the context.
    std::unique_ptr<ImFontAtlas> font_atlas;
    std::unique_ptr<gui_backend::Painter> painter;
    std::unique_ptr<gui_backend::PainterTextures> textures;
    ImGuiContext* imgui = nullptr;
    gui_backend::InputState input;
    gui_backend::ClipboardBridge clipboard;
    std::unique_ptr<gui_backend::FramePacer> pacer;
    std::unique_ptr<AppState> state;
    // Taken at start-up: after a self-update /proc/self/exe follows the old file to its ".bak".
    std::string own_executable_path;
    std::string own_executable_name;
    std::chrono::steady_clock::time_point started;
    // VELMORA_EXIT_AFTER_FIRST_FRAME set: the process ends once its first frame is shown, so that
    // start-up can be profiled on its own (bench/profile.sh).
    bool exit_after_first_frame = false;
    // The audio thread's end of its channel, held until the first frame is shown.
    std::optional<Receiver<appcore::AudioCommand>> audio_rx;
    // Started by a self-update: the start is confirmed once the first frame is shown and the
    // status is asked for (then cleared).
    bool confirm_start = false;
    // Set when a self-update swapped the executable: after shutdown the new one is started and
    // watched (appcore/self_update).
    std::optional<HandOverRequest> hand_over;
    // Set from the folder lock's listener thread when another start in this folder asked for the
    // window; the frame loop brings it to the front.
    std::atomic<bool> front_requested = false;
    // This folder is this launcher's for the whole run (released last, in shut_down); nothing
    // when the system offered no lock.
    std::optional<platform::InstanceLock> instance_lock;
};

// True when XDG_SESSION_TYPE is exactly "wayland".
bool detect_wayland();

// Brings the launcher up in a fixed order: the folder lock, task runtime, system description and
// log, window and GL context, documents, resource copy and fonts, GUI, sound settings (the audio
// thread and the status request follow the first frame: start_after_first_frame).
// `reason`: whether a self-update or its rollback started this run.
// Nothing when another launcher holds the working folder: it was asked to come to the front, and
// this start wrote no file (its log included); it only opened the lock file.
std::unique_ptr<Launcher> start_launcher(install::StartReason reason = install::StartReason::Player);

// What the first frame does not need, started once it is shown, so that start-up has the cores to
// itself: the audio thread (the music then starts as launcher.cfg left it; the commands sent
// meanwhile wait in its channel) and the status request (the TLS library and its trust store).
void start_after_first_frame(Launcher& l);

} // namespace velmora::app

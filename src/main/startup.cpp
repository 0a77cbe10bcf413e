#include "main/startup.hpp"

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include <imgui.h>

#include "appcore/audiomanager.hpp"
#include "appcore/endpoints.hpp"
#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "appcore/resolution.hpp"
#include "gui_backend/theme.hpp"
#include "install/resourcepatcher.hpp"
#include "main/baked_fonts.hpp"
#include "platform/crash_report.hpp"
#include "platform/platform.hpp"
#include "platform/platform_key.hpp"
#include "platform/single_instance.hpp"
#include "settings/defaults.hpp"
#include "settings/settings_model.hpp"
#include "utils/text.hpp"
#include "widgets/artwork.hpp"

namespace velmora::app {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::main";
// A build that may install unsigned files is never mistaken for one a player should get.
constexpr const char* DEVELOPMENT_TITLE = "Velmora (development build)";

void write_first_records(const appcore::SystemInfo& info) {
    appcore::log::info(LOG_TARGET,
                       "Этот лог не содержит логи игры! Если у вас не запускается игра, смотрите логи в {}",
                       appcore::paths::user_config_dir());
    // A record is one line: the description goes line by line, so the file reads as a table.
    for (const auto& line : utils::text::split(appcore::system_info_text(info, /*with_gpu=*/false), '\n'))
        if (!line.empty()) appcore::log::info(LOG_TARGET, "{}", line);
}

std::vector<std::pair<int, int>> reversed_modes(unsigned& refresh_rate) {
    auto modes = gui_backend::Window::primary_video_modes();
    std::reverse(modes.begin(), modes.end());
    refresh_rate = modes.empty() ? 0 : static_cast<unsigned>(std::max(modes.front().refresh_rate, 0));
    std::vector<std::pair<int, int>> sizes;
    for (const auto& m : modes) sizes.emplace_back(m.width, m.height);
    return sizes;
}

void read_resolution(AppState& s, const std::vector<std::pair<int, int>>& modes) {
    s.resolutions = appcore::resolution_list(modes);
    s.resolution_index = settings::initial_resolution_index(s.documents.user_settings, s.resolutions);
}

// The working folder belongs to one launcher. A start that finds it held asks the holder to come to
// the front; when no one answers, the holder is just going away (a self-update hands over, the
// player closed it) and the folder is tried again.
Result<platform::InstanceLock> claim_working_folder() {
    constexpr int ATTEMPTS = 5;
    constexpr auto PAUSE = std::chrono::milliseconds(100);
    for (int attempt = 1;; ++attempt) {
        auto lock = platform::InstanceLock::acquire(".");
        if (lock || lock.error().kind != ErrorKind::Exists || attempt == ATTEMPTS) return lock;
        if (platform::request_front(".")) return lock;
        std::this_thread::sleep_for(PAUSE);
    }
}

// Another start in the folder asked for the window: the frame loop acts on the flag.
void listen_for_front_requests(Launcher& l) {
    if (!l.instance_lock) return;
    auto listening = l.instance_lock->on_front_request([flag = &l.front_requested, wake = l.pacer->waker()] {
        flag->store(true);
        wake();
    });
    if (!listening)
        appcore::log::warn(LOG_TARGET, "A second start in this folder cannot bring this window forward: {}",
                           listening.error().detail);
}

// `fonts` was built for `fonts_scale` pixels per point; a window that got another scale (moved to
// another monitor while it opened) has them built again for its own.
void create_gui(Launcher& l, std::future<std::unique_ptr<ImFontAtlas>> fonts, float fonts_scale) {
    namespace theme = gui_backend::theme;
    auto& w = *l.window;
    l.painter = std::make_unique<gui_backend::Painter>(w.gl(), w.framebuffer_width(), w.framebuffer_height());
    l.textures = std::make_unique<gui_backend::PainterTextures>(*l.painter);
    l.font_atlas = fonts.get();
    l.imgui = ImGui::CreateContext(l.font_atlas.get());
    ImGuiIO& io = ImGui::GetIO();
    l.input = gui_backend::make_input_state(w.framebuffer_width(), w.framebuffer_height(), w.content_scale());
    gui_backend::configure_imgui_io(io, l.input, l.clipboard);
    if (l.input.pixels_per_point == fonts_scale)
        theme::use_fonts(io, l.input.pixels_per_point);
    else
        theme::load_fonts(io, l.input.pixels_per_point);
    theme::apply_visuals(ImGui::GetStyle());
    l.painter->set_font_atlas(*io.Fonts);
    appcore::log::info(LOG_TARGET, "Display: {} x {} pixels at {} pixels per point", w.framebuffer_width(),
                       w.framebuffer_height(), l.input.pixels_per_point);
}

// The music follows launcher.cfg as the player left it.
void apply_sound_settings(AppState& s) {
    const settings::ConfigFile& cfg = s.documents.launcher_cfg;
    bool enabled = cfg.get_bool("General", "sound enabled", true);
    double volume = cfg.get_float("General", "sound volume", 50.0);
    s.shell.volume = static_cast<float>(std::clamp(volume / 100.0, 0.0, 1.0));
    s.shell.audio.send(appcore::AudioCommand::set_volume(s.shell.volume));
    if (enabled)
        s.shell.audio.send(appcore::AudioCommand::start_music());
    else
        s.shell.muted = true;
}
} // namespace

bool detect_wayland() {
    auto v = platform::get_env("XDG_SESSION_TYPE");
    return v && *v == "wayland";
}

std::unique_ptr<Launcher> start_launcher(install::StartReason reason) {
    // First of all: a second start must not touch a file of the running launcher (opening the log
    // empties it).
    auto lock = claim_working_folder();
    if (!lock && lock.error().kind == ErrorKind::Exists) return nullptr;
    auto l = std::make_unique<Launcher>();
    l->is_wayland = detect_wayland(); // decides how a window drag is done
    l->exit_after_first_frame = platform::get_env("VELMORA_EXIT_AFTER_FIRST_FRAME").has_value();
    l->tasks = std::make_unique<TaskRuntime>();
    // The machine is described before the log opens, so the log's first records can hold it.
    auto info = appcore::gather_system_info();
    // After a rollback the log goes on after the lines that tell why.
    const bool after_rollback = reason == install::StartReason::Rollback;
    appcore::log::open(appcore::log::LAUNCHER_LOG, after_rollback ? appcore::log::OpenMode::Append
                                                                  : appcore::log::OpenMode::KeepPrevious);
    // A crash from here on names its cause in the log and ends the process at once.
    auto crash_report = platform::report_crashes_to(appcore::log::LAUNCHER_LOG);
    if (after_rollback) install::log_start_after_rollback();
    write_first_records(info);
    if (!crash_report)
        appcore::log::warn(LOG_TARGET, "A crash would not be named in this log: {}",
                           crash_report.error().detail);
    if (auto exe = platform::own_executable_path()) {
        l->own_executable_path = *exe;
        l->own_executable_name = platform::from_path(platform::to_path(*exe).filename());
    }
    // The fonts and the pictures need no window: they are prepared on other threads while the
    // window and its OpenGL context come up, the slowest part of start-up.
    gui_backend::Window::init();
    const float fonts_scale = gui_backend::Window::primary_content_scale();
    auto fonts = std::async(std::launch::async, [fonts_scale] {
        return gui_backend::theme::build_font_atlas(fonts_scale, baked_fonts());
    });
    widgets::prefetch_artwork();
    l->window = std::make_unique<gui_backend::Window>(gui_backend::Window::create(
        appcore::endpoints::development_build() ? DEVELOPMENT_TITLE : gui_backend::WINDOW_TITLE));
    if (auto icon = gui_backend::builtin_icon()) l->window->set_icon(*icon);
    // The GPU is known only once a GL context exists.
    info.gpu = appcore::read_gpu_name(l->window->renderer_string());
    appcore::log::info(LOG_TARGET, "Running on: {}", info.gpu);
    if (appcore::endpoints::development_build())
        appcore::log::warn(LOG_TARGET,
                           "Development build: updates are checked only against the key and download hosts "
                           "given by the environment, if any");
    if (lock)
        l->instance_lock = std::move(*lock);
    else
        appcore::log::warn(LOG_TARGET,
                           "Unable to lock the launcher folder; a second launcher may start in it: {}",
                           lock.error().detail);
    l->window->place_on_primary_monitor();

    unsigned refresh_rate = 0;
    auto modes = reversed_modes(refresh_rate);

    // The state is built around the channels; the audio thread gets the receiving end later.
    auto [audio_tx, audio_rx] = make_channel<appcore::AudioCommand>();
    flows::UpdateSettings update{platform::platform_key(), l->own_executable_name,
                                 reason != install::StartReason::Player, std::nullopt};
    l->state = std::make_unique<AppState>(*l->tasks, std::move(update), audio_tx);
    AppState& s = *l->state;
    s.system_info = info;
    s.refresh_rate = refresh_rate;
    l->confirm_start = reason == install::StartReason::SelfUpdate;
    s.documents.load(settings::standard_document_paths());
    s.update.set_failed_launcher_version(install::failed_launcher_version(s.documents.launcher_cfg));
    read_resolution(s, modes);
    // The resource copy must exist before its fonts can be read.
    install::prepare_resource_copy();
    s.settings_save.set_fonts(install::detect_font_settings());
    s.documents.load_defaults(appcore::paths::client_path("defaults.bin"));
    l->audio_rx.emplace(std::move(audio_rx));
    create_gui(*l, std::move(fonts), fonts_scale);
    l->pacer = std::make_unique<gui_backend::FramePacer>(gui_backend::Window::primary_refresh_rate());
    s.update.set_wake(l->pacer->waker());
    s.launch.set_wake(l->pacer->waker());
    s.client_check.set_wake(l->pacer->waker());
    s.settings_save.set_wake(l->pacer->waker());
    listen_for_front_requests(*l);
    apply_sound_settings(s);
    l->started = std::chrono::steady_clock::now(); // the clock ImGui's input times count from
    return l;
}

void start_after_first_frame(Launcher& l) {
    if (l.audio_rx) {
        appcore::start_audio_thread(std::move(*l.audio_rx)).detach();
        l.audio_rx.reset();
    }
    l.state->update.start();
}

} // namespace velmora::app

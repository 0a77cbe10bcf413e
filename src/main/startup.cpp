#include "main/startup.hpp"

#include <algorithm>
#include <filesystem>
#include <future>

#include <imgui.h>

#include "appcore/audiomanager.hpp"
#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "appcore/resolution.hpp"
#include "appcore/resourcepatcher.hpp"
#include "gui_backend/theme.hpp"
#include "platform/platform.hpp"
#include "settings/defaults.hpp"
#include "widgets/artwork.hpp"

namespace velmora::app {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::main";

void write_first_records(const appcore::SystemInfo& info) {
    log::info(LOG_TARGET,
              "Этот лог не содержит логи игры! Если у вас не запускается игра, смотрите логи в {}",
              paths::user_config_dir());
    log::info(LOG_TARGET, "\n{}", appcore::system_info_text(info, /*with_gpu=*/false));
}

std::vector<std::pair<int, int>> reversed_modes(unsigned& refresh_rate) {
    auto modes = gui_backend::Window::primary_video_modes();
    std::reverse(modes.begin(), modes.end());
    refresh_rate = modes.empty() ? 0 : static_cast<unsigned>(std::max(modes.front().refresh_rate, 0));
    std::vector<std::pair<int, int>> sizes;
    for (const auto& m : modes) sizes.emplace_back(m.width, m.height);
    return sizes;
}

void load_documents(AppState& s) {
    s.openmw = settings::load_openmw_config();
    s.launcher_cfg = settings::load_config("launcher.cfg");
    s.user_settings = settings::load_config(paths::user_config_dir() + "/settings.cfg");
    s.client_cfg = settings::load_config(paths::client_path("tes3mp-client-default.cfg"));
}

void read_resolution_and_keys(AppState& s, const std::vector<std::pair<int, int>>& modes) {
    s.resolutions = appcore::resolution_list(modes);
    s.resolution_x = s.user_settings.get_int("Video", "resolution x", 1360);
    s.resolution_y = s.user_settings.get_int("Video", "resolution y", 768);
    s.resolution_index = appcore::resolution_index(s.resolutions, s.resolution_x, s.resolution_y);
    s.key_say = s.client_cfg.get_text("Chat", "keySay", "Y");
    s.key_chat_mode = s.client_cfg.get_text("Chat", "keyChatMode", "F2");
    for (const auto& mod : s.openmw.mods)
        if (mod.is_pack) s.graphical_packs.push_back(mod.display_name);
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
}

// Step 21: the music follows launcher.cfg as the player left it.
void apply_sound_settings(AppState& s) {
    auto cfg = settings::load_config("launcher.cfg");
    bool enabled = cfg.get_bool("General", "sound enabled", true);
    double volume = cfg.get_float("General", "sound volume", 50.0);
    s.volume = static_cast<float>(std::clamp(volume / 100.0, 0.0, 1.0));
    s.audio.send(appcore::AudioCommand::set_volume(s.volume));
    if (enabled)
        s.audio.send(appcore::AudioCommand::start_music());
    else
        s.muted = true;
}
} // namespace

bool detect_wayland() {
    auto v = platform::get_env("XDG_SESSION_TYPE");
    return v && *v == "wayland";
}

std::unique_ptr<Launcher> start_launcher() {
    auto l = std::make_unique<Launcher>();
    l->is_wayland = detect_wayland();           // 1
    l->tasks = std::make_unique<TaskRuntime>(); // 2
    auto info = appcore::gather_system_info();  // 3
    log::open("launcher.log");                  // 4
    write_first_records(info);                  // 5
    if (auto exe = platform::own_executable_path()) {
        l->own_executable_path = *exe;
        l->own_executable_name = platform::from_path(platform::to_path(*exe).filename());
    }
    // The fonts and the pictures need no window: they are prepared on other threads while the
    // window and its OpenGL context come up, the slowest part of start-up.
    gui_backend::Window::init();
    const float fonts_scale = gui_backend::Window::primary_content_scale();
    auto fonts = std::async(std::launch::async,
                            [fonts_scale] { return gui_backend::theme::build_font_atlas(fonts_scale); });
    widgets::prefetch_artwork();
    l->window = std::make_unique<gui_backend::Window>(gui_backend::Window::create()); // 6
    if (auto icon = gui_backend::builtin_icon()) l->window->set_icon(*icon);
    info.gpu = appcore::read_gpu_name(l->window->renderer_string()); // 7
    log::info(LOG_TARGET, "\nRunning on: {}", info.gpu);
    l->window->centre_on_primary_monitor(); // 8

    unsigned refresh_rate = 0;
    auto modes = reversed_modes(refresh_rate); // 9

    // Steps 10 to 17 fill the state's documents; the channels (15) and the audio sender (18) are
    // what the state is built around.
    auto [audio_tx, audio_rx] = make_channel<appcore::AudioCommand>();
    l->state = std::make_unique<AppState>(make_channel<network::Api>(), make_channel<TaskStatus>(), audio_tx);
    AppState& s = *l->state;
    s.system_info = info;
    s.refresh_rate = refresh_rate;
    load_documents(s);                  // 10, 11
    read_resolution_and_keys(s, modes); // 12 to 14
    appcore::prepare_resource_copy();   // 16
    s.font_settings = appcore::detect_font_settings();
    s.defaults = settings::load_defaults(paths::client_path("defaults.bin")); // 17
    appcore::start_audio_thread(std::move(audio_rx)).detach();                // 18
    create_gui(*l, std::move(fonts), fonts_scale);                            // 19
    l->pacer = std::make_unique<gui_backend::FramePacer>(gui_backend::Window::primary_refresh_rate());
    s.status_rx.set_wake(l->pacer->waker());
    s.task_rx.set_wake(l->pacer->waker());
    apply_sound_settings(s);                       // 20, 21
    l->started = std::chrono::steady_clock::now(); // 22
    return l;
}

} // namespace velmora::app

// velmora-bench catalogue-memory [--no-pictures] [cards] — the memory of the online mods page with a
// catalogue of `cards` entries (200 by default), headless: the settings page drawn by the main page
// as the frame loop draws it, on the sub-tab "В сети", scrolled with the wheel from the first card to
// the last; at each step frames run until no picture has arrived for a moment. Each entry's picture
// is fetched from VELMORA_SITE_BASE_URL + "/img/card.png?n=<i>" (bench/pictures.sh serves one
// through the devserver); --no-pictures gives the entries none, which is the floor. The textures
// are held in memory as a driver holds them (a software one in the process). Prints the peak
// resident memory of the run, the texture bytes held at most, and what is held once the settings
// page was closed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include "appcore/endpoints.hpp"
#include "bench.hpp"
#include "gui/app_state.hpp"
#include "gui/main_page.hpp"
#include "gui/mods/mods_state.hpp"
#include "gui_backend/input.hpp"
#include "gui_backend/textures.hpp"
#include "gui_backend/theme.hpp"
#include "headless_gui.hpp"
#include "platform/platform.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace gb = velmora::gui_backend;
namespace mods = velmora::gui::mods;
using namespace velmora;

// Keeps each texture's pixels as the painter hands them to OpenGL (premultiplied, one copy).
class HeldTextures final : public gb::TextureSink {
public:
    gb::TextureId create_texture(std::size_t width, std::size_t height,
                                 std::span<const std::uint8_t> straight_rgba) override {
        std::vector<std::uint8_t> pixels(straight_rgba.begin(), straight_rgba.end());
        gb::premultiply_rgba_in_place(pixels);
        return create_premultiplied_texture(width, height, std::move(pixels));
    }
    gb::TextureId create_premultiplied_texture(std::size_t, std::size_t,
                                               std::vector<std::uint8_t> premultiplied_rgba) override {
        held_bytes += premultiplied_rgba.size();
        peak_bytes = std::max(peak_bytes, held_bytes);
        ++created;
        const gb::TextureId id = next_++;
        held_.emplace(id, std::move(premultiplied_rgba));
        return id;
    }
    void free_texture(gb::TextureId id) override {
        auto it = held_.find(id);
        if (it == held_.end()) return;
        held_bytes -= it->second.size();
        ++freed;
        held_.erase(it);
    }

    std::size_t held_bytes = 0;
    std::size_t peak_bytes = 0;
    std::size_t created = 0;
    std::size_t freed = 0;

private:
    std::map<gb::TextureId, std::vector<std::uint8_t>> held_;
    gb::TextureId next_ = 10;
};

// A line of /proc/self/status in KiB ("VmHWM", "VmRSS").
long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
    return -1;
}

using Headless = velmora::bench::HeadlessGui;

// One frame as the frame loop draws it: the main page in the full-window panel.
void frame(app::AppState& state, app::FrameContext& ctx, float wheel) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = ImVec2(444, 300);
    io.MouseWheel = wheel;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("central_panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    gui::draw_main_page(state, ctx);
    ImGui::End();
    ImGui::Render();
}

const ImGuiWindow* body_window() {
    for (const ImGuiWindow* w : GImGui->Windows)
        if (std::string_view(w->Name).starts_with("central_panel/body_")) return w;
    return nullptr;
}

int run(const std::vector<std::string>& args) {
    bool pictures = true;
    int cards = 200;
    for (const auto& a : args) {
        if (a == "--no-pictures")
            pictures = false;
        else
            cards = std::max(1, std::atoi(a.c_str()));
    }
    platform::limit_heaps(); // as the launcher's main does, before any thread starts
    const std::string base = appcore::endpoints::site_base_url();
    const stdfs::path root =
        stdfs::temp_directory_path() / ("velmora-catalogue-bench-" + std::to_string(getpid()));
    stdfs::create_directories(root / "MODS");
    const stdfs::path old_cwd = stdfs::current_path();
    stdfs::current_path(root);
    {
        Headless gui;
        TaskRuntime runtime;
        HeldTextures textures;
        auto state = std::make_unique<app::AppState>(runtime, flows::UpdateSettings{},
                                                     make_channel<appcore::AudioCommand>().first);
        state->shell.settings_open = true;
        state->settings_page.tab = settings::Tab::Mods;
        state->settings_page.mods_sub_tab = gui::ModsSubTab::Online;
        app::FrameContext ctx{runtime, textures, gui.input, [] {}};

        std::vector<network::ModsApiStruct> catalogue;
        for (int i = 0; i < cards; ++i) {
            network::ModsApiStruct m;
            m.title = "Погода Вварденфелла " + std::to_string(i);
            m.description = "Дожди гуще, туман в низинах, зарницы над Красной горой.";
            m.author = "Автор " + std::to_string(i);
            m.url = base + "/mods/Weather_" + std::to_string(i) + ".zip";
            if (pictures) m.image_url = base + "/img/card.png?n=" + std::to_string(i);
            catalogue.push_back(std::move(m));
        }
        mods::mods_state(*state).online.list = flows::CatalogueFlow<network::ModsApiStruct>(
            [catalogue](Sender<flows::CatalogueAnswer<network::ModsApiStruct>> tx, const CancelToken&) {
                tx.send(catalogue);
            });

        // Frames until no picture arrived for a while (bounded: a stuck fetch does not stop the run).
        auto settle = [&] {
            auto quiet_since = std::chrono::steady_clock::now();
            const auto give_up = quiet_since + std::chrono::seconds(10);
            std::size_t seen = textures.created;
            while (std::chrono::steady_clock::now() < give_up) {
                frame(*state, ctx, 0.0f);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (textures.created != seen) {
                    seen = textures.created;
                    quiet_since = std::chrono::steady_clock::now();
                } else if (std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(150)) {
                    return;
                }
            }
        };
        const auto start = std::chrono::steady_clock::now();
        settle();
        int steps = 0;
        for (; steps < 100000; ++steps) {
            const ImGuiWindow* body = body_window();
            if (body && body->ScrollMax.y > 0 && body->Scroll.y >= body->ScrollMax.y) break;
            frame(*state, ctx, -2.0f);
            settle();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = status_kib("VmHWM");
        const long open_rss = status_kib("VmRSS");
        const std::size_t open_held = textures.held_bytes;

        state->shell.settings_open = false;
        for (int i = 0; i < 3; ++i) frame(*state, ctx, 0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        frame(*state, ctx, 0.0f);
        std::printf("catalogue-memory %s, %d cards, %d wheel steps in %.1f s\n",
                    pictures ? "with pictures" : "without pictures", cards, steps, seconds);
        std::printf("peak_rss_kib %ld\n", peak);
        std::printf("open_rss_kib %ld\n", open_rss);
        std::printf("textures created %zu, freed %zu, held at most %.1f MiB, held at the end %.1f MiB\n",
                    textures.created, textures.freed, static_cast<double>(textures.peak_bytes) / 1048576.0,
                    static_cast<double>(open_held) / 1048576.0);
        std::printf("closed_rss_kib %ld\n", status_kib("VmRSS"));
        std::printf("textures held after the settings page closed: %.1f MiB\n",
                    static_cast<double>(textures.held_bytes) / 1048576.0);
        mods::drop_mods_state(*state);
        runtime.shutdown();
    }
    stdfs::current_path(old_cwd);
    std::error_code ec;
    stdfs::remove_all(root, ec);
    return 0;
}

} // namespace

VELMORA_BENCH("catalogue-memory", "[--no-pictures] [cards]", run);

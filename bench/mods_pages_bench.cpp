// velmora-bench mods-pages [frames] — CPU time of one GUI frame of the mods sub-tabs, headless: the
// installed list with 1,000 mods (still, scrolling with the wheel, dragging a row) and the online
// catalogue with 200 entries whose pictures have arrived (still, scrolling). A frame is ImGui's
// NewFrame, the page and Render (tessellation included), without painting. Prints the mean, the
// median, the 95th percentile and the worst frame of each phase in milliseconds of thread CPU time,
// the first frame apart (it lays out every cell once), and the vertices per frame (what the
// painter would draw).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>
#include <unistd.h>

#include "bench.hpp"
#include "gui/app_state.hpp"
#include "gui/mods/mods_state.hpp"
#include "gui/mods/network.hpp"
#include "gui/mods/page.hpp"
#include "gui_backend/input.hpp"
#include "gui_backend/textures.hpp"
#include "gui_backend/theme.hpp"
#include "headless_gui.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace gb = velmora::gui_backend;
namespace mods = velmora::gui::mods;
using namespace velmora;

class CountingTextures final : public gb::TextureSink {
public:
    gb::TextureId create_texture(std::size_t, std::size_t, std::span<const std::uint8_t>) override {
        return next_++;
    }
    gb::TextureId create_premultiplied_texture(std::size_t, std::size_t, std::vector<std::uint8_t>) override {
        return next_++;
    }
    void free_texture(gb::TextureId) override {}

private:
    gb::TextureId next_ = 10;
};

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

using Headless = velmora::bench::HeadlessGui;

struct Pointer {
    ImVec2 pos{300, 200};
    bool down = false;
    float wheel = 0;
};

// Runs `frames` frames of `page`, with `pointer` updated before each, and prints the figures.
void measure(const char* name, int frames, const std::function<void()>& page,
             const std::function<Pointer(int)>& pointer) {
    ImGuiIO& io = ImGui::GetIO();
    std::vector<double> ms;
    double vertices = 0;
    ms.reserve(static_cast<std::size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        const Pointer p = pointer(f);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = p.pos;
        io.MouseDown[0] = p.down;
        io.MouseWheel = p.wheel;
        const double start = thread_cpu_ms();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("central_panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        page();
        ImGui::End();
        ImGui::Render();
        ms.push_back(thread_cpu_ms() - start);
        vertices += static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    }
    // The first frames build the windows and caches: they are left out of the figures.
    const std::size_t warm = std::min<std::size_t>(10, ms.size() / 4);
    std::vector<double> steady(ms.begin() + static_cast<std::ptrdiff_t>(warm), ms.end());
    std::sort(steady.begin(), steady.end());
    double sum = 0;
    for (double v : steady) sum += v;
    const auto at = [&](double q) { return steady[static_cast<std::size_t>(q * (steady.size() - 1))]; };
    std::printf("%-34s frames %4zu  mean %.3f ms  median %.3f ms  p95 %.3f ms  max %.3f ms  first %.3f ms  "
                "vertices %.0f\n",
                name, steady.size(), sum / static_cast<double>(steady.size()), at(0.5), at(0.95),
                steady.back(), ms.front(), vertices / static_cast<double>(frames));
}

std::unique_ptr<app::AppState> make_state(TaskRuntime& runtime) {
    return std::make_unique<app::AppState>(runtime, flows::UpdateSettings{},
                                           make_channel<appcore::AudioCommand>().first);
}

const std::string DESCRIPTION =
    "Заменяет погоду Вварденфелла: дожди стали гуще, туман ложится в низинах, а над Красной горой "
    "по ночам видны зарницы. Совместим с большинством модов на освещение; для паков текстур нужна "
    "версия 2.0 или новее. Подробности и список изменений на странице мода.";

int run(const std::vector<std::string>& args) {
    const int frames = args.empty() ? 600 : std::max(40, std::atoi(args[0].c_str()));
    // A launcher folder of its own: the online page looks for installed mods in MODS.
    const stdfs::path root =
        stdfs::temp_directory_path() / ("velmora-mods-bench-" + std::to_string(getpid()));
    stdfs::create_directories(root / "MODS");
    const stdfs::path old_cwd = stdfs::current_path();
    stdfs::current_path(root);

    {
        Headless gui;
        TaskRuntime runtime;
        CountingTextures textures;
        auto state = make_state(runtime);
        for (int i = 0; i < 1000; ++i) {
            settings::ModEntry e;
            e.display_name = "Mod " + std::to_string(i);
            e.description = DESCRIPTION;
            e.path = "C:\\Games\\Velmora\\MODS\\" + e.display_name + (i % 10 == 0 ? "_pack" : "");
            e.enabled = i % 3 != 0;
            e.is_pack = i % 10 == 0;
            state->documents.openmw.mods.push_back(std::move(e));
        }
        app::FrameContext ctx{runtime, textures, gui.input, [] {}};
        auto installed = [&] { mods::draw_installed_mods(mods::mods_state(*state), ctx); };
        measure("installed 1000, still", frames, installed, [](int) { return Pointer{}; });
        measure("installed 1000, wheel scrolling", frames, installed, [](int) {
            return Pointer{{300, 200}, false, -1.0f};
        });
        // Back to the top, then a row is held and dragged up and down the visible rows.
        measure("installed 1000, back to top", 40, installed, [](int) {
            return Pointer{{300, 200}, false, 40.0f};
        });
        measure("installed 1000, dragging a row", frames, installed, [](int f) {
            const float y = 120.0f + static_cast<float>((f * 7) % 380);
            return Pointer{{300, f < 2 ? 120.0f : y}, true, 0.0f};
        });
        if (!mods::mods_state(*state).drag.row) std::printf("(the drag did not start)\n");
        mods::drop_mods_state(*state);

        auto& online = mods::mods_state(*state).online;
        std::vector<network::ModsApiStruct> catalogue;
        auto& slots = online.pictures.slots;
        for (int i = 0; i < 200; ++i) {
            network::ModsApiStruct m;
            m.title = "Погода Вварденфелла " + std::to_string(i);
            m.description = DESCRIPTION;
            m.author = "Автор " + std::to_string(i);
            m.porting = i % 2 ? "Портировщик" : "";
            m.url = "https://127.0.0.1:1/mods/Weather_" + std::to_string(i) + ".zip";
            m.image_url = "https://127.0.0.1:1/pics/" + std::to_string(i) + ".png";
            slots[m.image_url] = mods::PictureSlot{static_cast<gb::TextureId>(1000 + i), 640, 360, false};
            catalogue.push_back(std::move(m));
        }
        // The catalogue arrives as a fetch would deliver it, without the network.
        online.list = flows::CatalogueFlow<network::ModsApiStruct>(
            [catalogue](Sender<flows::CatalogueAnswer<network::ModsApiStruct>> tx, const CancelToken&) {
                tx.send(catalogue);
            });
        online.list.request(runtime);
        while (!online.list.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto network_page = [&] { mods::draw_online_mods(mods::mods_state(*state), ctx); };
        measure("online 200, still", frames, network_page, [](int) { return Pointer{}; });
        measure("online 200, wheel scrolling", frames, network_page, [](int) {
            return Pointer{{300, 200}, false, -1.0f};
        });
        mods::drop_mods_state(*state);
        runtime.shutdown();
    }
    stdfs::current_path(old_cwd);
    std::error_code ec;
    stdfs::remove_all(root, ec);
    return 0;
}

} // namespace

VELMORA_BENCH("mods-pages", "[frames]", run);

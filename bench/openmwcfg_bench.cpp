// velmora-bench openmwcfg [mod counts...] — load (parse + MODS scan) and save (write + resource
// sync) of the client's openmw.cfg, built from the engine's own openmw.cfg plus N mod folders, half
// of them enabled. Prints the median of several rounds per size and the time per mod, so a
// quadratic step shows as a per-mod time that grows with N.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench.hpp"
#include "settings/openmwcfg.hpp"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* ENGINE_CFG = "/etc/openmw/openmw.cfg";
constexpr int ROUNDS = 7;

void write_file(const stdfs::path& p, const std::string& content) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Mod i: a description, an archive, a plugin and, with resources, one interface file of its own
// (copied into the resource copy when enabled, removed from it when disabled).
void make_install(const stdfs::path& root, int mods, bool resources, const std::string& engine_cfg) {
    write_file(root / "tes3mp/resources/mygui/openmw_hud.layout", "engine");
    write_file(root / "tes3mp/vmresources/mygui/openmw_hud.layout", "engine");
    std::string cfg = engine_cfg;
    for (int i = 0; i < mods; ++i) {
        std::string name = "Mod" + std::to_string(i);
        auto dir = root / "MODS" / name;
        write_file(dir / "mod.txt", "Description of " + name);
        write_file(dir / (name + ".bsa"), "bsa");
        write_file(dir / (name + ".esp"), "esp");
        if (resources) write_file(dir / "resources/mygui" / (name + ".layout"), "layout");
        if (i % 2 == 0) cfg += "data=\"" + root.string() + "\\MODS\\" + name + "\"\n";
    }
    write_file(root / "tes3mp/openmw.cfg", cfg);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int run(const std::vector<std::string>& args) {
    std::vector<int> counts;
    for (const auto& a : args) counts.push_back(std::atoi(a.c_str()));
    if (counts.empty()) counts = {250, 500, 1000, 2000};

    std::ifstream in(ENGINE_CFG, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "openmwcfg: %s not found (openmw-data)\n", ENGINE_CFG);
        return 1;
    }
    std::stringstream engine;
    engine << in.rdbuf();

    const auto old_cwd = stdfs::current_path();
    for (bool resources : {true, false}) {
        std::printf("%s\n", resources ? "mods with an interface file each" : "mods without resources");
        std::printf("%6s %10s %10s %10s %12s %12s\n", "mods", "load ms", "save ms", "total ms", "load us/mod",
                    "save us/mod");
        for (int n : counts) {
            auto root = stdfs::temp_directory_path() / ("velmora-bench-openmwcfg-" + std::to_string(n));
            stdfs::remove_all(root);
            make_install(root, n, resources, engine.str());
            // The save's fsync would otherwise also flush the fixture that was just written.
            ::sync();
            stdfs::current_path(root);
            std::vector<double> loads, saves;
            for (int r = 0; r < ROUNDS; ++r) {
                auto t0 = Clock::now();
                auto cfg = velmora::settings::load_openmw_config();
                loads.push_back(ms_since(t0));
                if (cfg.mods.size() != static_cast<std::size_t>(n)) {
                    std::fprintf(stderr, "openmwcfg: expected %d mods, loaded %zu\n", n, cfg.mods.size());
                    return 1;
                }
                cfg.modified = true;
                auto t1 = Clock::now();
                if (!velmora::settings::save_openmw_config(cfg)) return 1;
                saves.push_back(ms_since(t1));
            }
            stdfs::current_path(old_cwd);
            stdfs::remove_all(root);
            double load = median(loads), save = median(saves);
            std::printf("%6d %10.2f %10.2f %10.2f %12.2f %12.2f\n", n, load, save, load + save,
                        1000 * load / n, 1000 * save / n);
        }
    }
    return 0;
}

} // namespace

VELMORA_BENCH("openmwcfg",
              "[mod counts...]  load + scan + save of openmw.cfg with N mods (default 250 500 1000 2000)",
              run);

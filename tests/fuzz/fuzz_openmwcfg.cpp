// openmw.cfg load, save and the update patch merge on fuzzed files in a scratch folder. The input is
// split at the first NUL byte: before it the openmw.cfg, after it the openmw.cfg.patch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <tuple>
#include <unistd.h>

#include "appcore/log.hpp"
#include "settings/openmwcfg.hpp"

namespace fs = std::filesystem;

namespace {
const fs::path& scratch() {
    static const fs::path dir = [] {
        auto p = fs::temp_directory_path() / ("velmora-fuzz-openmwcfg-" + std::to_string(::getpid()));
        fs::create_directories(p / "tes3mp");
        fs::current_path(p);
        return p;
    }();
    return dir;
}

void write(const fs::path& p, std::string_view s) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(s.data(), static_cast<std::streamsize>(s.size()));
}

// The same lines: equal counts alone would miss a name that lost or gained bytes.
bool same_model(const velmora::settings::OpenMwConfig& a, const velmora::settings::OpenMwConfig& b) {
    auto entry = [](const velmora::settings::ConfigEntry& e) { return std::tie(e.kind, e.name, e.value); };
    auto mod = [](const velmora::settings::ModEntry& m) { return std::tie(m.path, m.enabled); };
    return std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end(),
                      [&](const auto& x, const auto& y) { return entry(x) == entry(y); }) &&
           std::equal(a.mods.begin(), a.mods.end(), b.mods.begin(), b.mods.end(),
                      [&](const auto& x, const auto& y) { return mod(x) == mod(y); });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scratch();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto nul = input.find('\0');
    write("tes3mp/openmw.cfg", input.substr(0, nul));
    std::error_code ec;
    fs::remove("tes3mp/openmw.cfg.patch", ec);
    if (nul != std::string_view::npos) write("tes3mp/openmw.cfg.patch", input.substr(nul + 1));

    auto cfg = velmora::settings::load_openmw_config();
    cfg.modified = true;
    (void)velmora::settings::save_openmw_config(cfg);
    // What was saved must load to the same entries and mods.
    if (!same_model(velmora::settings::load_openmw_config(), cfg)) std::abort();
    (void)velmora::settings::apply_openmw_patch();
    return 0;
}

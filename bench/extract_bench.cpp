// velmora-bench extract ARCHIVE DIR: the launcher's own extraction, outside the GUI, for side-by-side
// runs against unzip.
#include <cstdio>

#include "appcore/archive.hpp"
#include "bench.hpp"

namespace {

int extract_command(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: velmora-bench extract ARCHIVE DIR\n");
        return 2;
    }
    auto [sender, receiver] = velmora::make_channel<velmora::appcore::Progress>();
    auto result = velmora::appcore::extract_archive(args[0], args[1], std::move(sender), false);
    if (!result) {
        std::fprintf(stderr, "extract: %s\n", result.error().detail.c_str());
        return 1;
    }
    return 0;
}

} // namespace

VELMORA_BENCH("extract", "ARCHIVE DIR", extract_command);

// Fuzzed archives are unpacked into a scratch folder; nothing may land outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "appcore/archive.hpp"

namespace fs = std::filesystem;

namespace {
// Folders for one fuzzing process: the input archive sits in root beside the jail, and extraction
// targets out inside the jail.
struct Scratch {
    fs::path root, archive, out, outside_marker;
    Scratch() {
        // The process id in the name keeps parallel fuzzing jobs apart, and remove_all clears what
        // an earlier process with the same id left.
        root = fs::temp_directory_path() / ("velmora-fuzz-archive-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "jail");
        archive = root / "input.zip";
        out = root / "jail" / "out";
        outside_marker = root / "jail";
    }
};

// Every path under the jail except the output folder and its content must not exist.
void check_jail(const Scratch& s) {
    // An entry whose path relative to out is empty or starts with .. lies outside out, and only
    // out itself may be there.
    for (const auto& entry : fs::recursive_directory_iterator(s.root / "jail")) {
        auto rel = entry.path().lexically_relative(s.out);
        if (rel.empty() || *rel.begin() == "..") {
            if (entry.path() != s.out) std::abort();
        }
    }
    // Beside the jail, the root may hold only the input archive.
    for (const auto& entry : fs::directory_iterator(s.root))
        if (entry.path() != s.archive && entry.path() != s.root / "jail") std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch s;
    std::error_code ec;
    // The error_code form keeps a missing folder from throwing, so every input starts with an
    // empty out.
    fs::remove_all(s.out, ec);
    fs::create_directories(s.out);
    // The temporary stream is destroyed at the end of the statement, so the bytes are flushed
    // before extraction opens the file.
    std::ofstream(s.archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // The last argument follows the parity of the input size, so both settings of that flag are
    // fuzzed.
    auto [tx, rx] = velmora::make_channel<velmora::appcore::Progress>();
    (void)velmora::appcore::extract_archive(s.archive.string(), s.out.string(), tx, size % 2 == 1);
    check_jail(s);
    return 0;
}

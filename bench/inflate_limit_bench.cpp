// velmora-bench inflate-limit ARCHIVE: the floor under extraction on this machine. Every entry of
// the archive is read through libzip (inflated, CRC checked) on all cores, and the bytes are
// dropped: no file is written, no name checked, no progress kept.
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "bench.hpp"

namespace {

constexpr std::size_t BUFFER_SIZE = 256 * 1024;

// Reads entries handed out by `next` until none are left; false on any read error.
bool inflate_entries(const char* path, std::atomic<zip_uint64_t>& next) {
    int error = 0;
    zip_t* zip = zip_open(path, ZIP_RDONLY, &error);
    if (!zip) return false;
    const auto count = static_cast<zip_uint64_t>(std::max<zip_int64_t>(zip_get_num_entries(zip, 0), 0));
    auto buffer = std::make_unique<char[]>(BUFFER_SIZE);
    bool ok = true;
    for (zip_uint64_t i; ok && (i = next.fetch_add(1)) < count;) {
        zip_file_t* file = zip_fopen_index(zip, i, 0);
        if (!file) {
            ok = false;
            break;
        }
        zip_int64_t n;
        while ((n = zip_fread(file, buffer.get(), BUFFER_SIZE)) > 0) {}
        ok = n == 0;
        zip_fclose(file);
    }
    zip_discard(zip);
    return ok;
}

int inflate_limit_command(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: velmora-bench inflate-limit ARCHIVE\n");
        return 2;
    }
    std::atomic<zip_uint64_t> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back([&] {
            if (!inflate_entries(args[0].c_str(), next)) ok = false;
        });
    for (auto& t : threads) t.join();
    if (!ok) std::fprintf(stderr, "inflate-limit: cannot read %s\n", args[0].c_str());
    return ok ? 0 : 1;
}

} // namespace

VELMORA_BENCH("inflate-limit", "ARCHIVE", inflate_limit_command);

// velmora-bench download URL FILE: one whole download through download_file, as the update task
// runs it, with a receiver that takes the newest record every frame like the main loop.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "appcore/channel.hpp"
#include "appcore/progress.hpp"
#include "appcore/task_runtime.hpp"
#include "bench.hpp"
#include "network/download.hpp"

namespace {

int download_command(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: velmora-bench download URL FILE\n");
        return 2;
    }
    const std::string& url = args[0];
    const std::string& file = args[1];
    // A leftover would be resumed; the measure is of a whole download.
    std::error_code ec;
    std::filesystem::remove(file, ec);

    auto channel = velmora::make_channel<velmora::appcore::Progress>();
    auto& receiver = channel.second;
    std::atomic<bool> finished{false};
    velmora::appcore::Progress last;
    std::thread frame_loop([&] {
        while (!finished.load()) {
            if (auto r = receiver.try_recv_latest()) last = *r;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        if (auto r = receiver.try_recv_latest()) last = *r;
    });

    velmora::CancelToken cancel;
    auto start = std::chrono::steady_clock::now();
    auto result = velmora::network::download_file(std::move(channel.first), url, file, cancel);
    const bool ok = result.has_value();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    finished = true;
    frame_loop.join();

    auto bytes = std::filesystem::file_size(file, ec);
    if (ec) bytes = 0;
    if (!ok) {
        std::fprintf(stderr, "download failed after %llu bytes: %s\n",
                     static_cast<unsigned long long>(last.done), result.error().detail.c_str());
        return 1;
    }
    std::printf("bytes %llu seconds %.3f (%.1f MiB/s)\n", static_cast<unsigned long long>(bytes), seconds,
                seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0.0);
    return 0;
}

} // namespace

VELMORA_BENCH("download", "URL FILE", download_command);

// Stands in for a new launcher executable in the self-update scenario (Linux and Windows): when
// started, it leaves a file in its working folder so the test can see the restart happened, and
// confirms its start the way a new launcher does once its window is up (or, with VELMORA_MARKER_HANG
// set, hangs without confirming).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {
std::string own_file_name() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return std::filesystem::path(buffer).filename().string();
#else
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
#endif
}
} // namespace

int main(int argc, char** argv) {
    std::ofstream("restarted.txt") << "restarted\n";
    // A new launcher that hangs before it confirms: the old one must end it and roll back.
    if (std::getenv("VELMORA_MARKER_HANG")) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--after-self-update")
            std::ofstream(own_file_name() + ".started") << "started\n";
    return 0;
}

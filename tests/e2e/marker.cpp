// Stands in for a new launcher executable in the self-update scenario (Linux and Windows): when
// started, it leaves a file in its working folder so the test can see the restart happened, and
// confirms its start the way a new launcher does once its window is up.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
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
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--after-self-update")
            std::ofstream(own_file_name() + ".started") << "started\n";
    return 0;
}

// Stands in for a new launcher executable in the self-update scenario: when started, it leaves a
// file in its working folder so the test can see the restart happened, and confirms its start the
// way a new launcher does once its window is up.
#include <filesystem>
#include <fstream>
#include <string_view>

int main(int argc, char** argv) {
    std::ofstream("restarted.txt") << "restarted\n";
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--after-self-update") continue;
        std::error_code ec;
        auto own = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
        std::ofstream(own + ".started") << "started\n";
    }
    return 0;
}

/*
 * Dispatches the first argument to its registered bench command, passing the remaining arguments
 * and returning its exit code; a missing or unknown name prints every registered usage and exits
 * 2.
 */
#include <cstdio>

#include "bench.hpp"

namespace velmora::bench {
std::map<std::string, std::pair<std::string, Command>>& registry() {
    static std::map<std::string, std::pair<std::string, Command>> r;
    return r;
}
} // namespace velmora::bench

int main(int argc, char** argv) {
    auto& reg = velmora::bench::registry();
    if (argc < 2 || !reg.contains(argv[1])) {
        std::fprintf(stderr, "usage: velmora-bench <command> ...\n");
        for (auto& [name, entry] : reg) std::fprintf(stderr, "  %s %s\n", name.c_str(), entry.first.c_str());
        return 2;
    }
    return reg[argv[1]].second(std::vector<std::string>(argv + 2, argv + argc));
}

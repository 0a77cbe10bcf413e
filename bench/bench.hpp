/*
 * registry() hands out one function-local map, so Registrar objects in any file can fill it during
 * static initialisation, before main looks a name up.
 */
#pragma once
// velmora-bench subcommands register themselves: each file adds one with VELMORA_BENCH.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora::bench {

using Command = std::function<int(const std::vector<std::string>& args)>;
std::map<std::string, std::pair<std::string, Command>>& registry();

struct Registrar {
    Registrar(const std::string& name, const std::string& usage, Command cmd) {
        // A second registration under the same name replaces the first.
        registry()[name] = {usage, std::move(cmd)};
    }
};

} // namespace velmora::bench

#define VELMORA_BENCH(name, usage, fn)                                                                       \
    static ::velmora::bench::Registrar bench_registrar_##fn(name, usage, fn)

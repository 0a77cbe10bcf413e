// velmora-bench status-json BODY MIB MODE — what an answer built to cost memory costs. BODY is
// "nesting" (MIB MiB of "["), "numbers" (a flat array of zeros) or "string" (a status record padded
// by one string); MODE is "body" (the body only, the floor), "status" (decoded as a status record),
// "default" (parsed under the limits every caller gets) or "unbounded" (parsed without limits, as
// before the scan). Run it under /usr/bin/time -v for the peak memory (bench/status_json.sh).
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

#include "bench.hpp"
#include "network/master_client.hpp"
#include "network/strict_json.hpp"

namespace {

std::string make_body(const std::string& kind, std::size_t bytes) {
    std::string body;
    body.reserve(bytes);
    if (kind == "nesting") {
        body.assign(bytes, '[');
    } else if (kind == "numbers") {
        body = "[0";
        while (body.size() + 3 <= bytes) body += ",0";
        body += ']';
    } else if (kind == "string") {
        body = R"({"errorState":false,"motd":")";
        body.append(bytes > body.size() + 2 ? bytes - body.size() - 2 : 0, 'x');
        body += "\"}";
    }
    return body;
}

int status_json_command(const std::vector<std::string>& args) {
    if (args.size() != 3 || (args[0] != "nesting" && args[0] != "numbers" && args[0] != "string")) {
        std::fprintf(stderr, "usage: velmora-bench status-json nesting|numbers|string MIB "
                             "body|status|default|unbounded\n");
        return 2;
    }
    const std::string body = make_body(args[0], std::stoul(args[1]) << 20);
    const std::string& mode = args[2];
    const auto start = std::chrono::steady_clock::now();
    std::string outcome = "kept";
    if (mode == "status") {
        auto api = velmora::network::decode_api(body);
        outcome = api ? "decoded" : "refused: " + api.error().detail;
    } else if (mode == "default" || mode == "unbounded") {
        constexpr auto none = std::numeric_limits<std::size_t>::max();
        const velmora::network::JsonLimits limits = mode == "default"
                                                        ? velmora::network::DEFAULT_JSON_LIMITS
                                                        : velmora::network::JsonLimits{none, none, none};
        auto json = velmora::network::parse_strict_json(body, limits);
        outcome = json ? "parsed" : "refused: " + json.error().detail;
    } else if (mode != "body") {
        std::fprintf(stderr, "status-json: unknown mode %s\n", mode.c_str());
        return 2;
    }
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %s MiB %s: %s (%.1f ms, body %zu bytes)\n", args[0].c_str(), args[1].c_str(),
                mode.c_str(), outcome.c_str(), ms, body.size());
    return 0;
}

} // namespace

VELMORA_BENCH("status-json", "nesting|numbers|string MIB body|status|default|unbounded", status_json_command);

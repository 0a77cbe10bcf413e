#pragma once
// Misbehaviour on request, for tests: per path (or "*" for every path), optionally for a number of
// requests only. Set from the command line or through GET/POST /_control.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

enum class Fault {
    None,
    Stall,         // headers and the first half of the body, then nothing
    Drop,          // headers and the first half of the body, then the connection is closed
    NotFound,      // 404 with an HTML page
    ServerError,   // 500 with an HTML page
    IgnoreRange,   // 200 with the whole body whatever Range asks
    NoLength,      // the whole body chunked, without Content-Length
    RangeFromZero, // 206 whose Content-Range starts at 0 whatever Range asks
    Hang,          // accepts the request and never answers
    Tamper,        // the body with its middle byte changed (its signature still of the real one)
    Endless,       // chunked, without Content-Length: the body, then zeros until the client leaves
};

std::optional<Fault> parse_fault(std::string_view name);
// The name parse_fault takes ("stall", "404", ...).
std::string_view fault_name(Fault fault);

class Faults {
public:
    // The fault starts after `after` requests and lasts `count` requests (< 0: until changed).
    // Fault::None clears `path`, or every path when `path` is empty.
    void set(const std::string& path, Fault fault, int count = -1, int after = 0);
    // The fault for one request to `path`; uses up one of a counted fault.
    Fault take(const std::string& path);
    // Holds a stalled or hung answer until the faults change, the server stops or `limit` passes.
    void hold(std::chrono::seconds limit);

private:
    struct Entry {
        Fault fault;
        int remaining;
        int skip;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Entry> entries_;
    unsigned long generation_ = 0;
};

} // namespace devserver

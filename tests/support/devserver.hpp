#pragma once
// Runs tools/devserver as a child process on a scenario folder for the length of a test: free
// loopback ports, its certificate authority trusted through VELMORA_CA_FILE, a request log to read.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.hpp"

namespace velmora::test {

class DevServer {
public:
    explicit DevServer(const std::filesystem::path& scenario,
                       const std::vector<std::string>& extra_args = {});
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // False when the devserver is not built or did not come up; `error()` says why.
    bool started() const { return started_; }
    const std::string& error() const { return error_; }

    int http_port() const { return http_port_; }
    int https_port() const { return https_port_; }
    const std::string& ca_file() const { return ca_file_; }
    std::string https(std::string_view path) const; // "https://127.0.0.1:PORT" + path
    std::string http(std::string_view path) const;

    // Request lines so far, e.g. "HTTPS GET /a.zip range=bytes=0-5000" ("range=-" without Range).
    std::vector<std::string> requests() const;
    // The requests a fault was applied to, in order, e.g.
    // "fault stall hit at /a.zip range=bytes=0-5000": what a test checks to know its fault struck.
    std::vector<std::string> fault_hits() const;
    // One line per finished answer with a body, e.g. "HTTPS SENT /a.zip bytes=4001": the body bytes
    // really sent.
    std::vector<std::string> answers() const;

    // Sets a fault for `path` (empty = every path; "none" clears) that starts after `after` requests
    // and lasts `count` requests (-1 = until changed). False when the control request failed.
    bool fault(std::string_view kind, std::string_view path = {}, int count = -1, int after = 0);

private:
    TempDir dir_;
    int pid_ = -1;
    bool started_ = false;
    std::string error_;
    int http_port_ = 0;
    int https_port_ = 0;
    std::string https_base_, http_base_; // the addresses it hands out
    std::string ca_file_;
    std::string log_file_;
    std::string sent_file_;
    std::string old_ca_env_;
    bool had_ca_env_ = false;
};

} // namespace velmora::test

/*
 * Runs the devserver binary as a child process on a scenario folder and blocks until it writes a
 * ready file naming its ports, base addresses and certificate authority; only then is
 * VELMORA_CA_FILE pointed at that authority and `started()` true. The request log and the sent log
 * live in the object's own temporary folder, and the readers parse them afresh on each call, so
 * they see everything logged so far. `fault()` talks to the running server over plain HTTP. The
 * destructor restores the previous VELMORA_CA_FILE, then stops the child with SIGTERM and, after
 * about two seconds, SIGKILL.
 */
#include "support/devserver.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "network/http.hpp"

namespace velmora::test {

namespace {

#ifdef VELMORA_DEVSERVER
// Set at build time; when the definition is absent the path is empty and the constructor reports
// the binary as not built.
constexpr const char* BINARY = VELMORA_DEVSERVER;
#else
constexpr const char* BINARY = "";
#endif

std::string escape(std::string_view s) {
    if (s.empty()) return {}; // a length of 0 makes curl measure the string itself
    char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
    // A null result from curl gives an empty string; curl_free is then called with null.
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

} // namespace

DevServer::DevServer(const std::filesystem::path& scenario, const std::vector<std::string>& extra_args) {
    // `!*BINARY` catches the empty path before the file-system check.
    if (!*BINARY || !std::filesystem::exists(BINARY)) {
        error_ = "devserver binary not built";
        return;
    }
    const std::string ready = dir_.str("ready.json");
    log_file_ = dir_.str("requests.log");
    sent_file_ = dir_.str("sent.log");
    // Port 0 lets the server pick free ports; the ones it took are read back from the ready file.
    std::vector<std::string> args = {BINARY,  "--scenario", scenario.string(), "--ready", ready,
                                     "--log", log_file_,    "--http-port",     "0",       "--https-port",
                                     "0"};
    args.insert(args.end(), {"--sent-log", sent_file_});
    // One pair of TLS keys for every server of this user's test runs: making them is most of a
    // start. The certificates, and so the authority the launcher trusts, are still new each time.
    const auto key_cache = std::filesystem::temp_directory_path() /
                           ("velmora-devserver-keys-" + std::to_string(::getuid()) + ".pem");
    args.insert(args.end(), {"--key-cache", key_cache.string()});
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // argv points into the strings of `args`, which stay alive until execv replaces the child.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        // The server must not outlive a test binary that crashed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Exit code 127 when execv fails, which the parent's wait loop then sees as an early exit.
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid_ < 0) {
        error_ = "fork failed";
        return;
    }
    // Polls every 10 ms for up to 15 s. An early exit is reaped here and pid_ reset to -1, so the
    // destructor sends no signal to a reused pid; on a timeout pid_ stays set and the destructor
    // kills the child.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!std::filesystem::exists(ready)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "devserver exited early";
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error_ = "devserver did not become ready";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    try {
        // A missing key makes `at()` throw, so a partial ready file also leaves `started_` false.
        auto info = nlohmann::json::parse(read_text(ready));
        http_port_ = info.at("http_port").get<int>();
        https_port_ = info.at("https_port").get<int>();
        ca_file_ = info.at("ca_file").get<std::string>();
        https_base_ = info.at("https_base").get<std::string>();
        http_base_ = info.at("http_base").get<std::string>();
    } catch (const std::exception& e) {
        error_ = std::string("unreadable ready file: ") + e.what();
        return;
    }
    // The previous value is kept so the destructor can put it back; without it the variable is
    // unset instead.
    if (const char* old = std::getenv("VELMORA_CA_FILE")) {
        had_ca_env_ = true;
        old_ca_env_ = old;
    }
    setenv("VELMORA_CA_FILE", ca_file_.c_str(), 1);
    started_ = true;
}

DevServer::~DevServer() {
    // Only a started server changed VELMORA_CA_FILE, so only then is it restored.
    if (started_) {
        if (had_ca_env_)
            setenv("VELMORA_CA_FILE", old_ca_env_.c_str(), 1);
        else
            unsetenv("VELMORA_CA_FILE");
    }
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // 200 polls of 10 ms give the server about two seconds to stop on SIGTERM.
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::string DevServer::https(std::string_view path) const {
    return https_base_ + std::string(path);
}

std::string DevServer::http(std::string_view path) const {
    return http_base_ + std::string(path);
}

namespace {
// The request log holds the requests and, after a faulted one, the line saying so.
std::vector<std::string> log_lines(const std::string& file, bool hits) {
    // With `hits` true only the "fault " lines are kept; with false only the request lines.
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("fault ") == hits) lines.push_back(line);
    return lines;
}

std::vector<std::string> lines_of(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
} // namespace

std::vector<std::string> DevServer::requests() const {
    return log_lines(log_file_, false);
}

std::vector<std::string> DevServer::fault_hits() const {
    return log_lines(log_file_, true);
}

std::vector<std::string> DevServer::answers() const {
    return lines_of(sent_file_);
}

bool DevServer::fault(std::string_view kind, std::string_view path, int count, int after) {
    // Kind and path are URL-escaped; count and after are plain integers, e.g. kind "stall", count
    // -1, after 0 gives "&count=-1&after=0".
    auto url = http("/_control?fault=" + escape(kind) + "&path=" + escape(path) +
                    "&count=" + std::to_string(count) + "&after=" + std::to_string(after));
    auto answer = network::get_text(url);
    // False both when the request itself failed (no answer) and when the server answered with any
    // status but 200.
    return answer && answer->head.status == 200;
}

} // namespace velmora::test

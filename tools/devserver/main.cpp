// velmora-devserver: a stand-in for the community's services on loopback. Plain HTTP on the status
// port, HTTPS (own certificate authority) for archives, executables, catalogues and pictures.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "certs.hpp"
#include "faults.hpp"
#include "scenario.hpp"
#include "signer.hpp"

namespace fs = std::filesystem;
using namespace devserver;

namespace {

constexpr std::size_t CHUNK = 1u << 20; // large writes keep a TLS stream at line speed
constexpr const char* LOOPBACK = "127.0.0.1";

struct Options {
    fs::path scenario;
    int http_port = 0;
    int https_port = 0;
    std::string ready;
    std::string log;
    std::string ca;
    std::vector<std::string> faults;
    bool hang_status = false;
    int stall_seconds = 30;
    // The name the addresses it hands out use. Schannel matches only DNS names of the certificate,
    // so a Windows client under Wine is given "localhost".
    std::string host = "127.0.0.1";
    std::string sign_key;       // minisign secret key (unencrypted) that signs X.minisig on request
    std::uint64_t throttle = 0; // bytes per second of each answer's body; 0 = as fast as it goes
    std::string sent_log;       // one line per finished answer with the body bytes sent
    std::string key_cache;      // where the TLS keys are kept between starts; empty = made anew
};

void usage() {
    std::fprintf(
        stderr,
        "usage: velmora-devserver --scenario DIR [--http-port N] [--https-port N] [--ready FILE]\n"
        "       [--log FILE] [--ca FILE] [--fault KIND[:PATH[:COUNT[:AFTER]]]]... [--hang-status]\n"
        "       [--stall-seconds N] [--host 127.0.0.1|localhost] [--sign-key FILE]\n"
        "       [--throttle BYTES_PER_SECOND] [--sent-log FILE] [--key-cache FILE]\n"
        "faults: stall drop 404 500 ignore-range no-length range-from-zero hang tamper endless none\n");
}

bool parse_args(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--hang-status") {
            o.hang_status = true;
            continue;
        }
        if (!(v = value())) return false;
        if (a == "--scenario")
            o.scenario = v;
        else if (a == "--http-port")
            o.http_port = std::atoi(v);
        else if (a == "--https-port")
            o.https_port = std::atoi(v);
        else if (a == "--ready")
            o.ready = v;
        else if (a == "--log")
            o.log = v;
        else if (a == "--ca")
            o.ca = v;
        else if (a == "--fault")
            o.faults.push_back(v);
        else if (a == "--host")
            o.host = v;
        else if (a == "--sign-key")
            o.sign_key = v;
        else if (a == "--throttle")
            o.throttle = std::strtoull(v, nullptr, 10);
        else if (a == "--sent-log")
            o.sent_log = v;
        else if (a == "--key-cache")
            o.key_cache = v;
        else if (a == "--stall-seconds")
            o.stall_seconds = std::max(1, std::atoi(v));
        else
            return false;
    }
    return !o.scenario.empty();
}

class RequestLog {
public:
    explicit RequestLog(const std::string& path) {
        if (!path.empty()) out_ = std::fopen(path.c_str(), "ab");
        if (!out_) out_ = stdout;
    }
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fprintf(out_, "%s\n", text.c_str());
        std::fflush(out_);
    }

private:
    std::mutex mutex_;
    std::FILE* out_ = nullptr;
};

struct Span {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

enum class RangeAnswer { Whole, Part, Unsatisfiable };

// One "bytes=" range, checked here rather than by the library: a start past the end must give
// 416, not a made-up 206. Several ranges or an unreadable header get the whole body, as HTTP allows.
RangeAnswer parse_range(const std::string& header, std::uint64_t size, Span& span) {
    constexpr std::string_view prefix = "bytes=";
    if (header.rfind(prefix, 0) != 0 || header.find(',') != std::string::npos) return RangeAnswer::Whole;
    std::string range_text = header.substr(prefix.size());
    auto dash = range_text.find('-');
    if (dash == std::string::npos) return RangeAnswer::Whole;
    std::string a = range_text.substr(0, dash), b = range_text.substr(dash + 1);
    auto digits = [](const std::string& s) {
        return !s.empty() && s.size() < 20 && std::all_of(s.begin(), s.end(), ::isdigit);
    };
    if (a.empty()) { // suffix: the last N bytes
        if (!digits(b)) return RangeAnswer::Whole;
        std::uint64_t n = std::stoull(b);
        if (n == 0 || size == 0) return RangeAnswer::Unsatisfiable;
        n = std::min(n, size);
        span = {size - n, n};
        return RangeAnswer::Part;
    }
    if (!digits(a) || (!b.empty() && !digits(b))) return RangeAnswer::Whole;
    std::uint64_t first = std::stoull(a);
    std::uint64_t last = b.empty() ? UINT64_MAX : std::stoull(b);
    if (last < first) return RangeAnswer::Whole;
    if (first >= size) return RangeAnswer::Unsatisfiable;
    last = std::min(last, size - 1);
    span = {first, last - first + 1};
    return RangeAnswer::Part;
}

// Reads from a body: memory or a file read with pread, one buffer per answer.
class BodyReader {
public:
    // With `throttle` (bytes per second) the body goes out in small pieces, each one when the
    // answer's pace allows it.
    BodyReader(Body body, std::uint64_t throttle) : body_(std::move(body)), throttle_(throttle) {
        if (!body_.memory) fd_ = ::open(body_.file.c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~BodyReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return body_.memory || fd_ >= 0; }
    // Writes up to `n` bytes at `offset` to the sink; false when the client is gone or the disk fails.
    // With `flip_at` inside the piece, that byte goes out changed.
    bool send(std::uint64_t offset, std::size_t n, httplib::DataSink& sink,
              std::optional<std::uint64_t> flip_at = std::nullopt) {
        if (throttle_ > 0) {
            // Twenty pieces a second keep a progress display moving smoothly.
            n = static_cast<std::size_t>(
                std::min<std::uint64_t>(n, std::max<std::uint64_t>(1024, throttle_ / 20)));
            std::this_thread::sleep_until(started_ + std::chrono::microseconds(paced_ * 1000000 / throttle_));
            paced_ += n;
        }
        const bool flip = flip_at && *flip_at >= offset && *flip_at < offset + n;
        if (body_.memory && !flip) return counted(sink.write(body_.memory->data() + offset, n), n);
        if (buffer_.size() < CHUNK) buffer_.resize(CHUNK);
        n = std::min(n, CHUNK);
        ssize_t got = 0;
        if (body_.memory) {
            std::memcpy(buffer_.data(), body_.memory->data() + offset, n);
            got = static_cast<ssize_t>(n);
        } else {
            got = ::pread(fd_, buffer_.data(), n, static_cast<off_t>(offset));
        }
        if (got <= 0) return false;
        if (flip && *flip_at < offset + static_cast<std::uint64_t>(got)) buffer_[*flip_at - offset] ^= 0x5A;
        return counted(sink.write(buffer_.data(), static_cast<std::size_t>(got)),
                       static_cast<std::uint64_t>(got));
    }
    // Body bytes handed to the connection so far.
    std::uint64_t sent() const { return sent_; }

private:
    bool counted(bool written, std::uint64_t n) {
        if (written) sent_ += n;
        return written;
    }
    Body body_;
    std::uint64_t throttle_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::uint64_t paced_ = 0; // body bytes the throttle has let out
    int fd_ = -1;
    std::uint64_t sent_ = 0;
    std::vector<char> buffer_;
};

// The request's Range header as the request log shows it: "-" without one.
std::string range_text(const httplib::Request& req) {
    return req.has_header("Range") ? req.get_header_value("Range") : "-";
}

class Handler {
public:
    Handler(Scenario& scenario, Faults& faults, RequestLog& log, std::chrono::seconds stall,
            const Signer& signer, std::uint64_t throttle, RequestLog* sent_log)
        : scenario_(scenario), faults_(faults), log_(log), sent_log_(sent_log), stall_(stall),
          signer_(signer), throttle_(throttle) {}

    void install(httplib::Server& server, std::string scheme) {
        server.set_pre_routing_handler([this, scheme](const httplib::Request& req, httplib::Response&) {
            log_.line(scheme + " " + req.method + " " + (req.target.empty() ? req.path : req.target) +
                      " range=" + range_text(req));
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto control = [this](const httplib::Request& req, httplib::Response& res) {
            this->control(req, res);
        };
        server.Get("/_control", control);
        server.Post("/_control", control);
        // Echoes the client's User-Agent, so tests can see how the launcher names itself.
        server.Get("/_agent", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("User-Agent"), "text/plain");
        });
        server.Get(".*", [this, scheme](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, scheme);
        });
    }

private:
    void control(const httplib::Request& req, httplib::Response& res) {
        auto fault = parse_fault(req.get_param_value("fault"));
        if (!fault) {
            res.status = 400;
            res.set_content("unknown fault\n", "text/plain");
            return;
        }
        int count = req.has_param("count") ? std::atoi(req.get_param_value("count").c_str()) : -1;
        int after = req.has_param("after") ? std::atoi(req.get_param_value("after").c_str()) : 0;
        faults_.set(req.get_param_value("path"), *fault, count, after);
        res.set_content("ok\n", "text/plain");
    }

    static void error_page(httplib::Response& res, int status, const char* title) {
        res.status = status;
        res.set_content(std::string("<!DOCTYPE html><html><head><title>") + title +
                            "</title></head><body><h1>" + title + "</h1></body></html>\n",
                        "text/html; charset=utf-8");
    }

    void handle(const httplib::Request& req, httplib::Response& res, const std::string& scheme) {
        // The library would apply the Range header itself after the handler; this server answers
        // ranges on its own.
        const_cast<httplib::Request&>(req).ranges.clear();
        Fault fault = faults_.take(req.path);
        // Evidence for the tests that a fault met the request they meant it for.
        if (fault != Fault::None)
            log_.line("fault " + std::string(fault_name(fault)) + " hit at " + req.path +
                      " range=" + range_text(req));
        switch (fault) {
        case Fault::Hang:
            faults_.hold(stall_);
            return error_page(res, 503, "503 Service Unavailable");
        case Fault::NotFound:
            return error_page(res, 404, "404 Not Found");
        case Fault::ServerError:
            return error_page(res, 500, "500 Internal Server Error");
        default:
            break;
        }
        auto found = scenario_.find(req.path, req.get_param_value("rest_route"));
        if (found.kind == Lookup::Kind::NotFound) found = signature_of(req.path);
        if (found.kind == Lookup::Kind::Redirect) {
            res.status = 302;
            for (const auto& location : found.locations) res.headers.emplace("Location", location);
            return;
        }
        if (found.kind == Lookup::Kind::NotFound) return error_page(res, 404, "404 Not Found");
        auto reader = std::make_shared<BodyReader>(found.body, throttle_);
        if (!reader->ok()) return error_page(res, 500, "500 Internal Server Error");
        serve(req, res, reader, found.body, fault, scheme);
    }

    // The status record's "launcherVersion", which a signature vouches for as a launcher signature
    // does; the record is read each time because tests rewrite it while the server runs.
    std::string announced_launcher_version() {
        auto meta = scenario_.find("/meta", {});
        if (meta.kind != Lookup::Kind::Found || !meta.body.memory) return {};
        auto record = nlohmann::json::parse(*meta.body.memory, nullptr, false);
        if (!record.is_object() || !record.contains("launcherVersion") ||
            !record["launcherVersion"].is_string())
            return {};
        return record["launcherVersion"].get<std::string>();
    }

    // X.minisig, signed now, when X is served and the scenario has no file of that name.
    Lookup signature_of(const std::string& path) {
        constexpr std::string_view suffix = ".minisig";
        if (!signer_.loaded() || !path.ends_with(suffix)) return {};
        const std::string signed_path = path.substr(0, path.size() - suffix.size());
        auto target = scenario_.find(signed_path, {});
        if (target.kind != Lookup::Kind::Found) return {};
        auto text = std::make_shared<std::string>(signer_.sign(
            target.body, fs::path(signed_path).filename().string(), announced_launcher_version()));
        if (text->empty()) return {};
        Lookup found;
        found.kind = Lookup::Kind::Found;
        found.body.size = text->size();
        found.body.memory = std::move(text);
        found.body.content_type = "text/plain; charset=utf-8";
        return found;
    }

    void serve(const httplib::Request& req, httplib::Response& res, std::shared_ptr<BodyReader> reader,
               const Body& body, Fault fault, const std::string& scheme) {
        const std::uint64_t size = body.size;
        if (fault == Fault::Endless) {
            res.set_chunked_content_provider(
                body.content_type, [reader, size](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < size)
                        return reader->send(offset, std::min<std::uint64_t>(CHUNK, size - offset), sink);
                    static const std::string zeros(64 * 1024, '\0');
                    return sink.write(zeros.data(), zeros.size());
                });
            return;
        }
        if (fault == Fault::NoLength) {
            res.set_chunked_content_provider(
                body.content_type, [reader, size](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= size) {
                        sink.done();
                        return true;
                    }
                    return reader->send(offset, std::min<std::uint64_t>(CHUNK, size - offset), sink);
                });
            return;
        }
        Span span{0, size};
        RangeAnswer answer = RangeAnswer::Whole;
        if (req.has_header("Range") && fault != Fault::IgnoreRange)
            answer = parse_range(req.get_header_value("Range"), size, span);
        if (answer == RangeAnswer::Unsatisfiable) {
            error_page(res, 416, "416 Range Not Satisfiable");
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        if (answer == RangeAnswer::Part && fault == Fault::RangeFromZero) span = {0, size};
        if (answer == RangeAnswer::Part) {
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(span.first) + "-" +
                                                std::to_string(span.first + span.length - 1) + "/" +
                                                std::to_string(size));
        } else {
            res.status = 200;
        }
        res.set_header("Accept-Ranges", "bytes");
        // A stall or a drop comes after the first half of the answer.
        const bool cut = fault == Fault::Stall || fault == Fault::Drop;
        const std::uint64_t cut_at = span.length > 1 ? span.length / 2 : 0;
        std::optional<std::uint64_t> flip_at;
        if (fault == Fault::Tamper && size > 0) flip_at = size / 2;
        auto stall = stall_;
        Faults* faults = &faults_;
        res.set_content_provider(
            static_cast<std::size_t>(span.length), body.content_type,
            [reader, span, cut, cut_at, fault, faults, stall, flip_at](std::size_t offset, std::size_t length,
                                                                       httplib::DataSink& sink) {
                std::uint64_t n = std::min<std::uint64_t>(length, CHUNK);
                if (cut) {
                    if (offset >= cut_at) {
                        if (fault == Fault::Stall) faults->hold(stall);
                        return false;
                    }
                    n = std::min<std::uint64_t>(n, cut_at - offset);
                }
                return reader->send(span.first + offset, static_cast<std::size_t>(n), sink, flip_at);
            },
            // Once the answer is over: what its body really cost, for tests and
            // benchmarks that count transferred bytes.
            [reader, log = sent_log_, line = scheme + " SENT " + req.path](bool) {
                if (log) log->line(line + " bytes=" + std::to_string(reader->sent()));
            });
    }

    Scenario& scenario_;
    Faults& faults_;
    RequestLog& log_;
    RequestLog* sent_log_; // null without --sent-log
    std::chrono::seconds stall_;
    const Signer& signer_;
    std::uint64_t throttle_;
};

bool bind(httplib::Server& server, int port, int& bound) {
    // Set before the listening socket exists: accepted sockets take their options from it.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Headers and body go out in separate writes; without this the body waits for a delayed ACK.
    server.set_tcp_nodelay(true);
    if (port == 0) {
        bound = server.bind_to_any_port(LOOPBACK);
        return bound > 0;
    }
    bound = port;
    return server.bind_to_port(LOOPBACK, port);
}

bool write_ready(const std::string& path, const nlohmann::json& info) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << info.dump(2) << "\n";
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec); // tests wait for the file: it appears whole or not at all
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_args(argc, argv, options)) {
        usage();
        return 2;
    }
    // A client that goes away mid-answer must not take the server with it.
    std::signal(SIGPIPE, SIG_IGN);

    Faults faults;
    for (const auto& fault_text : options.faults) {
        auto first = fault_text.find(':');
        auto kind = parse_fault(fault_text.substr(0, first));
        if (!kind) {
            std::fprintf(stderr, "devserver: unknown fault %s\n", fault_text.c_str());
            return 2;
        }
        std::string rest = first == std::string::npos ? "" : fault_text.substr(first + 1);
        // KIND[:PATH[:COUNT[:AFTER]]]
        auto second = rest.find(':');
        auto third = second == std::string::npos ? second : rest.find(':', second + 1);
        int count = second == std::string::npos ? -1 : std::atoi(rest.c_str() + second + 1);
        int after = third == std::string::npos ? 0 : std::atoi(rest.c_str() + third + 1);
        faults.set(rest.substr(0, second), *kind, count, after);
    }
    if (options.hang_status) faults.set("/meta", Fault::Hang);

    Signer signer;
    if (!options.sign_key.empty()) {
        if (auto err = signer.load(options.sign_key); !err.empty()) {
            std::fprintf(stderr, "devserver: %s\n", err.c_str());
            return 1;
        }
    }

    Credentials credentials;
    if (auto err = make_credentials(credentials, options.key_cache); !err.empty()) {
        std::fprintf(stderr, "devserver: %s\n", err.c_str());
        return 1;
    }
    if (options.ca.empty()) {
        options.ca =
            !options.ready.empty()
                ? options.ready + ".ca.pem"
                : (fs::temp_directory_path() / ("velmora-devserver-" + std::to_string(getpid()) + "-ca.pem"))
                      .string();
    }
    if (auto err = write_ca_pem(credentials, options.ca); !err.empty()) {
        std::fprintf(stderr, "devserver: %s\n", err.c_str());
        return 1;
    }

    httplib::Server http;
    httplib::SSLServer https(credentials.server_cert, credentials.server_key);
    if (!https.is_valid()) {
        std::fprintf(stderr, "devserver: TLS setup failed\n");
        return 1;
    }
    int http_port = 0, https_port = 0;
    if (!bind(http, options.http_port, http_port) || !bind(https, options.https_port, https_port)) {
        std::fprintf(stderr, "devserver: cannot bind the ports\n");
        return 1;
    }
    const std::string https_base = "https://" + options.host + ":" + std::to_string(https_port);
    const std::string http_base = "http://" + options.host + ":" + std::to_string(http_port);

    Scenario scenario(fs::absolute(options.scenario), https_base, http_base);
    if (!scenario.load_error().empty()) std::fprintf(stderr, "devserver: %s", scenario.load_error().c_str());
    RequestLog log(options.log);
    std::unique_ptr<RequestLog> sent_log;
    if (!options.sent_log.empty()) sent_log = std::make_unique<RequestLog>(options.sent_log);
    Handler handler(scenario, faults, log, std::chrono::seconds(options.stall_seconds), signer,
                    options.throttle, sent_log.get());
    handler.install(http, "HTTP");
    handler.install(https, "HTTPS");

    std::thread http_thread([&] { http.listen_after_bind(); });
    std::thread https_thread([&] { https.listen_after_bind(); });

    nlohmann::json info = {
        {"http_port", http_port},   {"https_port", https_port}, {"ca_file", fs::absolute(options.ca)},
        {"https_base", https_base}, {"http_base", http_base},   {"pid", getpid()}};
    if (!options.ready.empty() && !write_ready(options.ready, info)) {
        std::fprintf(stderr, "devserver: cannot write %s\n", options.ready.c_str());
        std::_Exit(1); // the listener threads are running; there is nothing to tidy up
    }
    std::fprintf(stderr, "devserver: status %s, files %s, CA %s\n", http_base.c_str(), https_base.c_str(),
                 options.ca.c_str());
    http_thread.join();
    https_thread.join();
    return 0;
}

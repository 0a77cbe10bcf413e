#include "appcore/log.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <spdlog/details/os.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "platform/file.hpp"

namespace velmora::appcore::log {

namespace {

// spdlog's own pattern flags cannot express an elapsed time whose hours do not wrap, nor a hex
// thread id, so one formatter writes the whole line.
class LineFormatter final : public spdlog::formatter {
public:
    explicit LineFormatter(spdlog::log_clock::time_point opened) : opened_(opened) {}

    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
        Level level = msg.level == spdlog::level::err    ? Level::Error
                      : msg.level == spdlog::level::warn ? Level::Warn
                                                         : Level::Info;
        auto elapsed = msg.time > opened_ ? msg.time - opened_ : spdlog::log_clock::duration::zero();
        auto line = format_line(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed),
                                static_cast<std::uint64_t>(msg.thread_id), level,
                                std::string_view(msg.payload.data(), msg.payload.size()));
        dest.append(line.data(), line.data() + line.size());
    }

    std::unique_ptr<spdlog::formatter> clone() const override {
        return std::make_unique<LineFormatter>(opened_);
    }

private:
    spdlog::log_clock::time_point opened_;
};

// The code point of a well-formed UTF-8 sequence at `s[i]` and its length; length 0 when the bytes
// there are not one (a stray byte, a truncated, overlong or surrogate sequence).
std::pair<char32_t, std::size_t> utf8_at(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    const std::size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (n == 0 || i + n > s.size()) return {0, 0};
    char32_t cp = lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 0};
        cp = cp << 6 | (b & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0, 0};
    return {cp, n};
}

// Characters that end a line or reorder one in some viewer: C1 controls (U+0085 is a line break),
// the Unicode line and paragraph separators, and the bidirectional embeddings and isolates.
bool breaks_or_reorders_lines(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::mutex g_install_mutex;
std::shared_ptr<spdlog::logger> g_logger; // guarded by g_install_mutex for install/remove only

std::shared_ptr<spdlog::logger> current() {
    std::lock_guard lock(g_install_mutex);
    return g_logger;
}

} // namespace

std::string previous_log_path(const std::string& path) {
    return path + ".1";
}

bool open(const std::string& path, OpenMode mode) {
    const bool truncate = mode != OpenMode::Append;
    std::optional<std::string> not_kept;
    if (mode == OpenMode::KeepPrevious) {
        // A short wait only: a log held open elsewhere is not worth delaying the window for.
        constexpr platform::RetrySchedule brief{std::chrono::milliseconds(20), std::chrono::milliseconds(100),
                                                std::chrono::milliseconds(300)};
        auto moved = platform::rename_path(path, previous_log_path(path), brief);
        if (!moved && moved.error().kind != ErrorKind::NotFound) not_kept = moved.error().detail; // first run
    }
    // spdlog would create missing parent folders; the launcher only writes where it may create
    // the file itself, so probe with a plain open first.
    if (std::FILE* probe = std::fopen(path.c_str(), truncate ? "wb" : "ab")) {
        std::fclose(probe);
    } else {
        return false;
    }
    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> sink;
    try {
        sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, truncate);
    } catch (const std::exception&) {
        return false;
    }
    sink->set_formatter(std::make_unique<LineFormatter>(spdlog::log_clock::now()));
    auto logger = std::make_shared<spdlog::logger>("launcher", sink);
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    {
        std::lock_guard lock(g_install_mutex);
        g_logger = std::move(logger);
    }
    if (not_kept)
        warn("launcher::appcore::log", "The previous log could not be kept as {}: {}",
             previous_log_path(path), *not_kept);
    return true;
}

void close() {
    std::lock_guard lock(g_install_mutex);
    if (g_logger) g_logger->flush();
    g_logger.reset();
}

void write(Level level, std::string_view /*target*/, std::string_view message) {
    if (level < Level::Info) return;
    auto logger = current();
    if (!logger) return;
    auto spd_level = level == Level::Error  ? spdlog::level::err
                     : level == Level::Warn ? spdlog::level::warn
                                            : spdlog::level::info;
    // The sink holds one lock per record, so lines from different threads never interleave.
    logger->log(spd_level, spdlog::string_view_t(message.data(), message.size()));
}

std::string one_line(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t i = 0; i < message.size();) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\r') {
            out += "\\r";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c < 0x80) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
            ++i;
        } else if (auto [cp, n] = utf8_at(message, i); n == 0) {
            out += fmt::format("\\x{:02x}",
                               static_cast<unsigned>(c)); // not text: the byte, so the file stays UTF-8
            ++i;
        } else {
            if (breaks_or_reorders_lines(cp))
                out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp));
            else
                out.append(message.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string format_line(std::chrono::nanoseconds elapsed, std::uint64_t thread_id, Level level,
                        std::string_view message) {
    auto total_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    auto secs = total_ms / 1000;
    auto ms = total_ms % 1000;
    std::string_view name = level == Level::Error ? "ERROR" : level == Level::Warn ? "WARN" : "INFO";
    return fmt::format("[{:02}:{:02}:{:02}.{:03}] ({:x}) {:<6} {}\n", secs / 3600, (secs / 60) % 60,
                       secs % 60, ms, thread_id, name, one_line(message));
}

} // namespace velmora::appcore::log

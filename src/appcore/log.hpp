#pragma once
// The launcher's log file. Records carry the module path of their writer as target (for example
// "launcher::network::download"); the target is not written to the file.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velmora::appcore::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// The launcher's log, in its working folder.
inline constexpr const char* LAUNCHER_LOG = "launcher.log";

enum class OpenMode {
    Truncate,     // a fresh log
    KeepPrevious, // a run of its own: the previous run's log is kept as previous_log_path, then a fresh one
    Append,       // the rollback of a failed self-update continues the log the failed run left
};

// Where KeepPrevious keeps the previous run's log: "<path>.1". One copy only, so the newest previous
// log replaces an older one and the folder never fills up.
std::string previous_log_path(const std::string& path);

// Creates (truncates) or appends to the log file and installs it as the process-wide sink. Returns
// false when the file cannot be created; the launcher then runs without a log. A previous log that
// cannot be moved aside is overwritten, and the new log says so.
bool open(const std::string& path, OpenMode mode = OpenMode::Truncate);
// Flushes and detaches the sink (tests, shutdown).
void close();

void write(Level level, std::string_view target, std::string_view message);

// A message as it is written: on one line whatever text it carries (addresses, names, a peer's
// error text), so no record can pass for another. Line feed, carriage return and tab become "\n",
// "\r", "\t"; other C0 controls, DEL and bytes that are not UTF-8 "\xNN"; C1 controls, U+2028,
// U+2029 and the bidirectional controls "\uNNNN". Other text, Cyrillic included, is kept as is.
std::string one_line(std::string_view message);

// One line of the file: "[hh:mm:ss.mmm] (tid) LEVEL  message\n", the message through one_line.
std::string format_line(std::chrono::nanoseconds elapsed, std::uint64_t thread_id, Level level,
                        std::string_view message);

template <class... A> void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A> void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A> void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A> void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}

} // namespace velmora::appcore::log

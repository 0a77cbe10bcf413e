#pragma once
// A crash leaves its cause in the launcher's log: which exception, at which instruction, in which
// module (ours, a driver's, or code of no module at all such as a JIT's), so that a player's log
// or a test run's output tells where to look. The process then ends at once instead of waiting
// for a debugger that nobody attaches.
#include <cstddef>
#include <cstdint>
#include <string>

#include "utils/result.hpp"

namespace velmora::platform {

// From now on an exception that nothing handles (an access violation, a stack overflow, an illegal
// instruction, ...) appends one ERROR line naming it to the log file at `log_path` and ends the
// process at once with the exception code as its exit status. Called once, right after the log
// opens: the line's time counts from this call. Windows only; elsewhere it does nothing (core
// dumps tell more there). Fails when the log cannot be opened for the line; crashes still end the
// process at once then.
Result<> report_crashes_to(const std::string& log_path);

// What the line about a crash says.
struct CrashFacts {
    enum class Access { None, Read, Write, Execute };
    std::uint32_t code = 0;
    Access access = Access::None; // set for access violations and in-page errors
    std::uint64_t access_address = 0;
    std::uint64_t instruction = 0;
    const char* module = nullptr; // the file name of the module holding the instruction; nullptr: none
    std::uint64_t module_offset = 0;
    std::uint32_t thread_id = 0;
    std::uint64_t elapsed_ms = 0; // since report_crashes_to
    int address_digits = 2 * sizeof(void*);
};

// The English name of a common exception code; nullptr for others.
const char* exception_name(std::uint32_t code);

// The line as the log writes its lines ("[hh:mm:ss.mmm] (thread id in hex) ERROR  Crash: ...\n"),
// made in `out` without the heap or a lock, since the heap may be what broke. Returns its length;
// a line longer than `size` is cut but still ends in a line break.
std::size_t format_crash_line(const CrashFacts& facts, char* out, std::size_t size);

} // namespace velmora::platform

#include "platform/crash_report.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "appcore/log.hpp"

using velmora::platform::CrashFacts;
using velmora::platform::format_crash_line;

namespace {

// The line made at crash time, without the log, reads as one of the log's own ERROR lines.
TEST(CrashReport, LineReadsAsALogLine) {
    struct Case {
        CrashFacts facts;
        const char* message;
    };
    CrashFacts jit{.code = 0xC0000005,
                   .access = CrashFacts::Access::Execute,
                   .access_address = 0x259D937EA,
                   .instruction = 0x259D937EA,
                   .thread_id = 0x104,
                   .elapsed_ms = 3725042};
    CrashFacts ours{.code = 0xC00000FD,
                    .instruction = 0x140012A40,
                    .module = "Velmora Launcher.exe",
                    .module_offset = 0x12A40,
                    .thread_id = 7,
                    .elapsed_ms = 999};
    CrashFacts unknown{.code = 0xE0000001,
                       .instruction = 0x6FFF1000,
                       .module = "ig9icd32.dll",
                       .module_offset = 0x1000,
                       .thread_id = 0xabc,
                       .address_digits = 8};
    const Case cases[] = {
        {jit,
         "Crash: exception 0xC0000005 access violation (execute at 0x0000000259D937EA) at 0x0000000259D937EA "
         "in no module, thread 260"},
        {ours,
         "Crash: exception 0xC00000FD stack overflow at 0x0000000140012A40 in Velmora Launcher.exe+0x12A40, "
         "thread 7"},
        {unknown, "Crash: exception 0xE0000001 at 0x6FFF1000 in ig9icd32.dll+0x1000, thread 2748"},
    };
    for (const auto& c : cases) {
        char buffer[512];
        const std::size_t n = format_crash_line(c.facts, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n),
                  velmora::appcore::log::format_line(std::chrono::milliseconds(c.facts.elapsed_ms),
                                                     c.facts.thread_id, velmora::appcore::log::Level::Error,
                                                     c.message));
    }
}

// A line too long for its buffer is cut, and still ends the line.
TEST(CrashReport, LongLineIsCutWithinTheBuffer) {
    CrashFacts facts{.code = 0xC0000005, .module = "a-very-long-module-name.dll", .thread_id = 1};
    char buffer[40];
    const std::size_t n = format_crash_line(facts, buffer, sizeof buffer);
    ASSERT_EQ(n, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), "[00:00:00.000] (1) ERROR  Crash: except\n");
}

} // namespace

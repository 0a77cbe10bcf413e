/*
 * Tests the system information report: how a byte count becomes a memory text, how a GPU name
 * falls back to "Unknown GPU", how the labelled text is laid out, and that gathering on the
 * running machine fills every field.
 */
#include "appcore/sysinfo.hpp"

#include <gtest/gtest.h>

using namespace velmora::appcore;

namespace {

// Whole GiB rounded down, plus one: 17179869184 is exactly 16 GiB, giving 17; 16000000000 is about
// 14.9 GiB, giving 15; zero gives 1.
TEST(SysInfo, MemoryIsWholeGibibytesPlusOne) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {16'000'000'000ull, "15Gb"}, // 14.9 GiB
        {17'072'495'820ull, "16Gb"}, // 15.9 GiB
        {17'179'869'184ull, "17Gb"}, // exactly 16 GiB
        {0, "1Gb"},
    };
    for (const auto& c : cases) EXPECT_EQ(memory_text(c.bytes), c.text) << c.bytes;
}

// A missing name, an empty one, or one that is not valid UTF-8 all give the fallback text.
TEST(SysInfo, GpuNameFallsBackWhenMissingOrNotUtf8) {
    EXPECT_EQ(read_gpu_name(std::nullopt), "Unknown GPU");
    EXPECT_EQ(read_gpu_name(""), "Unknown GPU");
    EXPECT_EQ(read_gpu_name("GeForce \xff\xfe"), "Unknown GPU");
    EXPECT_EQ(read_gpu_name("llvmpipe (LLVM 15.0.6, 256 bits)"), "llvmpipe (LLVM 15.0.6, 256 bits)");
}

TEST(SysInfo, TextHasPaddedLabelsAndEndsWithGpuLine) {
    SystemInfo info{"Windows 11 Pro", "11 (22631)", "AMD Ryzen 7", "16Gb", "Radeon", 8};
    // Labels are padded to 12 characters and the text has no trailing newline; passing false
    // leaves out the GPU line.
    EXPECT_EQ(system_info_text(info), "OS:         Windows 11 Pro\n"
                                      "OS Version: 11 (22631)\n"
                                      "CPU:        AMD Ryzen 7\n"
                                      "Memory:     16Gb\n"
                                      "GPU:        Radeon");
    EXPECT_EQ(system_info_text(info, false), "OS:         Windows 11 Pro\n"
                                             "OS Version: 11 (22631)\n"
                                             "CPU:        AMD Ryzen 7\n"
                                             "Memory:     16Gb");
}

TEST(SysInfo, GatherOnThisMachineFillsEveryField) {
    SystemInfo info = gather_system_info();
    EXPECT_FALSE(info.os.empty());
    EXPECT_FALSE(info.os_version.empty());
    EXPECT_FALSE(info.cpu.empty());
    EXPECT_TRUE(info.memory.ends_with("Gb"));
    // "1Gb" is what zero bytes give, so this shows a real memory size was read.
    EXPECT_NE(info.memory, "1Gb");
    // The test expects no GPU name to be found on the machine running it, so the fallback is
    // reported.
    EXPECT_EQ(info.gpu, "Unknown GPU");
    EXPECT_GE(info.logical_processors, 1u);
}

} // namespace

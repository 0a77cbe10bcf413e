#include "appcore/sysinfo.hpp"

#include <gtest/gtest.h>

using namespace velmora::appcore;
namespace detail = velmora::appcore::sysinfo_detail;

namespace {

TEST(SysInfo, MemoryIsWholeGibibytesPlusOne) {
    struct Case {
        std::uint64_t bytes;
        const char *text;
    } cases[] = {
        {16'000'000'000ull, "15Gb"}, // 14.9 GiB
        {17'072'495'820ull, "16Gb"}, // 15.9 GiB
        {17'179'869'184ull, "17Gb"}, // exactly 16 GiB
        {0, "1Gb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(memory_text(c.bytes), c.text) << c.bytes;
}

TEST(SysInfo, GpuNameFallsBackWhenMissingOrNotUtf8) {
    EXPECT_EQ(read_gpu_name(std::nullopt), "Unknown GPU");
    EXPECT_EQ(read_gpu_name(""), "Unknown GPU");
    EXPECT_EQ(read_gpu_name("GeForce \xff\xfe"), "Unknown GPU");
    EXPECT_EQ(read_gpu_name("llvmpipe (LLVM 15.0.6, 256 bits)"), "llvmpipe (LLVM 15.0.6, 256 bits)");
}

TEST(SysInfo, TextHasPaddedLabelsAndEndsWithGpuLine) {
    SystemInfo info{"Windows 11 Pro", "11 (22631)", "AMD Ryzen 7", "16Gb", "Radeon", 8};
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

TEST(SysInfo, OsReleaseNamesAndVersions) {
    auto debian =
        detail::parse_os_release("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                 "VERSION_ID=\"12\"\n# comment\n");
    EXPECT_EQ(debian.pretty_name, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(debian.version_id, "12");
    auto bare = detail::parse_os_release("NAME='Some \\\"OS\\\"'\nVERSION=1.0\nBUILD_ID=rolling\n");
    EXPECT_EQ(bare.pretty_name, "Some \"OS\" 1.0");
    EXPECT_EQ(bare.version_id, "rolling");
    EXPECT_EQ(detail::os_version_text("12", "6.1.0-18-amd64"), "12 (6.1.0-18-amd64)");
}

TEST(SysInfo, CpuInfoFirstBrandAndProcessorCount) {
    const char *cpuinfo =
        "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor  \n\n"
        "processor\t: 1\nmodel name\t: Other\n\n";
    EXPECT_EQ(detail::cpu_brand_from_cpuinfo(cpuinfo), "AMD Ryzen 7 5800X 8-Core Processor");
    EXPECT_EQ(detail::processors_in_cpuinfo(cpuinfo), 2u);
    EXPECT_EQ(detail::cpu_brand_from_cpuinfo("processor : 0\nHardware : BCM2835\n"), "");
}

TEST(SysInfo, WindowsElevenIsRecognisedByBuild) {
    EXPECT_EQ(detail::windows_product_name("Windows 10 Pro", 22000), "Windows 11 Pro");
    EXPECT_EQ(detail::windows_product_name("Windows 10 Home", 19045), "Windows 10 Home");
    EXPECT_EQ(detail::windows_product_name("Windows Server 2022", 22621), "Windows Server 2022");
}

TEST(SysInfo, GatherOnThisMachineFillsEveryField) {
    SystemInfo info = gather_system_info();
    EXPECT_FALSE(info.os.empty());
    EXPECT_FALSE(info.os_version.empty());
    EXPECT_FALSE(info.cpu.empty());
    EXPECT_TRUE(info.memory.ends_with("Gb"));
    EXPECT_NE(info.memory, "1Gb");
    EXPECT_EQ(info.gpu, "Unknown GPU");
    EXPECT_GE(info.logical_processors, 1u);
}

} // namespace

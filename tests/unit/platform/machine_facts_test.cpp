/*
 * Tests the pure text parsers behind the machine facts: os-release lines, /proc/cpuinfo text and
 * the Windows product name adjusted by build number.
 */
#include "platform/machine_facts.hpp"

#include <gtest/gtest.h>

namespace detail = velmora::platform::machine_detail;

namespace {

TEST(MachineFacts, OsReleaseNamesAndVersions) {
    auto debian =
        detail::parse_os_release("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                 "VERSION_ID=\"12\"\n# comment\n");
    // PRETTY_NAME is taken as it stands, its quotes removed; the comment line is ignored.
    EXPECT_EQ(debian.pretty_name, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(debian.version_id, "12");
    // With no PRETTY_NAME, NAME and VERSION are joined by a space, and the single quotes and
    // backslash escapes are removed; BUILD_ID stands in for a missing VERSION_ID.
    auto bare = detail::parse_os_release("NAME='Some \\\"OS\\\"'\nVERSION=1.0\nBUILD_ID=rolling\n");
    EXPECT_EQ(bare.pretty_name, "Some \"OS\" 1.0");
    EXPECT_EQ(bare.version_id, "rolling");
    // The kernel text follows the version in parentheses.
    EXPECT_EQ(detail::os_version_text("12", "6.1.0-18-amd64"), "12 (6.1.0-18-amd64)");
}

TEST(MachineFacts, CpuInfoFirstBrandAndProcessorCount) {
    const char* cpuinfo =
        "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor  \n\n"
        "processor\t: 1\nmodel name\t: Other\n\n";
    // The first processor's "model name" wins, trailing spaces trimmed; the count comes from the
    // two processor entries.
    EXPECT_EQ(detail::cpu_brand_from_cpuinfo(cpuinfo), "AMD Ryzen 7 5800X 8-Core Processor");
    EXPECT_EQ(detail::processors_in_cpuinfo(cpuinfo), 2u);
    // A cpuinfo with no model name yields an empty brand.
    EXPECT_EQ(detail::cpu_brand_from_cpuinfo("processor : 0\nHardware : BCM2835\n"), "");
}

TEST(MachineFacts, WindowsElevenIsRecognisedByBuild) {
    // Build 22000 turns a "Windows 10" name into "Windows 11"; build 19045 keeps it, and a server
    // name is left alone even at 22621.
    EXPECT_EQ(detail::windows_product_name("Windows 10 Pro", 22000), "Windows 11 Pro");
    EXPECT_EQ(detail::windows_product_name("Windows 10 Home", 19045), "Windows 10 Home");
    EXPECT_EQ(detail::windows_product_name("Windows Server 2022", 22621), "Windows Server 2022");
}

} // namespace

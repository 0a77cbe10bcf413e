/*
 * Linux side of read_machine_facts: reads os-release, the kernel release and /proc/cpuinfo whole
 * and passes the text to the machine_detail parsers. Where the files say nothing, the processor
 * count falls back to the count the system reports.
 */
#include "platform/machine_facts.hpp"

#include <fstream>
#include <iterator>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file reads as empty text, which the parsers turn into no facts.
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The description comes from os-release, the kernel and /proc/cpuinfo.
MachineFacts read_machine_facts() {
    MachineFacts facts;
    std::string os_release = read_all("/etc/os-release");
    if (os_release.empty()) os_release = read_all("/usr/lib/os-release");
    auto rel = machine_detail::parse_os_release(os_release);
    if (!rel.pretty_name.empty()) facts.os = rel.pretty_name;
    // A version is set only when both a VERSION_ID (or BUILD_ID) and the kernel release exist,
    // giving for example "22.04 (6.5.0)".
    if (auto release = kernel_release(); !rel.version_id.empty() && release)
        facts.os_version = machine_detail::os_version_text(rel.version_id, *release);
    std::string cpuinfo = read_all("/proc/cpuinfo");
    if (auto brand = machine_detail::cpu_brand_from_cpuinfo(cpuinfo); !brand.empty()) facts.cpu = brand;
    facts.memory_bytes = physical_memory_bytes();
    facts.logical_processors = machine_detail::processors_in_cpuinfo(cpuinfo);
    // When cpuinfo has no "processor" lines, the count comes from logical_processor_count instead.
    if (facts.logical_processors == 0) facts.logical_processors = logical_processor_count();
    return facts;
}

} // namespace velmora::platform

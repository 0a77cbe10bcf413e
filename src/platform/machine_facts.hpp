#pragma once
// What the system itself says about the machine: the registry on Windows; os-release, the kernel and
// /proc elsewhere. appcore/sysinfo turns it into the description the log and the settings page show.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

struct MachineFacts {
    std::optional<std::string> os;         // product or distribution name
    std::optional<std::string> os_version; // "<version> (<build>)"
    std::optional<std::string> cpu;        // the processor's brand text
    std::uint64_t memory_bytes = 0;        // 0 when the system does not say
    unsigned logical_processors = 0;       // 0 when the system does not say
};

// Never fails: what cannot be read stays empty.
MachineFacts read_machine_facts();

// Pieces of the reading, separated from the system calls so they can be checked on any machine.
namespace machine_detail {
struct OsRelease {
    std::string pretty_name; // PRETTY_NAME, else NAME and VERSION
    std::string version_id;  // VERSION_ID, else BUILD_ID
};
OsRelease parse_os_release(std::string_view text);
// "model name" of the first processor in /proc/cpuinfo text; empty when absent.
std::string cpu_brand_from_cpuinfo(std::string_view text);
// Number of "processor" entries in /proc/cpuinfo text.
unsigned processors_in_cpuinfo(std::string_view text);
// Windows: the registry's product name with the Windows 11 rule (build 22000 and later).
std::string windows_product_name(std::string_view product_name, unsigned build);
// "<version> (<build>)".
std::string os_version_text(std::string_view version, std::string_view build);
} // namespace machine_detail

} // namespace velmora::platform

#pragma once
// A short description of the player's machine: written to the log at start-up, shown on the
// settings page and copied from there for support requests.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::appcore {

struct SystemInfo {
    std::string os = "Unknown os";
    std::string os_version = "Unknown version";
    std::string cpu = "Unknown CPU";
    std::string memory; // e.g. "16Gb"
    std::string gpu = "Unknown GPU";
    unsigned logical_processors = 0;
};

// Gathers everything but the GPU (known only once an OpenGL context exists). Never fails: every
// field has its fallback text.
SystemInfo gather_system_info();

// The GPU text from OpenGL's GL_RENDERER string; "Unknown GPU" when absent, empty or not UTF-8.
std::string read_gpu_name(std::optional<std::string_view> renderer);

// Five lines, "\n" between them, no line break at the end:
// "OS:         ...", "OS Version: ...", "CPU:        ...", "Memory:     ...", "GPU:        ...".
// Without `with_gpu` only the first four (the start-up log record).
std::string system_info_text(const SystemInfo &info, bool with_gpu = true);

// Total physical memory as shown: whole GiB rounded down, plus one, then "Gb".
std::string memory_text(std::uint64_t total_bytes);

// Pieces of the gathering, separated from the system calls so they can be checked on any machine.
namespace sysinfo_detail {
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
} // namespace sysinfo_detail

} // namespace velmora::appcore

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

// Gathers everything but the GPU (known only once an OpenGL context exists) from what the system
// says (platform::read_machine_facts). Never fails: every field has its fallback text.
SystemInfo gather_system_info();

// The GPU text from OpenGL's GL_RENDERER string; "Unknown GPU" when absent, empty or not UTF-8.
std::string read_gpu_name(std::optional<std::string_view> renderer);

// Five lines, "\n" between them, no line break at the end:
// "OS:         ...", "OS Version: ...", "CPU:        ...", "Memory:     ...", "GPU:        ...".
// Without `with_gpu` only the first four (the start-up log record).
std::string system_info_text(const SystemInfo& info, bool with_gpu = true);

// Total physical memory as shown: whole GiB rounded down, plus one, then "Gb".
std::string memory_text(std::uint64_t total_bytes);

} // namespace velmora::appcore

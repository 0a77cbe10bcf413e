/*
 * Builds the machine description from platform facts, keeping each field's fallback text where a
 * fact is missing, and renders it as label-aligned lines.
 */
#include "appcore/sysinfo.hpp"

#include "platform/machine_facts.hpp"
#include "utils/text.hpp"

namespace velmora::appcore {

std::string memory_text(std::uint64_t total_bytes) {
    // Shifting by 30 divides by 2^30 and rounds down, then one is added: 17179869184 bytes (16
    // GiB) gives "17Gb", 15.8 GiB gives "16Gb", and 0 gives "1Gb".
    return std::to_string((total_bytes >> 30) + 1) + "Gb";
}

std::string read_gpu_name(std::optional<std::string_view> renderer) {
    if (!renderer || renderer->empty() || !utils::text::is_valid_utf8(*renderer)) return "Unknown GPU";
    return std::string(*renderer);
}

std::string system_info_text(const SystemInfo& info, bool with_gpu) {
    std::string s = "OS:         " + info.os + "\nOS Version: " + info.os_version +
                    "\nCPU:        " + info.cpu + "\nMemory:     " + info.memory;
    if (with_gpu) s += "\nGPU:        " + info.gpu;
    return s;
}

SystemInfo gather_system_info() {
    SystemInfo info;
    auto facts = platform::read_machine_facts();
    info.os = facts.os.value_or(info.os);
    info.os_version = facts.os_version.value_or(info.os_version);
    info.cpu = facts.cpu.value_or(info.cpu);
    info.memory = memory_text(facts.memory_bytes);
    info.logical_processors = facts.logical_processors;
    // System strings may not be valid UTF-8. Only invalid ones are rewritten, including a fallback
    // left in place.
    for (std::string* s : {&info.os, &info.os_version, &info.cpu}) {
        if (!utils::text::is_valid_utf8(*s)) *s = utils::text::sanitize_utf8(*s);
    }
    return info;
}

} // namespace velmora::appcore

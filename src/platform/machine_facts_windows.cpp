/*
 * Windows side of read_machine_facts: reads the product name, build and version under the NT
 * CurrentVersion key and the first processor's name under HKEY_LOCAL_MACHINE. The build number
 * decides the Windows 11 corrections to both the product name and the shown major version.
 */
#include "platform/machine_facts.hpp"

#include <string>

#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace velmora::platform {

namespace {

constexpr std::string_view WINDOWS_NT_KEY = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view PROCESSOR_KEY = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

std::optional<std::string> nt_value(std::string_view name) {
    return machine_registry_text(std::string(WINDOWS_NT_KEY), std::string(name));
}

// Missing or non-numeric build text gives 0, which keeps the Windows 11 rules off; stoul reads
// only the leading digits, so "22631x" still gives 22631, and out-of-range text is caught.
unsigned build_number(const std::optional<std::string>& text) {
    if (!text) return 0;
    try {
        return static_cast<unsigned>(std::stoul(*text));
    } catch (...) {
        return 0;
    }
}

} // namespace

// Windows keeps the description in the registry.
MachineFacts read_machine_facts() {
    MachineFacts facts;
    auto build_text = nt_value("CurrentBuildNumber");
    unsigned build = build_number(build_text);
    if (auto product = nt_value("ProductName"); product && !product->empty())
        facts.os = machine_detail::windows_product_name(*product, build);
    auto major = machine_registry_number(std::string(WINDOWS_NT_KEY), "CurrentMajorVersionNumber");
    if (build_text && major) {
        // The registry reports major 10 on Windows 11 as well, so any build from 22000 shows 11:
        // build 22631 gives "11 (22631)", while build 19045 with major 10 gives "10 (19045)".
        unsigned shown = build >= 22000 ? 11u : static_cast<unsigned>(*major);
        facts.os_version = machine_detail::os_version_text(std::to_string(shown), *build_text);
    } else if (auto version = nt_value("CurrentVersion"); build_text && version && !version->empty()) {
        // Windows 7 and 8 have no major version number in the registry, only "6.1" and the like.
        facts.os_version = machine_detail::os_version_text(*version, *build_text);
    }
    auto cpu = machine_registry_text(std::string(PROCESSOR_KEY), "ProcessorNameString");
    // The name is trimmed before it is stored, and a value that trims to nothing leaves cpu empty.
    if (cpu && !utils::text::trim(*cpu).empty()) facts.cpu = std::string(utils::text::trim(*cpu));
    facts.memory_bytes = physical_memory_bytes();
    facts.logical_processors = logical_processor_count();
    return facts;
}

} // namespace velmora::platform

#include "appcore/sysinfo.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace velmora::appcore {

namespace sysinfo_detail {

namespace {

std::string unquote(std::string_view v) {
    v = text::trim(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size())
            ++i; // os-release escapes: \" \\ \$ \`
        out += v[i];
    }
    return out;
}

} // namespace

OsRelease parse_os_release(std::string_view text) {
    std::string pretty, name, version, version_id, build_id;
    for (const auto &raw : text::split(text, '\n')) {
        std::string_view line = text::trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos)
            continue;
        std::string_view key = line.substr(0, eq);
        std::string value = unquote(line.substr(eq + 1));
        if (key == "PRETTY_NAME")
            pretty = value;
        else if (key == "NAME")
            name = value;
        else if (key == "VERSION")
            version = value;
        else if (key == "VERSION_ID")
            version_id = value;
        else if (key == "BUILD_ID")
            build_id = value;
    }
    OsRelease r;
    r.pretty_name = !pretty.empty() ? pretty : (version.empty() ? name : name + " " + version);
    r.version_id = !version_id.empty() ? version_id : build_id;
    return r;
}

std::string cpu_brand_from_cpuinfo(std::string_view text) {
    for (const auto &raw : text::split(text, '\n')) {
        std::string_view line = raw;
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        if (text::trim(line.substr(0, colon)) == "model name")
            return std::string(text::trim(line.substr(colon + 1)));
    }
    return {};
}

unsigned processors_in_cpuinfo(std::string_view text) {
    unsigned n = 0;
    for (const auto &raw : text::split(text, '\n')) {
        std::string_view line = raw;
        auto colon = line.find(':');
        if (colon != std::string_view::npos && text::trim(line.substr(0, colon)) == "processor")
            ++n;
    }
    return n;
}

std::string windows_product_name(std::string_view product_name, unsigned build) {
    std::string name(product_name);
    // Windows 11 still calls itself "Windows 10" in the registry; its builds start at 22000.
    if (build >= 22000) {
        if (auto pos = name.find("Windows 10"); pos != std::string::npos)
            name.replace(pos, 10, "Windows 11");
    }
    return name;
}

std::string os_version_text(std::string_view version, std::string_view build) {
    return std::string(version) + " (" + std::string(build) + ")";
}

} // namespace sysinfo_detail

std::string memory_text(std::uint64_t total_bytes) {
    return std::to_string((total_bytes >> 30) + 1) + "Gb";
}

std::string read_gpu_name(std::optional<std::string_view> renderer) {
    if (!renderer || renderer->empty() || !text::is_valid_utf8(*renderer))
        return "Unknown GPU";
    return std::string(*renderer);
}

std::string system_info_text(const SystemInfo &info, bool with_gpu) {
    std::string s = "OS:         " + info.os + "\nOS Version: " + info.os_version +
                    "\nCPU:        " + info.cpu + "\nMemory:     " + info.memory;
    if (with_gpu)
        s += "\nGPU:        " + info.gpu;
    return s;
}

namespace {

constexpr std::string_view WINDOWS_NT_KEY = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view PROCESSOR_KEY = "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

std::optional<std::string> nt_value(std::string_view name) {
    return platform::machine_registry_text(std::string(WINDOWS_NT_KEY), std::string(name));
}

// Windows keeps the description in the registry.
void gather_windows(SystemInfo &info) {
    auto build_text = nt_value("CurrentBuildNumber");
    unsigned build = 0;
    if (build_text) {
        try {
            build = static_cast<unsigned>(std::stoul(*build_text));
        } catch (...) {
            build = 0;
        }
    }
    if (auto product = nt_value("ProductName"); product && !product->empty()) {
        info.os = sysinfo_detail::windows_product_name(*product, build);
    }
    auto major = platform::machine_registry_number(std::string(WINDOWS_NT_KEY), "CurrentMajorVersionNumber");
    if (build_text && major) {
        unsigned shown = build >= 22000 ? 11u : static_cast<unsigned>(*major);
        info.os_version = sysinfo_detail::os_version_text(std::to_string(shown), *build_text);
    } else if (auto version = nt_value("CurrentVersion"); build_text && version && !version->empty()) {
        // Windows 7 and 8 have no major version number in the registry, only "6.1" and the like.
        info.os_version = sysinfo_detail::os_version_text(*version, *build_text);
    }
    auto cpu = platform::machine_registry_text(std::string(PROCESSOR_KEY), "ProcessorNameString");
    if (cpu && !text::trim(*cpu).empty())
        info.cpu = std::string(text::trim(*cpu));
    info.memory = memory_text(platform::physical_memory_bytes());
    info.logical_processors = platform::logical_processor_count();
}

std::string read_all(const char *path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Elsewhere it comes from os-release, the kernel and /proc/cpuinfo.
void gather_posix(SystemInfo &info) {
    std::string os_release = read_all("/etc/os-release");
    if (os_release.empty())
        os_release = read_all("/usr/lib/os-release");
    auto rel = sysinfo_detail::parse_os_release(os_release);
    if (!rel.pretty_name.empty())
        info.os = rel.pretty_name;
    if (auto release = platform::kernel_release(); !rel.version_id.empty() && release) {
        info.os_version = sysinfo_detail::os_version_text(rel.version_id, *release);
    }
    std::string cpuinfo = read_all("/proc/cpuinfo");
    if (auto brand = sysinfo_detail::cpu_brand_from_cpuinfo(cpuinfo); !brand.empty())
        info.cpu = brand;
    info.memory = memory_text(platform::physical_memory_bytes());
    info.logical_processors = sysinfo_detail::processors_in_cpuinfo(cpuinfo);
    if (info.logical_processors == 0)
        info.logical_processors = platform::logical_processor_count();
}

void gather_platform(SystemInfo &info) {
    if constexpr (platform::IS_WINDOWS)
        gather_windows(info);
    else
        gather_posix(info);
}

} // namespace

SystemInfo gather_system_info() {
    SystemInfo info;
    info.memory = memory_text(0);
    gather_platform(info);
    for (std::string *s : {&info.os, &info.os_version, &info.cpu}) {
        if (!text::is_valid_utf8(*s))
            *s = text::sanitize_utf8(*s);
    }
    return info;
}

} // namespace velmora::appcore

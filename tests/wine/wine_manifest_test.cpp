// The application manifest as Windows reads it from the shipped executables (the stripped ones in
// the zips of both builds): resource type 24 (RT_MANIFEST), id 1, found through the PE resource
// directory, printed, and checked for what the launcher relies on.
//
// VELMORA_WINE_LAUNCHER names the x86_64 build (scripts/test-wine); the i686 build is read too when
// it was made.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace fs = std::filesystem;

namespace {

std::uint32_t le(std::string_view b, std::size_t at, std::size_t width) {
    if (at + width > b.size()) return 0;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// The file offset of a relative virtual address, through the section table.
std::optional<std::size_t> file_offset(std::string_view pe, std::size_t sections, unsigned count,
                                       std::uint32_t rva) {
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t s = sections + 40 * i;
        const std::uint32_t va = le(pe, s + 12, 4), raw_size = le(pe, s + 16, 4), raw = le(pe, s + 20, 4);
        if (rva >= va && rva < va + raw_size) return raw + (rva - va);
    }
    return std::nullopt;
}

// The data of resource `type`/`id` (first language), or an explanation of why there is none.
std::string resource(std::string_view pe, std::uint32_t type, std::uint32_t id, std::string& why) {
    const std::uint32_t header = le(pe, 0x3C, 4);
    if (pe.substr(0, 2) != "MZ" || pe.substr(header, 4) != std::string_view("PE\0\0", 4)) {
        why = "not a PE file";
        return {};
    }
    const std::size_t coff = header + 4, optional = coff + 20;
    const unsigned sections_count = le(pe, coff + 2, 2);
    const std::size_t sections = optional + le(pe, coff + 16, 2);
    const bool pe32_plus = le(pe, optional, 2) == 0x20b;
    const std::size_t directories = optional + (pe32_plus ? 112 : 96);
    const std::uint32_t rsrc_rva = le(pe, directories + 2 * 8, 4);
    auto base = file_offset(pe, sections, sections_count, rsrc_rva);
    if (!rsrc_rva || !base) {
        why = "no resource directory";
        return {};
    }
    // Three levels (type, name, language); an entry's high bit marks a sub-directory.
    auto find = [&](std::size_t dir, std::optional<std::uint32_t> wanted) -> std::optional<std::uint32_t> {
        const unsigned n = le(pe, dir + 12, 2) + le(pe, dir + 14, 2);
        for (unsigned i = 0; i < n; ++i) {
            const std::size_t e = dir + 16 + 8 * i;
            if (!wanted || le(pe, e, 4) == *wanted) return le(pe, e + 4, 4);
        }
        return std::nullopt;
    };
    auto by_type = find(*base, type);
    auto by_id = by_type && (*by_type >> 31) ? find(*base + (*by_type & 0x7fffffff), id) : std::nullopt;
    auto by_lang = by_id && (*by_id >> 31) ? find(*base + (*by_id & 0x7fffffff), std::nullopt) : std::nullopt;
    if (!by_lang || (*by_lang >> 31)) {
        why = "no resource " + std::to_string(type) + "/" + std::to_string(id);
        return {};
    }
    const std::size_t entry = *base + *by_lang;
    auto data = file_offset(pe, sections, sections_count, le(pe, entry, 4));
    const std::uint32_t size = le(pe, entry + 4, 4);
    if (!data || *data + size > pe.size()) {
        why = "resource data outside the file";
        return {};
    }
    return std::string(pe.substr(*data, size));
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(WindowsExecutables, CarryTheApplicationManifest) {
    if (!std::getenv("VELMORA_WINE_LAUNCHER")) GTEST_SKIP() << "VELMORA_WINE_LAUNCHER is not set";
    const fs::path build = fs::path(VELMORA_SOURCE_DIR) / "build";
    for (const char* arch : {"x86_64", "i686"}) {
        const fs::path exe = build / ("windows-" + std::string(arch)) / "zip/Velmora Launcher.exe";
        if (!fs::exists(exe)) {
            ASSERT_STRNE(arch, "x86_64") << exe;
            std::cout << "(no " << exe << ": the i686 build was not made)\n";
            continue;
        }
        std::string why;
        const std::string manifest = resource(velmora::test::read_text(exe), 24, 1, why);
        ASSERT_FALSE(manifest.empty()) << exe << ": " << why;
        std::cout << "== the manifest of " << exe.string() << "\n" << manifest << "\n";
        for (std::string_view part : {
                 R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
                 ">true/pm</dpiAware>",
                 ">PerMonitorV2, PerMonitor</dpiAwareness>",
                 ">true</longPathAware>",
                 R"(<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>)", // 7
                 R"(<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>)", // 8
                 R"(<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>)", // 8.1
                 R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)", // 10 and 11
                 R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
             })
            EXPECT_TRUE(contains(manifest, part)) << arch << " lacks " << part;
    }
}

} // namespace

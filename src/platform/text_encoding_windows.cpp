// Decoding on Windows: code pages through MultiByteToWideChar, UTF-16 by hand.
#include "platform/text_encoding.hpp"

#include <climits>
#include <utility>

// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format on

#include "utils/text.hpp"

namespace velmora::platform {

namespace {

// Names compare exactly, case included, so "CP1250" finds nothing while "cp1250" and
// "windows-1250" both give 1250; an unlisted name makes to_utf8 return nothing.
std::optional<unsigned> code_page(const std::string& name) {
    static const std::pair<std::string_view, unsigned> pages[] = {
        {"CP1252", 1252},      {"CP1251", 1251},      {"cp1250", 1250},      {"windows-1250", 1250},
        {"koi8-r", 20866},     {"koi8-u", 21866},     {"cp866", 866},        {"ibm866", 866},
        {"iso-8859-5", 28595}, {"iso-8859-2", 28592}, {"iso-8859-15", 28605}};
    for (auto [label, page] : pages)
        if (name == label) return page;
    return std::nullopt;
}

// Unpaired surrogates and a trailing odd byte become U+FFFD, as iconv's caller does elsewhere.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    auto unit = [&](size_t i) -> char16_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    };
    std::string out;
    size_t i = 0;
    // i stops at the last whole unit. A pair is taken only when a second unit exists (i + 3 <
    // size).
    for (; i + 1 < bytes.size(); i += 2) {
        char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Bytes 3D D8 00 DE read little-endian give D83D then DE00: 0x10000 + (0x3D << 10)
                // + 0x200 = 0x1F600.
                out += utils::text::utf8_of(0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A high surrogate with no low one after it, or a lone low surrogate, becomes U+FFFD. Only
        // one unit is consumed, so the following unit is read afresh.
        out += utils::text::utf8_of(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    if (i < bytes.size()) out += utils::text::utf8_of(0xFFFD);
    return out;
}

} // namespace

std::optional<std::string> to_utf8(std::string_view bytes, const std::string& from) {
    // UTF-16 is handled here, before the code page table, which has no entry for it.
    if (from == "UTF-16LE" || from == "UTF-16BE") return utf16_to_utf8(bytes, from == "UTF-16BE");
    auto page = code_page(from);
    if (!page) return std::nullopt;
    if (bytes.empty()) return std::string();
    // Lengths are passed to the Win32 calls as int, so larger inputs are refused.
    if (bytes.size() > static_cast<size_t>(INT_MAX / 2)) return std::nullopt;
    int n = static_cast<int>(bytes.size());
    std::wstring wide(static_cast<size_t>(MultiByteToWideChar(*page, 0, bytes.data(), n, nullptr, 0)), L'\0');
    // The first call only measures; zero means the conversion failed.
    if (wide.empty()) return std::nullopt;
    MultiByteToWideChar(*page, 0, bytes.data(), n, wide.data(), static_cast<int>(wide.size()));
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

std::optional<std::string> to_batch_file_text(std::string_view utf8) {
    // Empty input returns at once, since a zero-length conversion would measure zero, which below
    // is read as failure.
    if (utf8.empty()) return std::string();
    if (utf8.size() > static_cast<size_t>(INT_MAX / 2)) return std::nullopt;
    const UINT page = GetOEMCP();
    const int n = static_cast<int>(utf8.size());
    std::wstring wide(
        static_cast<size_t>(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, nullptr, 0)),
        L'\0');
    // MB_ERR_INVALID_CHARS makes invalid UTF-8 measure as zero and yield nothing. This check comes
    // before the UTF-8 code-page return, so that path refuses invalid input too.
    if (wide.empty()) return std::nullopt;
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), n, wide.data(),
                        static_cast<int>(wide.size()));
    // "Use Unicode UTF-8 for worldwide language support" makes the OEM code page UTF-8 itself.
    if (page == CP_UTF8) return std::string(utf8);
    const int units = static_cast<int>(wide.size());
    BOOL used_default = FALSE;
    int size = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0, nullptr,
                                   &used_default);
    // WC_NO_BEST_FIT_CHARS keeps a lookalike from standing in. A character the OEM page lacks sets
    // used_default, and the whole text is refused rather than written with the default character.
    if (size <= 0 || used_default) return std::nullopt;
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data(), units, out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace velmora::platform

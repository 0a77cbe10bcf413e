/*
 * Checks one path component against Windows' naming rules and builds a case-insensitive comparison
 * key. name_problem runs its checks in order, ending with is_device_name. name_key decodes UTF-8
 * through decode, upper-cases ASCII directly and other Basic Multilingual Plane characters through
 * upcase, and copies the rest unchanged. same_name compares two such keys.
 */
#include "utils/windows_names.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "utils/text.hpp"
#include "utils/windows_upcase_table.hpp"

namespace velmora::utils::windows_names {

namespace {

using utils::text::iequals_ascii;

// The code point of the valid UTF-8 sequence at s[i] and its length, or a length of 0 when the
// bytes there are not one (overlong forms, surrogates and values past U+10FFFF included).
struct Decoded {
    char32_t cp = 0;
    std::size_t length = 0;
};

// Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9. The min bound rejects overlong forms,
// such as C0 80, which decodes to 0.
Decoded decode(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t n = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if ((lead & 0xE0) == 0xC0) {
        n = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return {};
    }
    // A sequence cut off by the end of the string is invalid, so no byte past the end is ever
    // read.
    if (i + n > s.size()) return {};
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, n};
}

} // namespace

bool is_forbidden_character(char c) {
    return static_cast<unsigned char>(c) < 0x20 ||
           std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

bool is_device_name(std::string_view component) {
    // Without a dot, substr keeps the whole component. Trailing spaces are cut afterwards, so "CON
    // .log" yields "CON".
    auto stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN",    "AUX",
                                                              "NUL", "CONIN$", "CONOUT$"};
    if (std::any_of(plain.begin(), plain.end(), [&](std::string_view d) { return iequals_ascii(stem, d); }))
        return true;
    if (stem.size() < 4 ||
        !(iequals_ascii(stem.substr(0, 3), "COM") || iequals_ascii(stem.substr(0, 3), "LPT")))
        return false;
    // The rest must be exactly one digit 1-9 or one superscript sequence, so "COM0" and "COM10"
    // are not devices.
    const std::string_view digit = stem.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "¹" || digit == "²" ||
           digit == "³";
}

std::optional<std::string_view> name_problem(std::string_view component) {
    // The empty case returns first, so back() below is never read on an empty view.
    if (component.empty()) return "empty";
    if (component == "." || component == "..") return "\".\" or \"..\"";
    if (std::any_of(component.begin(), component.end(), is_forbidden_character))
        return "a character Windows refuses";
    if (component.back() == '.' || component.back() == ' ') return "a trailing dot or space";
    if (is_device_name(component)) return "a device name";
    return std::nullopt;
}

char16_t upcase(char16_t unit) {
    using detail::UPCASE_RUNS;
    const auto after =
        std::upper_bound(std::begin(UPCASE_RUNS), std::end(UPCASE_RUNS), unit,
                         [](char16_t u, const detail::UpcaseRun& run) { return u < run.first; });
    // On runs sorted by first, upper_bound finds the first run starting above unit, so the run
    // before it is the only candidate.
    if (after == std::begin(UPCASE_RUNS)) return unit;
    const auto& run = *std::prev(after);
    // Only every step-th unit from first is mapped: with a step of 2, the units in between stay
    // unchanged.
    if (unit > run.last || (unit - run.first) % run.step != 0) return unit;
    return static_cast<char16_t>(unit + run.delta);
}

std::string name_key(std::string_view utf8) {
    std::string key;
    key.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Decoded d = decode(utf8, i);
        // Invalid bytes are copied one by one, so the key stays defined for any input.
        if (d.length == 0) {
            key += utf8[i++];
            continue;
        }
        if (d.cp < 0x80) {
            key += static_cast<char>(d.cp >= 'a' && d.cp <= 'z' ? d.cp - 0x20 : d.cp);
        } else if (d.cp <= 0xFFFF) {
            key += utils::text::utf8_of(upcase(static_cast<char16_t>(d.cp)));
        } else {
            key.append(utf8.substr(i, d.length));
        }
        i += d.length;
    }
    return key;
}

bool same_name(std::string_view a, std::string_view b) {
    return name_key(a) == name_key(b);
}

} // namespace velmora::utils::windows_names

/*
 * Text helpers over byte strings: trimming, ASCII case folding, splitting and replacing, UTF-8
 * checks and repair, conversion between UTF-8 and code page 866, and strict Base64 decoding.
 * utf8_sequence_length is the shared core: is_valid_utf8, sanitize_utf8 and utf8_to_cp866 all step
 * through their input by the length it returns and treat 0 as malformed. The code page 866 mapping
 * is one 128-entry table for the upper byte half, indexed directly when decoding and searched
 * linearly when encoding. All functions are stateless.
 */
#include "utils/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace velmora::utils::text {

namespace {
// The same set as isspace in the C locale, tested without consulting the locale.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is malformed.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    // Rejects overlong forms, surrogates and values past U+10FFFF by decoding the code point; for
    // example, C0 80 decodes to 0, below the two-byte minimum 0x80, so it gives 0.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned min_cp = 0;
    unsigned cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        min_cp = 0x80;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        min_cp = 0x800;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        min_cp = 0x10000;
        cp = c & 0x07;
    } else
        return 0;
    // A sequence cut off by the end of the text is malformed.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min_cp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}
} // namespace

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string to_lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    // Sizes are compared first, so unequal lengths need no lowered copies.
    return a.size() == b.size() && to_lower_ascii(a) == to_lower_ascii(b);
}

// Every separator yields a field and empty fields are kept: "a,,b" gives {"a", "", "b"}, and ""
// gives {""}.
std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto pos = s.find(sep, start);
        out.emplace_back(
            s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return out;
}

// The search resumes after each replacement, so replacing "aa" with "b" in "aaa" gives "ba".
std::string replace_all(std::string_view s, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        auto hit = what.empty() ? std::string_view::npos : s.find(what, pos);
        out.append(s.substr(pos, hit == std::string_view::npos ? std::string_view::npos : hit - pos));
        if (hit == std::string_view::npos) break;
        out.append(with);
        pos = hit + what.size();
    }
    return out;
}

std::string remove_all(std::string_view s, std::string_view what) {
    return replace_all(s, what, {});
}

std::string_view without_utf8_bom(std::string_view s) {
    constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (s.starts_with(BOM)) s.remove_prefix(BOM.size());
    return s;
}

bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

bool has_newline(std::string_view s) {
    return s.find('\n') != std::string_view::npos;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto n = utf8_sequence_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// A malformed byte becomes one U+FFFD and scanning resumes at the next byte, so E2 82 41 gives
// U+FFFD U+FFFD "A".
std::string sanitize_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto n = utf8_sequence_length(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Encodes by range; for example, U+00E9 gives C3 A9.
std::string utf8_of(char32_t cp) {
    std::string out;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

namespace {
// The upper half of code page 866: Cyrillic letters, the box-drawing block it shares with code
// page 437, then Io and io (U+0401, U+0451), the Ukrainian and Belarusian letters and a few signs.
constexpr std::array<char16_t, 128> CP866_HIGH = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};
} // namespace

// ASCII bytes are copied; a high byte b maps to table entry b - 0x80.
std::string cp866_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out += c;
        else
            out += utf8_of(CP866_HIGH[b - 0x80]);
    }
    return out;
}

std::optional<std::string> utf8_to_cp866(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto n = utf8_sequence_length(utf8, i);
        if (n == 0) return std::nullopt;
        if (n == 1) {
            out += utf8[i++];
            continue;
        }
        // 0x7F >> n keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        char32_t cp = static_cast<unsigned char>(utf8[i]) & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        // A reverse lookup by linear search, where the entry's position gives the byte; a code
        // point past U+FFFF never matches a 16-bit entry.
        const auto* hit = std::find(CP866_HIGH.begin(), CP866_HIGH.end(), cp);
        if (hit == CP866_HIGH.end()) return std::nullopt;
        out += static_cast<char>(0x80 + (hit - CP866_HIGH.begin()));
    }
    return out;
}

namespace {
constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    // -1 marks every byte outside the alphabet, "=" included, so padding anywhere but the end
    // fails the lookup.
    for (auto& v : t) v = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto TABLE = make_table();
} // namespace

std::optional<std::string> decode_base64_strict(std::string_view in) {
    // The length must be a multiple of four; empty input gives an empty string.
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    for (std::size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        int pad = 0;
        // Padding is counted only in the last group: "=" in the fourth place gives 1, and in both
        // the third and fourth places gives 2. A lone "=" in the third place stays in the lookup
        // and fails.
        if (last) pad = (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=');
        std::uint32_t acc = 0;
        for (int k = 0; k < 4 - pad; ++k) {
            auto v = TABLE[static_cast<unsigned char>(in[i + k])];
            if (v < 0) return std::nullopt;
            // Each character adds six bits from the top of a 24-bit group. Bytes are then taken
            // from bits 23..16, 15..8 and 7..0, 3 - pad of them, so 8 characters ending in "=="
            // give 4 bytes.
            acc |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
        }
        out.push_back(static_cast<char>((acc >> 16) & 0xFF));
        if (pad < 2) out.push_back(static_cast<char>((acc >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(acc & 0xFF));
        // Canonical form only: the bits that padding discards must be zero.
        if ((pad == 1 && (acc & 0xFF) != 0) || (pad == 2 && (acc & 0xFFFF) != 0)) return std::nullopt;
    }
    return out;
}

} // namespace velmora::utils::text

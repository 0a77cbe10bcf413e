#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::utils::text {

std::string_view trim(std::string_view s);
std::string to_lower_ascii(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
std::vector<std::string> split(std::string_view s, char sep);
// `s` with every occurrence of `what` replaced by `with` (left to right, no rescan); an empty
// `what` leaves `s` as it is.
std::string replace_all(std::string_view s, std::string_view what, std::string_view with);
// `s` with every occurrence of `what` removed.
std::string remove_all(std::string_view s, std::string_view what);
bool is_valid_utf8(std::string_view s);
// True when `s` holds a carriage return or a line feed: such a value would split a line of the
// line-based files it is written into.
bool has_line_break(std::string_view s);
// True when `s` holds a line feed. openmw.cfg is read line by line at line feeds alone, so a lone
// carriage return is part of a value there and is written back as it was read.
bool has_newline(std::string_view s);
// `s` without a leading UTF-8 byte-order mark (EF BB BF), which carries no text.
std::string_view without_utf8_bom(std::string_view s);
// Replaces malformed UTF-8 sequences with U+FFFD so any bytes become displayable text.
std::string sanitize_utf8(std::string_view s);
// The UTF-8 bytes of one code point; empty for a surrogate or a value past U+10FFFF.
std::string utf8_of(char32_t cp);

// Code page 866, the OEM code page of Russian Windows: what its zip tools store unflagged names in
// and what its command interpreter reads batch files in. Every byte has a character, so decoding
// never fails; encoding gives nothing for invalid UTF-8 or a character the code page lacks.
std::string cp866_to_utf8(std::string_view bytes);
std::optional<std::string> utf8_to_cp866(std::string_view utf8);

// Strict RFC 4648 section 4 Base64 with "=" padding: no line breaks, spaces or other characters.
std::optional<std::string> decode_base64_strict(std::string_view text);

} // namespace velmora::utils::text

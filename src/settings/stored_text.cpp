/*
 * Converts numbers and colours to and from the fixed-notation text the stores hold. Formatting
 * goes through std::to_chars into a stack buffer, and parsing goes through std::from_chars after
 * trimming; both ignore the locale, so a comma-decimal locale never changes the text.
 */
#include "settings/stored_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "utils/text.hpp"

namespace velmora::settings {

namespace {

// Room for the longest fixed-notation text of a double (denormals carry ~330 places).
constexpr std::size_t BUFFER = 400;

// Used for both double and float, so a float is printed in its own shortest form: 0.1f gives
// "0.1", not the longer text of the widened double.
template <class T> std::string shortest_fixed(T value) {
    if (value == 0) return "0"; // also folds negative zero
    std::array<char, BUFFER> buf{};
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
    return std::string(buf.data(), r.ptr);
}

} // namespace

std::string format_number(double value) {
    return shortest_fixed(value);
}
std::string format_number(float value) {
    return shortest_fixed(value);
}

std::string format_colour(const Colour& c) {
    return format_number(c.r) + " " + format_number(c.g) + " " + format_number(c.b) + " 1.0";
}

std::optional<float> parse_float32(std::string_view text) {
    text = utils::text::trim(text);
    // from_chars takes "-" but not "+"; a "+" may stand only before digits.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // A second sign is refused; otherwise "+-1" would pass as -1, since from_chars reads the
        // "-".
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    float value = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole text must be consumed, so "1.5x" fails; from_chars also reads "inf" and "nan",
    // which the finiteness test then refuses.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<Colour> parse_colour(std::string_view text) {
    std::array<float, 3> parts{};
    std::size_t found = 0;
    std::size_t pos = 0;
    // Each pass skips blanks, cuts one part up to the next blank and parses it; nothing after the
    // third part is looked at, so "1 0.5 0 1.0" gives {1, 0.5, 0} and "1 2" gives nothing.
    while (found < parts.size()) {
        pos = text.find_first_not_of(" \t\r\n\f\v", pos);
        if (pos == std::string_view::npos) return std::nullopt;
        auto end = text.find_first_of(" \t\r\n\f\v", pos);
        auto part = parse_float32(text.substr(pos, end == std::string_view::npos ? end : end - pos));
        if (!part) return std::nullopt;
        parts[found++] = *part;
        pos = end == std::string_view::npos ? text.size() : end;
    }
    return Colour{parts[0], parts[1], parts[2]};
}

double round_to_decimals(double value, int decimals) {
    std::array<char, BUFFER> buf{};
    // Prints with exactly `decimals` places and reads that text back: (1.23456, 2) -> "1.23" ->
    // 1.23. `rounded` starts as `value`, so `value` is returned if the text does not parse.
    auto w = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    double rounded = value;
    std::from_chars(buf.data(), w.ptr, rounded, std::chars_format::fixed);
    return rounded;
}

int decimals_of(double value) {
    // Counted on the shortest text: 0.25 gives 2, and 2.0 (written "2") gives 0.
    auto text = format_number(value);
    auto point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

} // namespace velmora::settings

#pragma once
// The text forms in which the launcher stores edited values. The engine and the client parse these
// back, so they are exact: plain decimals (never an exponent) and colours with an alpha of "1.0".
#include <optional>
#include <string>
#include <string_view>

namespace velmora::settings {

struct Colour {
    float r = 0;
    float g = 0;
    float b = 0;
    bool operator==(const Colour&) const = default;
};

// The shortest decimal text that reads back as the same double, in fixed notation, without a
// fraction for whole numbers: 2.0 -> "2", 0.5 -> "0.5", 1e21 -> "1000000000000000000000".
// Negative zero is written as "0". Not defined for NaN or infinities.
std::string format_number(double value);
// The same for a 32-bit float.
std::string format_number(float value);

// "r g b 1.0", each component the shortest text of its 32-bit float.
std::string format_colour(const Colour& colour);
// The first three whitespace-separated parts as 32-bit floats; a fourth part (alpha) is ignored.
// Fewer than three numbers, or a part that is not a number, gives nothing.
std::optional<Colour> parse_colour(std::string_view text);

// A whole text (surrounding blanks allowed) read as a 32-bit float; "+" is accepted as a sign.
std::optional<float> parse_float32(std::string_view text);

// `value` rounded to `decimals` places after the point (decimal rounding, not binary).
double round_to_decimals(double value, int decimals);
// The number of places after the point in the shortest text of `value`.
int decimals_of(double value);

} // namespace velmora::settings

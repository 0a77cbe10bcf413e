/*
 * Formats byte counts and builds the disk-space and locked-file messages that several flows share.
 * size_text is the base the space messages build on, and shown_path is the base for the
 * locked-file message.
 */
#include "flows/texts.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/platform.hpp"

namespace velmora::flows {

// Divides by 1024 until the value is below 1024 or the largest unit is reached. Plain bytes and
// values of 100 or more show no decimals; the rest show one. For example, 1610612736 gives 1.5 in
// the fourth unit, written as "1,5 ГБ".
std::string size_text(std::uint64_t bytes) {
    static const char* const units[] = {"Б", "КБ", "МБ", "ГБ", "ТБ", "ПБ", "ЭБ"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0 || value >= 100.0)
        std::snprintf(text, sizeof text, "%.0f %s", value, units[unit]);
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    std::string out = text;
    // Russian writes a decimal comma.
    if (auto dot = out.find('.'); dot != std::string::npos) out[dot] = ',';
    return out;
}

std::string space_message(const Error& error) {
    return "Недостаточно места на диске!\nНужно: " + size_text(error.needed) +
           ", свободно: " + size_text(error.available) + ".";
}

std::string free_space_advice(const Error& error) {
    // Clamped at zero when enough space is free, so the unsigned subtraction cannot wrap around.
    const std::uint64_t missing = error.needed > error.available ? error.needed - error.available : 0;
    return "Освободите на диске " + size_text(missing) + " и нажмите «Повторить».";
}

std::string shown_path(const std::string& path) {
    std::string shown = path;
    std::replace(shown.begin(), shown.end(), '/', platform::PATH_SEPARATOR);
    return shown;
}

std::string locked_file_message(const std::string& file) {
    const std::string shown = shown_path(file);
    // With an empty path, the message leaves out the file name and its trailing space.
    return "Файл " + (shown.empty() ? std::string() : shown + " ") +
           "занят другой программой. Закройте игру и проверьте антивирус, затем попробуйте снова.";
}

} // namespace velmora::flows

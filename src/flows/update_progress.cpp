/*
 * Implements the rate meter and the text helpers its header declares. RateMeter::add folds byte
 * counts, taken at times handed in by the caller, into an exponential average, and
 * bytes_per_second withholds that average until enough time has passed and enough samples were
 * taken. time_left turns the rate into a wait with an upper bound. The size, speed and time texts
 * share one unit table and a one-decimal formatter that turns the decimal point into a comma.
 */
#include "flows/update_progress.hpp"

#include <cmath>
#include <cstdio>
#include <iterator>

namespace velmora::flows {

namespace {

constexpr auto MIN_SAMPLE_GAP = std::chrono::milliseconds(500);
constexpr double SMOOTHING_SECONDS = 4.0;
constexpr auto STABLE_AFTER = std::chrono::seconds(2);
constexpr int STABLE_SAMPLES = 3; // the first sample only marks the start: two rates measured
constexpr std::chrono::seconds LONGEST_SHOWN{24 * 3600};

struct Unit {
    const char* name;
    double bytes;
};
// The units must stay in ascending order, because unit_for keeps the last unit the count reaches.
// Below 1024 bytes it falls back to KB, so 512 bytes reads "0,5 КБ".
constexpr Unit UNITS[] = {{"КБ", 1024.0}, {"МБ", 1024.0 * 1024.0}, {"ГБ", 1024.0 * 1024.0 * 1024.0}};

// For example, 5 000 000 bytes reaches KB and MB (1 048 576) but not GB, so it is shown as "4,8
// МБ".
const Unit& unit_for(std::uint64_t bytes) {
    const Unit* chosen = &UNITS[0];
    for (const Unit& u : UNITS)
        if (static_cast<double>(bytes) >= u.bytes) chosen = &u;
    return *chosen;
}

// Russian writes a decimal comma.
std::string one_decimal(double value) {
    char text[32];
    // Only the first dot is replaced, and "%.1f" prints at most one. Even the largest count
    // divided by 1024 needs about 20 characters, which fits the buffer.
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string out = text;
    if (auto dot = out.find('.'); dot != std::string::npos) out[dot] = ',';
    return out;
}

std::string in_unit(std::uint64_t bytes, const Unit& u) {
    return one_decimal(static_cast<double>(bytes) / u.bytes);
}

// This is an integer ceiling to a multiple of `step` for non-negative values: round_up(61, 10) =
// 70.
long long round_up(long long value, long long step) {
    return (value + step - 1) / step * step;
}

} // namespace

void RateMeter::add(SteadyClock::time_point at, std::uint64_t bytes) {
    // The first sample, or a count that fell, clears everything and only records the starting
    // point. samples_ = 1 means no rate has been measured yet.
    if (!first_ || bytes < last_bytes_) {
        *this = RateMeter{};
        first_ = at;
        last_ = at;
        last_bytes_ = bytes;
        samples_ = 1;
        return;
    }
    const auto gap = at - last_;
    // A record closer than half a second leaves last_ unchanged, so its bytes are counted in the
    // gap of the next accepted sample.
    if (gap < MIN_SAMPLE_GAP) return;
    const double seconds = std::chrono::duration<double>(gap).count();
    const double rate = static_cast<double>(bytes - last_bytes_) / seconds;
    // The weight of a sample grows with the time it covers, so uneven gaps average fairly.
    const double weight = samples_ == 1 ? 1.0 : 1.0 - std::exp(-seconds / SMOOTHING_SECONDS);
    average_ += weight * (rate - average_);
    last_ = at;
    last_bytes_ = bytes;
    ++samples_;
}

std::optional<double> RateMeter::bytes_per_second() const {
    // Requires the start plus two measured rates, and at least two seconds between the first and
    // the latest accepted sample.
    if (!first_ || samples_ < STABLE_SAMPLES || last_ - *first_ < STABLE_AFTER) return std::nullopt;
    return average_;
}

std::optional<std::chrono::seconds> time_left(std::uint64_t done, std::uint64_t total, double rate) {
    // The check `!(rate > 0.0)` also rejects NaN. The check done > total keeps the unsigned
    // subtraction below from wrapping.
    if (total == 0 || done > total || !(rate > 0.0)) return std::nullopt;
    const double seconds = std::ceil(static_cast<double>(total - done) / rate);
    // For example, 100 MB left at 1 KB/s is 102 400 s, about 28 h, so nothing is returned.
    if (seconds > static_cast<double>(LONGEST_SHOWN.count())) return std::nullopt;
    return std::chrono::seconds(static_cast<long long>(seconds));
}

std::string decimal_size_text(std::uint64_t bytes) {
    const Unit& u = unit_for(bytes);
    return in_unit(bytes, u) + " " + u.name;
}

std::string amount_text(std::uint64_t done, std::uint64_t total) {
    // Both numbers use the unit of the total: 12 900 000 of 61 440 000 bytes gives "12,3 из 58,6
    // МБ".
    const Unit& u = unit_for(total);
    return in_unit(done, u) + " из " + in_unit(total, u) + " " + u.name;
}

std::string speed_text(double bytes_per_second) {
    // A negative or NaN rate prints as "0,0 КБ/с".
    const auto bytes = bytes_per_second > 0.0 ? static_cast<std::uint64_t>(bytes_per_second) : 0;
    return decimal_size_text(bytes) + "/с";
}

std::string time_left_text(std::chrono::seconds left) {
    // Anything under one second counts as one, so the text never says 0 s.
    const long long s = left.count() < 1 ? 1 : left.count();
    // 12 s shows as 15 s. 56 s rounds to 60, fails this test and reads "1 мин" below.
    if (round_up(s, 5) < 60) return "осталось " + std::to_string(round_up(s, 5)) + " с";
    if (s < 600) {
        // 155 s rounds to 160 and reads "2 мин 40 с". The seconds part is left out when it is
        // zero.
        const long long r = round_up(s, 10);
        const long long sec = r % 60;
        return "осталось " + std::to_string(r / 60) + " мин" + (sec ? " " + std::to_string(sec) + " с" : "");
    }
    // From 600 s up, whole minutes are rounded up: 3 900 s is 65 min and reads "1 ч 5 мин".
    const long long minutes = round_up(s, 60) / 60;
    if (minutes < 60) return "осталось " + std::to_string(minutes) + " мин";
    const long long m = minutes % 60;
    return "осталось " + std::to_string(minutes / 60) + " ч" + (m ? " " + std::to_string(m) + " мин" : "");
}

} // namespace velmora::flows

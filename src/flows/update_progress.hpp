#pragma once
// The arithmetic behind the update's progress lines: a transfer rate smoothed over a few seconds,
// the time left it gives, and the sizes, speeds and times as the player reads them. Pure: the time
// of every sample is handed in, so the numbers are the same on every machine and in every test.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmora::flows {

using SteadyClock = std::chrono::steady_clock;

// Bytes per second, smoothed by an exponential moving average over about four seconds. Samples
// closer than half a second to the last one taken are folded into the next, so a burst of records
// in one frame does not swing it. The rate is offered only once it is stable: two seconds after the
// first sample and from the third sample taken.
class RateMeter {
public:
    void reset() { *this = RateMeter{}; }
    // `bytes` done at `at`. A count that went backwards (the file was started afresh) starts over.
    void add(SteadyClock::time_point at, std::uint64_t bytes);
    std::optional<double> bytes_per_second() const;

private:
    std::optional<SteadyClock::time_point> first_;
    SteadyClock::time_point last_{};
    std::uint64_t last_bytes_ = 0;
    double average_ = 0.0;
    int samples_ = 0;
};

// What is left at `rate` bytes a second; nothing when it cannot be told (no rate) or would be
// absurd (more than a day).
std::optional<std::chrono::seconds> time_left(std::uint64_t done, std::uint64_t total, double rate);

// "0,5 КБ", "58,6 МБ", "1,2 ГБ": always one decimal, in the largest unit that leaves a whole part.
std::string decimal_size_text(std::uint64_t bytes);
// "12,3 из 58,6 МБ": both in the unit of the total.
std::string amount_text(std::uint64_t done, std::uint64_t total);
// "1,2 МБ/с".
std::string speed_text(double bytes_per_second);
// "осталось 15 с", "осталось 2 мин 40 с", "осталось 1 ч 5 мин". Rounded up to steps that do not
// flicker: 5 s under a minute, 10 s under ten minutes, whole minutes above.
std::string time_left_text(std::chrono::seconds left);

} // namespace velmora::flows

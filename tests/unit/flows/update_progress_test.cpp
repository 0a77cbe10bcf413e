/*
 * Checks the update progress texts and the rate meter. The texts are sizes with comma decimals,
 * amounts, speeds and remaining times. The meter tests cover when a time left is worth showing and
 * how RateMeter turns timed byte counts into a rate it only offers once stable. The feed helper
 * replays samples from a fixed start, so each rate test is deterministic.
 */
#include "flows/update_progress.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace flows = velmora::flows;
using flows::RateMeter;
using flows::SteadyClock;

namespace {

TEST(UpdateProgressText, SizesSpeedsAndTimes) {
    struct SizeCase {
        std::uint64_t bytes;
        const char* text;
    };
    // 1536 / 1024 gives "1,5 КБ", and 61 440 000 / 1024² ≈ 58,59 gives "58,6 МБ". The largest case
    // still prints in ГБ.
    for (const SizeCase& c : {SizeCase{0, "0,0 КБ"}, SizeCase{512, "0,5 КБ"}, SizeCase{1536, "1,5 КБ"},
                              SizeCase{61'440'000, "58,6 МБ"}, SizeCase{1'288'490'189, "1,2 ГБ"},
                              SizeCase{5'000'000'000'000, "4656,6 ГБ"}})
        EXPECT_EQ(flows::decimal_size_text(c.bytes), c.text) << c.bytes;

    EXPECT_EQ(flows::amount_text(12'897'485, 61'440'000), "12,3 из 58,6 МБ");
    EXPECT_EQ(flows::amount_text(900'000, 1'288'490'189), "0,0 из 1,2 ГБ"); // the total's unit
    EXPECT_EQ(flows::speed_text(1'258'291.0), "1,2 МБ/с");
    EXPECT_EQ(flows::speed_text(-3.0), "0,0 КБ/с");

    struct TimeCase {
        long long seconds;
        const char* text;
    };
    // Each case rounds up: 11 s shows as 15 s, 151 s as 2 min 40 s, and 3901 s as 1 h 6 min.
    for (const TimeCase& c :
         {TimeCase{0, "осталось 5 с"}, TimeCase{11, "осталось 15 с"}, TimeCase{56, "осталось 1 мин"},
          TimeCase{151, "осталось 2 мин 40 с"}, TimeCase{601, "осталось 11 мин"},
          TimeCase{3600, "осталось 1 ч"}, TimeCase{3901, "осталось 1 ч 6 мин"}})
        EXPECT_EQ(flows::time_left_text(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
}

TEST(UpdateProgressText, TimeLeftOnlyWhenItMeansSomething) {
    // (1000 − 250) bytes at 50 B/s is 15 s.
    EXPECT_EQ(flows::time_left(250, 1000, 50.0), 15s);
    EXPECT_EQ(flows::time_left(999, 1000, 1000.0), 1s);  // rounded up: never "0 s" while bytes remain
    EXPECT_FALSE(flows::time_left(0, 0, 50.0));          // unknown total
    EXPECT_FALSE(flows::time_left(0, 1000, 0.0));        // stalled
    // 100 000 000 bytes at 1 B/s is about 1157 days.
    EXPECT_FALSE(flows::time_left(0, 100'000'000, 1.0)); // more than a day
}

// Samples as (milliseconds since start, bytes done).
struct Sample {
    int ms;
    std::uint64_t bytes;
};

std::optional<double> feed(RateMeter& meter, std::initializer_list<Sample> samples) {
    // A default time_point is enough, since only the offsets between samples reach the meter.
    const SteadyClock::time_point start{};
    for (const Sample& s : samples) meter.add(start + std::chrono::milliseconds(s.ms), s.bytes);
    return meter.bytes_per_second();
}

TEST(UpdateProgressRate, OfferedOnlyOnceStable) {
    RateMeter early;
    EXPECT_FALSE(feed(early, {{0, 0}, {1000, 1000}, {1900, 1900}})) << "under two seconds";
    RateMeter bursty;
    // The samples span 2.1 s, yet the rate is still refused.
    EXPECT_FALSE(feed(bursty, {{0, 0}, {100, 100}, {200, 200}, {2100, 2100}})) << "one rate measured";
    RateMeter steady;
    auto rate = feed(steady, {{0, 0}, {1000, 1000}, {2000, 2000}});
    ASSERT_TRUE(rate);
    // 2000 bytes over 2000 ms gives 1000 B/s.
    EXPECT_DOUBLE_EQ(*rate, 1000.0);
}

TEST(UpdateProgressRate, SmoothsASpikeAndStartsOverWhenTheCountGoesBack) {
    RateMeter meter;
    // A steady 1000 B/s, then one second at 10000 B/s: the average moves only part of the way.
    auto rate = feed(meter, {{0, 0}, {1000, 1000}, {2000, 2000}, {3000, 3000}, {4000, 13000}});
    ASSERT_TRUE(rate);
    EXPECT_GT(*rate, 1000.0);
    EXPECT_LT(*rate, 4000.0);
    // A file started afresh: the old rate is forgotten until the new one is stable.
    EXPECT_FALSE(feed(meter, {{5000, 0}, {6000, 500}}));
    // After the reset at 5000 ms, 1000 bytes over 2000 ms gives 500 B/s.
    EXPECT_DOUBLE_EQ(*feed(meter, {{7000, 1000}}), 500.0);
}

} // namespace

// Numbers as a player reads them, drawn with lining figures: the download's progress on the main
// page, the FPS field and the launcher's version on the settings page, a tooltip with figures.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
using namespace velmora::e2e;

namespace {

constexpr int PERFORMANCE_X = 373;
// The pixel size field on the performance tab; its tooltip ends "Рекомендованное максимальное значение 11."
constexpr int PIXEL_SIZE_X = 300, PIXEL_SIZE_Y = 82;

// Pixels that differ between two screenshots (ImageMagick's absolute error count).
long changed_pixels(const std::string& a, const std::string& b) {
    return std::atol(run_capture("compare -metric AE '" + a + "' '" + b + "' null: 2>&1").c_str());
}

TEST(FiguresE2E, NumbersOnThePages) {
    Options options;
    // A slow patch keeps the progress on screen for a while; it still arrives.
    options.devserver_args = {"--throttle", "300000"};
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] {
            auto r = run.server()->requests();
            return std::any_of(r.begin(), r.end(),
                               [](auto& l) { return contains(l, "demo-1.zip range=bytes="); });
        },
        20s));
    std::this_thread::sleep_for(2s);
    run.screenshot("figures-main-progress");
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();

    run.click(SETTINGS_X, SETTINGS_Y);
    std::this_thread::sleep_for(800ms);
    run.screenshot("figures-settings-fps-version");
    run.click(PERFORMANCE_X, TAB_Y);
    std::this_thread::sleep_for(600ms);
    const auto plain = run.screenshot("figures-settings-performance");
    run.hover(PIXEL_SIZE_X, PIXEL_SIZE_Y);
    std::this_thread::sleep_for(800ms);
    const auto tooltip = run.screenshot("figures-tooltip");
    EXPECT_GT(changed_pixels(plain, tooltip), 1000) << "no tooltip over the pixel size field";
    EXPECT_TRUE(run.running());
    run.kill();
}

} // namespace

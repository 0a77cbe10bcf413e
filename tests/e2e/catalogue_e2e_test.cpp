// The online catalogue in the real window when the site fails, and an install stopped and continued.
#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace velmora::e2e;

namespace {

constexpr int MODS_TAB_X = 468, ONLINE_X = 151, INSTALLED_X = 64;
constexpr int RETRY_X = 44, RETRY_Y = 157;       // "Повторить" under the catalogue's error
constexpr int INSTALL_X = 45, INSTALL_Y = 398;   // "Установить" of the first mod
constexpr int CANCEL_X = 42, CANCEL_Y = 257;     // "Отменить" under the progress
constexpr int CONTINUE_X = 50, CONTINUE_Y = 132; // "Продолжить" of the cancelled install
constexpr int NAME_X = 60, NAME_Y = 152;         // the first row's name
// About 200 bytes: a folder name may hold it, the list's width may not.
const std::string LONG_NAME =
    "Очень длинное название мода, которое не помещается в список целиком — сборник текстур Вварденфелла";

// The archive a catalogue address ending in <stem>.zip downloads to: MODS/<stem>-<key of the
// address>.zip.
fs::path archive_in(const fs::path& mods, std::string_view stem) {
    std::error_code ec;
    for (fs::directory_iterator it(mods, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(std::string(stem) + "-") && name.ends_with(".zip")) return it->path();
    }
    return mods / (std::string(stem) + ".zip");
}

bool requested(LauncherRun& run, const std::string& what) {
    for (const auto& line : run.server()->requests())
        if (contains(line, what)) return true;
    return false;
}

TEST(CatalogueE2E, FailedFetchShowsRetryThenTheCatalogueAndAnInstallStopsAndContinues) {
    Options options;
    options.prepare = [](const fs::path& install, const fs::path&) {
        velmora::test::write_text(install / "MODS" / LONG_NAME / "mod.txt", "Длинное имя.");
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(run.open_settings_after_update()) << run.log();

    // The site answers the catalogue with a server error.
    ASSERT_TRUE(run.server()->fault("500", "/"));
    run.click(MODS_TAB_X, TAB_Y);
    run.click(ONLINE_X, SUB_TAB_Y);
    ASSERT_TRUE(LauncherRun::wait_for([&] { return !run.server()->fault_hits().empty(); }, 10s));
    std::this_thread::sleep_for(1s);
    run.screenshot("catalogue-error");
    EXPECT_FALSE(requested(run, "/img/ashlands.png")) << "no list was drawn";

    ASSERT_TRUE(run.server()->fault("none"));
    run.click(RETRY_X, RETRY_Y);
    ASSERT_TRUE(LauncherRun::wait_for([&] { return requested(run, "/img/ashlands.png"); }, 10s))
        << "the retried catalogue shows its entries";
    std::this_thread::sleep_for(1s);
    run.screenshot("catalogue-retried");

    // The archive's first half arrives, then the site goes silent: the player cancels.
    ASSERT_TRUE(run.server()->fault("none"));
    ASSERT_TRUE(run.server()->fault("stall", "/mods/Ashlands_Grass.zip"));
    run.click(INSTALL_X, INSTALL_Y);
    ASSERT_TRUE(LauncherRun::wait_for([&] { return !run.server()->fault_hits().empty(); }, 20s));
    std::this_thread::sleep_for(2s);
    run.screenshot("install-running");
    run.click(CANCEL_X, CANCEL_Y);
    std::this_thread::sleep_for(1500ms);
    run.screenshot("install-cancelled");
    const fs::path archive = archive_in(run.install() / "MODS", "Ashlands_Grass");
    ASSERT_TRUE(fs::exists(archive)) << "the partial download is kept";
    const auto kept = fs::file_size(archive);
    EXPECT_GT(kept, 0u);

    ASSERT_TRUE(run.server()->fault("none"));
    run.click(CONTINUE_X, CONTINUE_Y);
    ASSERT_TRUE(
        LauncherRun::wait_for([&] { return fs::exists(run.install() / "MODS/Ashlands Grass/mod.txt"); }, 30s))
        << run.log();
    EXPECT_TRUE(requested(run, "/mods/Ashlands_Grass.zip range=bytes=" + std::to_string(kept) + "-"));
    std::this_thread::sleep_for(800ms);
    run.screenshot("install-continued");

    run.click(INSTALLED_X, SUB_TAB_Y);
    std::this_thread::sleep_for(600ms);
    run.hover(NAME_X, NAME_Y); // the tooltip names it whole
    std::this_thread::sleep_for(800ms);
    run.screenshot("mods-long-name");
    run.kill();
}

} // namespace

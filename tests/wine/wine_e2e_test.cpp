// The Windows build of the launcher under wine64, in the same scenario as on Linux: status, patch
// update, Play through `cmd /c patch.cmd` starting a stand-in tes3mp.exe, a link opened by the
// shell, settings written to Documents, the signed self-update swap with ".bak" (a tampered
// executable is refused), a second start in the folder of a running launcher, and a game file held
// by another program during the update.
//
// VELMORA_WINE_LAUNCHER names the x86_64 "Velmora Launcher.exe", VELMORA_WINE_STANDINS the folder
// with the stand-in tes3mp.exe, velmora-standin-launcher.exe and velmora-file-holder.exe
// (scripts/build-windows x86_64). The
// launcher is a release build, as players get it: it trusts only the tests' deployment key, whose
// secret key file VELMORA_WINE_DEPLOY_KEY names, and only the host "localhost"
// (scripts/test-deployment). VELMORA_WINE_LOCPATH names a folder with the ru_RU.UTF-8 locale
// (scripts/test-wine makes it), under which Wine is a Russian Windows: ANSI code page 1251, OEM
// code page 866.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "support/minisign.hpp"
#include "utils/text.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace velmora::e2e;
using velmora::test::read_text;

namespace {

// Compares two files without printing executables into the test output.
bool same_content(const fs::path& a, const fs::path& b) {
    return fs::exists(a) && fs::exists(b) && read_text(a) == read_text(b);
}

// Main page and settings page coordinates, the same window as on Linux.
constexpr int FAQ_X = 652, FAQ_Y = 438;

class WineE2E : public ::testing::Test {
protected:
    void SetUp() override {
        exe_ = env_or_empty("VELMORA_WINE_LAUNCHER");
        standins_ = env_or_empty("VELMORA_WINE_STANDINS");
        deploy_key_ = env_or_empty("VELMORA_WINE_DEPLOY_KEY");
        if (exe_.empty() || standins_.empty() || deploy_key_.empty())
            GTEST_SKIP()
                << "VELMORA_WINE_LAUNCHER, VELMORA_WINE_STANDINS and VELMORA_WINE_DEPLOY_KEY are not set";
        ASSERT_TRUE(fs::exists(exe_)) << exe_;
        ASSERT_TRUE(fs::exists(deploy_key_)) << deploy_key_;
    }

    // Options of a run whose client is the stand-in that records its command line; the devserver
    // signs what it serves with the deployment's key unless `signed_files` is false.
    Options wine_options(bool signed_files = true) const {
        Options o;
        o.windows_exe = exe_;
        o.devserver_args = {"--host", "localhost"};
        if (signed_files) o.devserver_args.insert(o.devserver_args.end(), {"--sign-key", deploy_key_});
        o.prepare = [dir = standins_](const fs::path& install, const fs::path&) {
            fs::copy_file(fs::path(dir) / "tes3mp.exe", install / "tes3mp/tes3mp.exe",
                          fs::copy_options::overwrite_existing);
        };
        return o;
    }

    // The environment of a Russian Windows: Wine takes its code pages from the Unix locale.
    static std::vector<std::pair<std::string, std::string>> russian_windows() {
        const std::string locales = env_or_empty("VELMORA_WINE_LOCPATH");
        EXPECT_TRUE(fs::is_directory(fs::path(locales) / "ru_RU.UTF-8"))
            << "VELMORA_WINE_LOCPATH must name a folder with the ru_RU.UTF-8 locale (scripts/test-wine)";
        return {{"LOCPATH", locales}, {"LC_ALL", "ru_RU.UTF-8"}};
    }

    // Starts the launcher and waits until the pending patch is installed.
    static void start_and_update(LauncherRun& run) {
        run.start();
        ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
        ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 90s)) << run.log();
        std::this_thread::sleep_for(1s);
    }

    // A run whose install holds velmora-file-holder.exe, to hold a file of the pending patch.
    Options holder_options() const {
        Options o = wine_options();
        o.prepare = [dir = standins_, prepare = o.prepare](const fs::path& install,
                                                           const fs::path& scenario) {
            prepare(install, scenario);
            fs::copy_file(fs::path(dir) / "velmora-file-holder.exe", install / "velmora-file-holder.exe");
        };
        return o;
    }
    // Starts the holder on the pending patch's text file (which the patch replaces), taken at once and
    // kept for `seconds` once `start` appears (at once without it). Returns its process id once held.
    static int hold_patch_file(LauncherRun& run, int seconds, const fs::path& start = {}) {
        const auto held = run.install() / "tes3mp/Velmora/demo-1.txt";
        std::vector<std::string> args = {run.wine_path(held), std::to_string(seconds)};
        if (!start.empty()) args.push_back(run.wine_path(start));
        const int pid = run.start_program(run.install() / "velmora-file-holder.exe", args);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(LauncherRun::wait_for([&] { return fs::exists(held); }, 60s))
            << "the holder did not start";
        return pid;
    }
    // Requests that asked for the pending patch's body from its first byte.
    static int patch_bodies_asked(LauncherRun& run) {
        const auto requests = run.server()->requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const std::string& r) {
            return r.starts_with("HTTPS GET /patches/demo-1.zip range=bytes=0-");
        }));
    }

    std::string exe_, standins_, deploy_key_;
};

// On a Russian Windows, whose cmd reads patch.cmd in code page 866: a Cyrillic plugin name from the
// server reaches the client as it was sent.
TEST_F(WineE2E, UpdatesThenPlayRunsPatchCmdWhichStartsTheClient) {
    Options options = wine_options();
    options.env = russian_windows();
    options.prepare = [prepare_client = options.prepare](const fs::path& install, const fs::path& scenario) {
        prepare_client(install, scenario);
        auto meta = read_text(scenario / "meta.json");
        auto pos = meta.find("\"Bloodmoon.esm\"]");
        ASSERT_NE(pos, std::string::npos);
        velmora::test::write_text(scenario / "meta.json", meta.insert(pos + 15, ", \"Велмора.esp\""));
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    velmora::test::write_text(run.install() / "launcher.cfg", "[General]\r\nsound volume=80\r\n");
    ASSERT_NO_FATAL_FAILURE(start_and_update(run));
    EXPECT_EQ(read_text(run.install() / "tes3mp/resources/updateId"),
              "\npatches/base.zip\n\npatches/demo-1.zip\n");
    EXPECT_EQ(read_text(run.install() / "tes3mp/Velmora/demo-1.txt"), "demo patch 1\n");
    // The known folder: Documents of the prefix, which Wine links to HOME.
    EXPECT_TRUE(contains(run.log(), "\\Documents\\My Games\\OpenMW")) << run.log();
    EXPECT_TRUE(contains(run.log(), "Running on: ")) << run.log();
    run.screenshot("wine-main-ready");

    run.click(PLAY_X, PLAY_Y);
    EXPECT_EQ(run.wait_exit(30s), 0) << run.log();
    auto patch = read_text(run.install() / "patch.cmd");
    EXPECT_TRUE(patch.starts_with("@echo off\ncd tes3mp\ntes3mp.exe --data=DataFiles --data=Velmora "
                                  "--data=TamrielRebuilt "))
        << patch;
    EXPECT_TRUE(contains(patch, "--connect=127.0.0.1:25565\n")) << patch;
    EXPECT_TRUE(contains(patch, " --content=\"\x82\xa5\xab\xac\xae\xe0\xa0.esp\" ")) << "code page 866";

    // cmd ran patch.cmd, which started the client in tes3mp\ with the same arguments.
    const auto record = run.install() / "tes3mp/commandline.txt";
    ASSERT_TRUE(LauncherRun::wait_for([&] { return fs::exists(record) && !read_text(record).empty(); }, 30s));
    auto recorded = read_text(record);
    std::cout << "stand-in client received: " << recorded;
    auto line_end = recorded.find('\n');
    ASSERT_NE(line_end, std::string::npos);
    auto command_line = recorded.substr(0, line_end);
    auto cwd = recorded.substr(line_end + 1);
    auto args_in_patch = velmora::utils::text::cp866_to_utf8(patch.substr(patch.find("--data=DataFiles")));
    args_in_patch = args_in_patch.substr(0, args_in_patch.find('\n'));
    EXPECT_TRUE(contains(command_line, "tes3mp.exe")) << command_line;
    EXPECT_TRUE(contains(command_line, args_in_patch)) << command_line;
    EXPECT_TRUE(contains(command_line, " --content=\"Велмора.esp\" ")) << command_line;
    EXPECT_EQ(cwd, run.wine_path(run.install() / "tes3mp") + "\n");

    auto cfg = read_text(run.install() / "launcher.cfg");
    EXPECT_TRUE(contains(cfg, "sound enabled=true\r\n")) << cfg;
    EXPECT_TRUE(contains(cfg, "sound volume=80\r\n")) << cfg;
}

TEST_F(WineE2E, TheShellOpensLinksAndSettingsReachDocuments) {
    LauncherRun run(wine_options());
    ASSERT_TRUE(run.ready()) << run.error();
    ASSERT_NO_FATAL_FAILURE(start_and_update(run));
    // ShellExecute hands the address to Wine's browser bridge, which calls the host's xdg-open.
    run.click(FAQ_X, FAQ_Y);
    EXPECT_TRUE(LauncherRun::wait_for([&] { return contains(run.recorded("xdg-open"), "/faq/"); }, 20s))
        << run.recorded("xdg-open");

    run.click(SETTINGS_X, SETTINGS_Y);
    std::this_thread::sleep_for(1s);
    run.click(17, 81); // "Всегда бежать"
    run.click(118, TAB_Y);
    std::this_thread::sleep_for(500ms);
    run.screenshot("wine-settings-interface");
    run.click(APPLY_X, APPLY_Y);
    const auto user_cfg = run.home() / "My Games/OpenMW/settings.cfg";
    ASSERT_TRUE(LauncherRun::wait_for([&] { return fs::exists(user_cfg); }, 10s)) << run.log();
    auto settings = read_text(user_cfg);
    EXPECT_TRUE(contains(settings, "always run=true\r\n")) << settings;
    run.kill();
}

// A self-update to 1.1.7 from the devserver, which signs what it serves with the deployment's key;
// `fault` (e.g. "tamper") changes the executables on their way (their signatures stay those of the
// real files).
Options self_update_to_1_1_7(const Options& base, const std::string& standins, const char* fault = nullptr) {
    Options options = base;
    if (fault)
        for (const char* name : {"/Velmora Launcher x64.exe", "/Velmora Launcher x32.exe"})
            options.devserver_args.insert(options.devserver_args.end(),
                                          {"--fault", std::string(fault) + ":" + name});
    auto prepare_client = options.prepare;
    options.prepare = [standins, prepare_client](const fs::path& install, const fs::path& scenario) {
        prepare_client(install, scenario);
        auto meta = read_text(scenario / "meta.json");
        auto pos = meta.find("\"1.1.6\"");
        ASSERT_NE(pos, std::string::npos);
        velmora::test::write_text(scenario / "meta.json", meta.replace(pos, 7, "\"1.1.7\""));
        for (const char* name : {"Velmora Launcher x64.exe", "Velmora Launcher x32.exe"})
            fs::copy_file(fs::path(standins) / "velmora-standin-launcher.exe", scenario / "files" / name);
    };
    return options;
}

TEST_F(WineE2E, SignedSelfUpdateSwapsTheExecutableKeepsBakAndStartsTheNewOne) {
    LauncherRun run(self_update_to_1_1_7(wine_options(), standins_));
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    EXPECT_EQ(run.wait_exit(90s), 0) << run.log();
    EXPECT_TRUE(LauncherRun::wait_for([&] { return fs::exists(run.install() / "restarted.txt"); }, 30s))
        << run.log();
    EXPECT_TRUE(same_content(run.install() / "Velmora Launcher.exe.bak", exe_));
    EXPECT_TRUE(same_content(run.install() / "Velmora Launcher.exe",
                             fs::path(standins_) / "velmora-standin-launcher.exe"));
    EXPECT_FALSE(fs::exists(run.install() / "Velmora Launcher.exe.new"));
    // The stand-in confirmed its start, so the old launcher kept it.
    EXPECT_FALSE(fs::exists(run.install() / "Velmora Launcher.exe.failed"));
    EXPECT_EQ(read_text(run.install() / "tes3mp/resources/updateId"), "\npatches/base.zip\n");
    auto requests = run.server()->requests();
    EXPECT_TRUE(
        std::any_of(requests.begin(), requests.end(), [](auto& r) { return contains(r, ".exe.minisig"); }));
    for (auto& r : requests)
        if (contains(r, "Launcher")) std::cout << "launcher download: " << r << "\n";
}

TEST_F(WineE2E, TamperedLauncherExecutableIsRefused) {
    LauncherRun run(self_update_to_1_1_7(wine_options(), standins_, "tamper"));
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] { return contains(run.log(), "Error downloading launcher update: "); }, 60s))
        << run.log();
    EXPECT_TRUE(contains(run.log(), "signature does not match the file")) << run.log();
    std::this_thread::sleep_for(1s);
    run.screenshot("wine-tampered-launcher");
    EXPECT_TRUE(run.running());
    EXPECT_TRUE(same_content(run.install() / "Velmora Launcher.exe", exe_));
    EXPECT_FALSE(fs::exists(run.install() / "Velmora Launcher.exe.bak"));
    EXPECT_FALSE(fs::exists(run.install() / "Velmora Launcher.exe.new"));
    EXPECT_FALSE(fs::exists(run.install() / "restarted.txt"));
    run.kill();
}

// A new launcher that hangs without confirming: the old one ends it (TerminateProcess on the handle
// it kept), puts itself back under its name, records the version and starts the restored launcher,
// which continues the log the rollback wrote.
TEST_F(WineE2E, HungNewLauncherIsEndedAndRolledBack) {
    auto options = self_update_to_1_1_7(wine_options(), standins_);
    options.env.emplace_back("VELMORA_MARKER_HANG", "1");
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    EXPECT_EQ(run.wait_exit(120s), 0) << run.log();
    EXPECT_TRUE(fs::exists(run.install() / "restarted.txt")) << "the stand-in was started";
    EXPECT_TRUE(same_content(run.install() / "Velmora Launcher.exe", exe_));
    EXPECT_TRUE(same_content(run.install() / "Velmora Launcher.exe.failed",
                             fs::path(standins_) / "velmora-standin-launcher.exe"));
    EXPECT_TRUE(contains(read_text(run.install() / "launcher.cfg"), "failed launcher version=1.1.7\r\n"));
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] { return contains(run.log(), "Launcher 1.1.7 did not start after an earlier self-update"); },
        90s))
        << run.log();
    const auto log = run.log();
    std::size_t at = 0;
    for (const char* line :
         {"The new launcher 1.1.7 did not confirm its start within 30 s", "Ended the new launcher",
          "Restored the previous launcher", "Recorded launcher version 1.1.7 as failed",
          "Starting the restored launcher", "Running again after the failed self-update to launcher 1.1.7"}) {
        const auto found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
    std::this_thread::sleep_for(1s);
    run.screenshot("wine-rolled-back");
    // The restored launcher runs detached from the test's process: end it through Wine.
    run.kill();
}

// An older launcher, validly signed by the deployment for its own version, served when 1.1.7 is
// announced: never swapped in.
TEST_F(WineE2E, OlderSignedLauncherIsRefused) {
    auto options = self_update_to_1_1_7(wine_options(), standins_);
    auto prepare = options.prepare;
    const velmora::test::MinisignKey deploy{"", {}, deploy_key_};
    options.prepare = [&, prepare](const fs::path& install, const fs::path& scenario) {
        prepare(install, scenario);
        for (const char* name : {"Velmora Launcher x64.exe", "Velmora Launcher x32.exe"}) {
            const std::string comment =
                std::string("timestamp:1704067200\tfile:") + name + "\thashed\tversion:1.1.5";
            ASSERT_TRUE(velmora::test::minisign_sign(deploy, scenario / "files" / name, comment));
        }
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] { return contains(run.log(), "Error downloading launcher update: "); }, 60s))
        << run.log();
    EXPECT_TRUE(contains(run.log(), "signed as version \"1.1.5\", not \"1.1.7\"")) << run.log();
    EXPECT_TRUE(same_content(run.install() / "Velmora Launcher.exe", exe_));
    EXPECT_FALSE(fs::exists(run.install() / "Velmora Launcher.exe.bak"));
    EXPECT_FALSE(fs::exists(run.install() / "restarted.txt"));
    run.kill();
}

// The release build checks signatures whatever the environment says: an empty key or host list
// counts as not set, and a patch without a signature is never unpacked.
TEST_F(WineE2E, ReleaseBuildRefusesAnUnsignedPatchWhateverTheEnvironmentSays) {
    auto options = wine_options(/*signed_files=*/false);
    options.env.emplace_back("VELMORA_UPDATE_PUBLIC_KEY", "");
    options.env.emplace_back("VELMORA_TRUSTED_DOWNLOAD_HOSTS", " ");
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    const auto installed_before = read_text(run.install() / "tes3mp/resources/updateId");
    run.start();
    ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
    ASSERT_TRUE(LauncherRun::wait_for([&] { return contains(run.log(), "Error downloading patch: "); }, 60s))
        << run.log();
    EXPECT_TRUE(contains(run.log(), ".minisig (HTTP 404)")) << run.log();
    EXPECT_FALSE(contains(run.log(), "Development build")) << run.log();
    EXPECT_FALSE(contains(run.log(), "not signature-checked")) << run.log();
    EXPECT_EQ(read_text(run.install() / "tes3mp/resources/updateId"), installed_before);
    EXPECT_FALSE(fs::exists(run.install() / "tes3mp/Velmora/demo-1.txt"));
    std::this_thread::sleep_for(1s);
    run.screenshot("wine-unsigned-patch-refused");
    run.kill();
}

// At 150 % display scaling (Wine at 144 DPI, reporting Windows 10 so that GLFW makes the process
// per-monitor aware as on players' PCs): the window has its scaled size on the screen, a drag
// moves it exactly with the mouse, and controls take clicks at their scaled places, the Apply
// button in the far corner included.
TEST_F(WineE2E, At150PercentTheWindowIsScaledFollowsADragAndTakesClicks) {
    Options options = wine_options();
    options.wine_dpi = 144;
    options.wine_windows_version = "win10";
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    ASSERT_NO_FATAL_FAILURE(start_and_update(run));
    EXPECT_TRUE(contains(run.log(), "Windows 10")) << run.log();
    EXPECT_TRUE(contains(run.log(), "Display: 1332 x 819 pixels at 1.5 pixels per point")) << run.log();
    const auto before = run.geometry();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->width, 1332); // 888 x 546 points
    EXPECT_EQ(before->height, 819);
    const auto screen = velmora::e2e::display_geometry();
    EXPECT_GE(before->x, 0);
    EXPECT_GE(before->y, 0);
    EXPECT_LE(before->x + before->width, screen.width);
    EXPECT_LE(before->y + before->height, screen.height);
    run.screenshot("wine-main-150");

    // Grabbed on the stone left of the ring, (200, 330) points.
    constexpr int DX = -97, DY = 61;
    run.drag(300, 495, DX, DY, 12);
    const auto after = run.geometry();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x - before->x, DX);
    EXPECT_EQ(after->y - before->y, DY);

    auto scaled = [](int points) { return points * 3 / 2; };
    run.click(scaled(SETTINGS_X), scaled(SETTINGS_Y));
    std::this_thread::sleep_for(1s);
    run.click(scaled(17), scaled(81)); // "Всегда бежать"
    run.click(scaled(APPLY_X), scaled(APPLY_Y));
    const auto user_cfg = run.home() / "My Games/OpenMW/settings.cfg";
    ASSERT_TRUE(LauncherRun::wait_for([&] { return fs::exists(user_cfg); }, 10s)) << run.log();
    EXPECT_TRUE(contains(read_text(user_cfg), "always run=true\r\n")) << read_text(user_cfg);
    run.kill();
}

// The lock on launcher.lock holds the folder across processes: a second start ends at once without
// writing its log, and the running launcher hears its front request.
TEST_F(WineE2E, ASecondStartEndsAndBringsTheRunningLauncherForward) {
    LauncherRun run(wine_options());
    ASSERT_TRUE(run.ready()) << run.error();
    start_and_update(run);
    const std::string log_before = run.log();
    EXPECT_EQ(run.start_another(60s), 0);
    EXPECT_TRUE(LauncherRun::wait_for(
        [&] {
            return contains(run.log(),
                            "A second start in this folder asked the running launcher to come forward");
        },
        20s))
        << run.log();
    EXPECT_TRUE(run.log().starts_with(log_before)) << run.log();
    EXPECT_TRUE(run.running());
    run.kill();
}

// An antivirus scanning a game file for a moment: unpacking reaches the file while it is held, waits,
// and completes once it is let go 3 s later.
TEST_F(WineE2E, AGameFileHeldForAMomentIsWaitedForAndTheUpdateCompletes) {
    LauncherRun run(holder_options());
    ASSERT_TRUE(run.ready()) << run.error();
    const auto go = run.install() / "let-go-in-3-s";
    const int holder = hold_patch_file(run, 3, go);
    run.start();
    ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
    // The entry before the held one is whole: unpacking has reached the held file.
    const auto before = run.install() / "tes3mp/Velmora/demo-1.bin";
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] { return fs::exists(before) && fs::file_size(before) == 3000000 && !run.update_finished(); },
        90s))
        << run.log();
    velmora::test::write_text(go, "");
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();
    EXPECT_FALSE(run.program_running(holder));
    EXPECT_EQ(read_text(run.install() / "tes3mp/Velmora/demo-1.txt"), "demo patch 1\n");
    EXPECT_FALSE(contains(run.log(), "Error extracting archive")) << run.log();
    EXPECT_EQ(patch_bodies_asked(run), 1);
    run.kill();
}

// The game keeps the file: after about 5 s the player reads which file is held and what to do, the
// archive stays, and the next start unpacks it without downloading it again.
TEST_F(WineE2E, AGameFileThatStaysHeldIsNamedAndTheArchiveKeptForTheNextStart) {
    LauncherRun run(holder_options());
    ASSERT_TRUE(run.ready()) << run.error();
    const int holder = hold_patch_file(run, 60);
    run.start();
    ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
    ASSERT_TRUE(LauncherRun::wait_for([&] { return contains(run.log(), "Error extracting archive: "); }, 90s))
        << run.log();
    EXPECT_TRUE(contains(run.log(), "demo-1.txt")) << run.log();
    std::this_thread::sleep_for(1s);
    run.screenshot("wine-held-game-file");
    EXPECT_TRUE(run.program_running(holder)) << "the file was let go too early to show anything";
    EXPECT_TRUE(fs::exists(run.install() / "tes3mp/update/patch.zip"));
    EXPECT_FALSE(contains(read_text(run.install() / "tes3mp/resources/updateId"), "demo-1")) << "recorded";

    // The game is closed; the player starts the launcher again.
    run.end_program(holder);
    run.restart();
    ASSERT_TRUE(run.wait_for_window(60s)) << run.log();
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 90s)) << run.log();
    EXPECT_EQ(read_text(run.install() / "tes3mp/Velmora/demo-1.txt"), "demo patch 1\n");
    EXPECT_EQ(patch_bodies_asked(run), 1) << "downloaded twice";
    run.kill();
}

} // namespace

// The launcher killed mid-update, a full disk and misbehaving servers: afterwards the client folder
// is exactly what a clean update leaves, and nothing corrupt is ever unpacked or recorded.
#include <cstdlib>
#include <random>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include "e2e_support.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using velmora::e2e::contains;
using velmora::e2e::LauncherRun;
using velmora::e2e::Options;
using velmora::e2e::tree_digest;

namespace {

std::string update_id(const LauncherRun& run) {
    return velmora::test::read_text(run.install() / "tes3mp/resources/updateId");
}

bool updated(const LauncherRun& run) {
    return contains(update_id(run), "patches/demo-2.zip") &&
           !fs::exists(run.install() / "tes3mp/update/patch.zip");
}

// A second pending patch of many small files, so that unpacking takes a while.
void add_second_patch(const fs::path&, const fs::path& scenario) {
    auto dir = scenario / "files/patches/demo-2.zip/Velmora/many";
    fs::create_directories(dir);
    std::mt19937 gen(7);
    for (int i = 0; i < 1500; ++i) {
        std::string content(2048, '\0');
        for (auto& c : content) c = static_cast<char>('a' + gen() % 26);
        velmora::test::write_text(dir / ("file-" + std::to_string(i) + ".txt"), content);
    }
    auto meta = velmora::test::read_text(scenario / "meta.json");
    for (std::string::size_type pos = 0;
         (pos = meta.find("\"{HTTPS}/patches/demo-1.zip\"", pos)) != std::string::npos;) {
        const std::string add = "\"{HTTPS}/patches/demo-1.zip\", \"{HTTPS}/patches/demo-2.zip\"";
        meta.replace(pos, std::string("\"{HTTPS}/patches/demo-1.zip\"").size(), add);
        pos += add.size();
    }
    velmora::test::write_text(scenario / "meta.json", meta);
}

std::string clean_update_digest() {
    static const std::string digest = [] {
        LauncherRun run(Options{.prepare = add_second_patch});
        if (!run.ready()) return std::string("not ready");
        run.start();
        if (!LauncherRun::wait_for([&] { return updated(run); }, 90s)) return std::string("no update");
        run.kill();
        return tree_digest(run.install() / "tes3mp");
    }();
    return digest;
}

unsigned seed() {
    const char* env = std::getenv("VELMORA_FAULT_SEED");
    return env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20261216u;
}

// The faults the devserver applied, by the part of their line after "hit at ": path and range.
std::vector<std::string> hits(LauncherRun& run, const std::string& kind) {
    std::vector<std::string> where;
    const std::string prefix = "fault " + kind + " hit at ";
    for (const auto& line : run.server()->fault_hits())
        if (line.starts_with(prefix)) where.push_back(line.substr(prefix.size()));
    return where;
}

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

// "Повторить" on the main page's error panel, in window pixels.
constexpr int RETRY_X = 400, RETRY_Y = 380;

TEST(FaultsE2E, KilledDuringDownloadAndUnpackingStillEndsAsACleanUpdate) {
    const auto reference = clean_update_digest();
    ASSERT_EQ(reference.size(), 16u) << reference;
    std::mt19937 gen(seed());
    std::cout << "seed " << seed() << "\n";

    Options options{.prepare = add_second_patch};
    options.devserver_args = {"--fault", "stall:/patches/demo-1.zip:1:1", "--stall-seconds", "20"};
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();

    // 1: killed while the first patch's body stalls half way.
    run.start();
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] {
            auto r = run.server()->requests();
            return std::any_of(r.begin(), r.end(),
                               [](auto& l) { return contains(l, "demo-1.zip range=bytes="); });
        },
        30s));
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + gen() % 700));
    run.kill();
    ASSERT_TRUE(run.server()->fault("none"));
    // The stall met the body's ranged request, once; the length request before it went through.
    const auto stalled = hits(run, "stall");
    ASSERT_EQ(stalled.size(), 1u) << testing::PrintToString(stalled);
    EXPECT_TRUE(stalled[0].starts_with("/patches/demo-1.zip range=bytes=0-")) << stalled[0];

    // 2..4: killed at random moments while the second patch downloads and unpacks.
    for (int round = 0; round < 3 && !updated(run); ++round) {
        run.start();
        ASSERT_TRUE(LauncherRun::wait_for(
            [&] {
                auto r = run.server()->requests();
                return std::count_if(r.begin(), r.end(), [](auto& l) { return contains(l, "demo-2.zip"); }) >
                       round * 2;
            },
            60s));
        std::this_thread::sleep_for(std::chrono::milliseconds(gen() % 600));
        run.kill();
    }

    run.start();
    ASSERT_TRUE(LauncherRun::wait_for([&] { return updated(run); }, 90s)) << run.log();
    run.kill();
    EXPECT_EQ(tree_digest(run.install() / "tes3mp"), reference);
    EXPECT_EQ(count(update_id(run), "patches/demo-1.zip"), 1u) << update_id(run);
    EXPECT_EQ(count(update_id(run), "patches/demo-2.zip"), 1u) << update_id(run);
}

// A tmpfs mounted over the client folder, nearly filled; removed by the destructor.
struct SmallDisk {
    fs::path mount_point;
    bool mounted = false;
    // Leaves `free_bytes` free once the client folder is copied in (and the launcher's resource copy,
    // made at its first start, is accounted for).
    void mount_over(const fs::path& client, std::size_t free_bytes) {
        auto orig = client.parent_path() / "tes3mp.orig";
        fs::rename(client, orig);
        fs::create_directories(client);
        mounted = ::mount("tmpfs", client.c_str(), "tmpfs", 0, "size=32m") == 0;
        if (!mounted) return;
        mount_point = client;
        fs::copy(orig, client, fs::copy_options::recursive);
        // The resource copy the launcher makes at start: the same resources plus two fonts.
        std::size_t resource_copy = 700u << 10; // the two fonts and block rounding
        for (const auto& e : fs::recursive_directory_iterator(client / "resources"))
            if (e.is_regular_file()) resource_copy += ((e.file_size() + 4095) / 4096) * 4096;
        auto space = fs::space(client);
        velmora::test::write_text(client / "filler.bin",
                                  std::string(space.available - free_bytes - resource_copy, 'f'));
    }
    ~SmallDisk() {
        if (mounted) ::umount2(mount_point.c_str(), MNT_DETACH);
    }
};

TEST(FaultsE2E, FullDiskDuringDownloadShowsTheTextAndRetryFinishesOnceThereIsRoom) {
    SmallDisk disk;
    Options options;
    options.prepare = [&](const fs::path& install, const fs::path&) {
        // About 1 MiB stays free: the 3 MB patch cannot be downloaded.
        disk.mount_over(install / "tes3mp", 1u << 20);
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    run.start();
    ASSERT_TRUE(LauncherRun::wait_for([&] { return contains(run.log(), "Error downloading patch: "); }, 60s))
        << run.log();
    std::this_thread::sleep_for(1s);
    run.screenshot("fault-disk-full");
    EXPECT_TRUE(run.running());
    EXPECT_FALSE(contains(update_id(run), "demo-1"));

    // Room made while the error shows: "Повторить" finishes the update in the same run.
    fs::remove(run.install() / "tes3mp/filler.bin");
    run.click(RETRY_X, RETRY_Y);
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();
    EXPECT_TRUE(contains(run.log(), "Update retried by the player"));
    EXPECT_EQ(velmora::test::read_text(run.install() / "tes3mp/Velmora/demo-1.txt"), "demo patch 1\n");
    run.kill();
}

TEST(FaultsE2E, FullDiskDuringUnpackingShowsTheTextAndTheNextStartFinishes) {
    SmallDisk disk;
    Options options;
    options.prepare = [&](const fs::path& install, const fs::path& scenario) {
        // A patch that is small to download and large once unpacked.
        velmora::test::write_text(scenario / "files/patches/demo-1.zip/Velmora/zeros.bin",
                                  std::string(6 << 20, '\0'));
        disk.mount_over(install / "tes3mp", 5u << 20);
    };
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    run.start();
    // The archive's directory tells what it unpacks to: the shortage is found before anything is written.
    ASSERT_TRUE(
        LauncherRun::wait_for([&] { return contains(run.log(), "Not enough disk space to unpack "); }, 60s))
        << run.log();
    EXPECT_FALSE(fs::exists(run.install() / "tes3mp/Velmora/zeros.bin"));
    EXPECT_FALSE(contains(update_id(run), "demo-1"));
    EXPECT_FALSE(fs::exists(run.install() / "tes3mp/update/patch.zip")); // a failed archive is not kept
    run.kill();

    fs::remove(run.install() / "tes3mp/filler.bin");
    run.start();
    ASSERT_TRUE(LauncherRun::wait_for([&] { return contains(update_id(run), "patches/demo-1.zip"); }, 60s))
        << run.log();
    EXPECT_EQ(fs::file_size(run.install() / "tes3mp/Velmora/zeros.bin"), 6u << 20);
    run.kill();
}

struct RetriedFault {
    const char* name;
    const char* fault;
    const char* logged; // the launcher's log line once the fault struck
    const char* hit;    // where the devserver says the fault struck
};

class RetryE2E : public testing::TestWithParam<RetriedFault> {};

// Each kind of update failure offers "Повторить"; once the fault is gone, it finishes the update in the
// same run (the log's first record is written once).
TEST_P(RetryE2E, RetryFinishesTheUpdateOnceTheFaultIsGone) {
    Options options;
    options.devserver_args = {"--fault", GetParam().fault};
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for([&] { return contains(run.log(), GetParam().logged); }, 60s))
        << run.log();
    std::this_thread::sleep_for(1500ms);
    run.screenshot(std::string("error-") + GetParam().name);
    const auto met = run.server()->fault_hits();
    ASSERT_FALSE(met.empty());
    EXPECT_TRUE(contains(met.front(), GetParam().hit)) << testing::PrintToString(met);
    EXPECT_FALSE(run.update_finished());

    ASSERT_TRUE(run.server()->fault("none"));
    run.click(RETRY_X, RETRY_Y);
    ASSERT_TRUE(LauncherRun::wait_for([&] { return run.update_finished(); }, 60s)) << run.log();
    EXPECT_TRUE(contains(run.log(), "Update retried by the player"));
    EXPECT_EQ(count(run.log(), "Этот лог не содержит логи игры!"), 1u) << "no restart";
    EXPECT_TRUE(run.running());
    run.kill();
}

INSTANTIATE_TEST_SUITE_P(Faults, RetryE2E,
                         testing::Values(RetriedFault{"network", "drop:/meta",
                                                      "Unable get server meta information: ", "hit at /meta"},
                                         RetriedFault{
                                             "download", "404:/patches/demo-1.zip",
                                             "Error downloading patch: ", "hit at /patches/demo-1.zip"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ServerFault {
    const char* name;
    const char* fault;
    // The requests to the patch the fault must have met: the length request (range=-), the body's
    // ranged request (range=bytes=...); no other request may have met it.
    std::vector<std::string> hit;
    bool recovers; // the launcher gets the true file all the same
};

class ServerFaultsE2E : public testing::TestWithParam<ServerFault> {};

TEST_P(ServerFaultsE2E, NoCorruptPatchIsUnpackedOrRecorded) {
    Options options;
    options.devserver_args = {"--fault", GetParam().fault, "--stall-seconds", "5"};
    LauncherRun run(options);
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    auto done = [&] {
        return contains(run.log(), "Error downloading patch: ") ||
               contains(update_id(run), "patches/demo-1.zip");
    };
    ASSERT_TRUE(LauncherRun::wait_for(done, 90s)) << run.log();
    std::this_thread::sleep_for(500ms);
    const std::string kind(GetParam().fault, std::string_view(GetParam().fault).find(':'));
    const auto met = hits(run, kind);
    for (const auto& expected : GetParam().hit)
        EXPECT_TRUE(std::any_of(met.begin(), met.end(),
                                [&](auto& h) { return h.starts_with("/patches/demo-1.zip " + expected); }))
            << expected << " in " << testing::PrintToString(met);
    for (const auto& h : met)
        EXPECT_TRUE(std::any_of(GetParam().hit.begin(), GetParam().hit.end(), [&](auto& e) {
            return h.starts_with("/patches/demo-1.zip " + e);
        })) << h;
    ASSERT_EQ(contains(update_id(run), "patches/demo-1.zip"), GetParam().recovers) << run.log();
    if (GetParam().recovers) {
        // Recovered (a whole body instead of a range): then the file must be the true one.
        EXPECT_EQ(fs::file_size(run.install() / "tes3mp/Velmora/demo-1.bin"), 3000000u);
    } else {
        EXPECT_FALSE(fs::exists(run.install() / "tes3mp/Velmora/demo-1.txt"));
        run.screenshot(std::string("fault-") + GetParam().name);
    }
    run.kill();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFaultsE2E,
    testing::Values(
        ServerFault{"drop", "drop:/patches/demo-1.zip", {"range=-", "range=bytes=0-"}, false},
        ServerFault{"not_found", "404:/patches/demo-1.zip", {"range=-"}, false},
        ServerFault{"server_error", "500:/patches/demo-1.zip", {"range=-"}, false},
        ServerFault{"ignore_range", "ignore-range:/patches/demo-1.zip", {"range=-", "range=bytes=0-"}, true},
        ServerFault{"ranged_500", "500:/patches/demo-1.zip:1:1", {"range=bytes=0-"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// The client check in the real window: a damaged and a missing file repaired from the settings
// page with ranged requests, the repair offered by the start error panel, an install into an empty
// folder, and a forged manifest and a forged archive entry refused.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "e2e_support.hpp"
#include "support/minisign.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace velmora::e2e;
using velmora::test::read_text;
using velmora::test::write_text;

namespace {

constexpr int DEBUG_TAB_X = 527;
constexpr const char* ARCHIVE_ROUTE = "/client/tes3mp-client.zip";
constexpr const char* DAMAGED = "tes3mp/defaults.bin";
constexpr const char* MISSING = "tes3mp/Velmora/Music/Explore/explore 2.mp3";

// A deployment that publishes its client: the demo client as the scenario's full client, the
// devserver signing with a fresh key the launcher trusts.
struct Deployment {
    velmora::test::TempDir keys;
    velmora::test::MinisignKey key = velmora::test::make_minisign_key(keys.path(), "deploy");

    Options options(std::function<void(const fs::path&, const fs::path&)> change = {}) {
        Options o;
        o.devserver_args = {"--sign-key", key.secret_file.string()};
        o.env = {{"VELMORA_UPDATE_PUBLIC_KEY", key.public_line}};
        o.prepare = [change](const fs::path& install, const fs::path& scenario) {
            // The published client includes every patch the devserver signs (all at one time), as a
            // deployment remakes it after each patch: the player's patched client is not newer.
            write_text(install / "tes3mp/resources/updateTime", "1704067200\n");
            fs::create_directories(scenario / "client");
            fs::copy(install / "tes3mp", scenario / "client/tes3mp", fs::copy_options::recursive);
            // The player's launcher accepted this manifest before (its signature time is recorded):
            // a check writes nothing, not even that record.
            write_text(install / "tes3mp/resources/manifestTime", "1704067200\n");
            if (change) change(install, scenario);
        };
        return o;
    }
};

bool update_done(const LauncherRun& run) {
    return contains(read_text(run.install() / "tes3mp/resources/updateId"), "demo-1");
}

void open_check_panel(LauncherRun& run) {
    ASSERT_TRUE(run.open_settings_after_update()) << run.log();
    run.click(DEBUG_TAB_X, TAB_Y);
    std::this_thread::sleep_for(600ms);
}

constexpr int CHECK_X = 80, CHECK_Y = 249, REPAIR_X = 50, REPAIR_Y = 319;
// The main page's offer button, under the error panel's "Повторить".
constexpr int OFFER_X = 400, OFFER_Y = 416;

std::uint64_t le(const std::string& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= std::uint64_t(static_cast<unsigned char>(b.at(at + i))) << (8 * i);
    return v;
}

// What a ranged repair needs of the archive at most: its size, its directory with the end record,
// and for each entry the bytes from its local header to the end of its data.
struct ArchiveFacts {
    std::uint64_t size = 0;
    std::uint64_t directory = 0;
    std::map<std::string, std::uint64_t> entry_span;
};

ArchiveFacts archive_facts(const fs::path& archive) {
    const std::string b = read_text(archive);
    ArchiveFacts facts{b.size(), 0, {}};
    const std::size_t end = b.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) return facts;
    const std::uint64_t cd_size = le(b, end + 12, 4), cd_at = le(b, end + 16, 4);
    facts.directory = cd_size + (b.size() - end);
    for (std::size_t at = cd_at; at < cd_at + cd_size;) {
        const std::uint64_t comp = le(b, at + 20, 4), name_len = le(b, at + 28, 2), extra = le(b, at + 30, 2),
                            comment = le(b, at + 32, 2), local = le(b, at + 42, 4);
        const std::string name = b.substr(at + 46, name_len);
        const std::uint64_t local_extra = le(b, local + 28, 2);
        // A data descriptor may follow the data (16 bytes with its signature).
        facts.entry_span[name] = 30 + le(b, local + 26, 2) + local_extra + comp + 16;
        at += 46 + name_len + extra + comment;
    }
    return facts;
}

// The archive body bytes the devserver really sent, over every answer for it.
std::uint64_t archive_bytes_sent(velmora::test::DevServer& server) {
    std::uint64_t sent = 0;
    const std::regex line(std::string(" SENT ") + ARCHIVE_ROUTE + " bytes=([0-9]+)$");
    for (const auto& answer : server.answers()) {
        std::smatch m;
        if (std::regex_search(answer, m, line)) sent += std::stoull(m[1]);
    }
    return sent;
}

// One file damaged (same size, other bytes) and one gone; both are outside the start-up check's
// list, so the launcher starts and updates as usual.
void flip_a_byte(const fs::path& file, std::size_t from_end) {
    auto text = read_text(file);
    text[text.size() - from_end] ^= 0x20;
    write_text(file, text);
}

void break_two_files(const fs::path& install) {
    flip_a_byte(install / DAMAGED, 100);
    fs::remove(install / MISSING);
}

// Verify on the settings page finds both; the repair fetches the directory and the two entries
// only, and puts back the deployment's exact bytes.
TEST(ClientRepairE2E, DamagedAndMissingFilesRepairedFromTheSettingsPage) {
    Deployment deployment;
    ASSERT_FALSE(deployment.key.public_line.empty());
    LauncherRun run(
        deployment.options([](const fs::path& install, const fs::path&) { break_two_files(install); }));
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_NO_FATAL_FAILURE(open_check_panel(run));
    run.click(CHECK_X, CHECK_Y);
    ASSERT_TRUE(LauncherRun::wait_for(
        [&] { return contains(run.log(), "Client checked: 1 missing, 1 damaged"); }, 60s))
        << run.log();
    std::this_thread::sleep_for(600ms);
    run.screenshot("verify-result");
    run.click(REPAIR_X, REPAIR_Y);
    ASSERT_TRUE(
        LauncherRun::wait_for([&] { return contains(run.log(), "Client files put in place: 2"); }, 60s))
        << run.log();
    std::this_thread::sleep_for(600ms);
    run.screenshot("verify-repaired");
    const fs::path client = run.scenario() / "client";
    for (const char* path : {DAMAGED, MISSING})
        EXPECT_EQ(read_text(run.install() / path), read_text(client / path)) << path;

    const ArchiveFacts facts = archive_facts(run.scenario() / ".built/tes3mp-client.zip");
    ASSERT_TRUE(facts.entry_span.contains(DAMAGED) && facts.entry_span.contains(MISSING));
    // The end of the archive is read in one piece long enough for any end record.
    const std::uint64_t tail = std::max<std::uint64_t>(facts.directory, 22 + 65535 + 20 + 56);
    // Two entries less than 64 KiB apart are fetched in one request, the gap with them.
    const std::uint64_t merge_gap = 64 << 10;
    const std::uint64_t allowed =
        tail + facts.entry_span.at(DAMAGED) + facts.entry_span.at(MISSING) + merge_gap;
    const std::uint64_t sent = archive_bytes_sent(*run.server());
    std::cout << "archive " << facts.size << " bytes, directory " << facts.directory << ", sent " << sent
              << " (allowed " << allowed << ")\n";
    EXPECT_LE(sent, allowed) << [&] {
        std::string lines;
        for (const auto& r : run.server()->requests())
            if (contains(r, ARCHIVE_ROUTE)) lines += r + "\n";
        for (const auto& [name, span] : facts.entry_span) lines += name + " " + std::to_string(span) + "\n";
        return lines;
    }();
    EXPECT_LT(sent, facts.size / 4);
    run.kill();
}

// The offer needs the manifest: the launcher has asked for it once the offer can be drawn.
bool manifest_asked(LauncherRun& run) {
    auto requests = run.server()->requests();
    return std::any_of(requests.begin(), requests.end(),
                       [](auto& r) { return contains(r, "GET /client/manifest.json.minisig"); });
}

// A required file gone: the start check fails, the panel offers the repair beside the error, and
// after the repair the update goes on to the end.
TEST(ClientRepairE2E, StartErrorPanelOffersTheRepair) {
    Deployment deployment;
    ASSERT_FALSE(deployment.key.public_line.empty());
    LauncherRun run(deployment.options(
        [](const fs::path& install, const fs::path&) { fs::remove(install / "tes3mp/openmw.cfg"); }));
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for([&] { return manifest_asked(run); }, 30s)) << run.log();
    std::this_thread::sleep_for(1s);
    run.screenshot("repair-offer");
    EXPECT_FALSE(update_done(run));
    run.click(OFFER_X, OFFER_Y);
    ASSERT_TRUE(LauncherRun::wait_for([&] { return update_done(run); }, 60s)) << run.log();
    EXPECT_TRUE(contains(run.log(), "Client files put in place: 1")) << run.log();
    EXPECT_TRUE(fs::exists(run.install() / "tes3mp/openmw.cfg"));
    std::this_thread::sleep_for(1s);
    run.screenshot("repair-offer-done");
    run.kill();
}

// A launcher alone in its folder installs the whole client and goes on as after an update.
TEST(ClientRepairE2E, InstallsTheClientIntoAnEmptyFolder) {
    Deployment deployment;
    ASSERT_FALSE(deployment.key.public_line.empty());
    LauncherRun run(deployment.options(
        [](const fs::path& install, const fs::path&) { fs::remove_all(install / "tes3mp"); }));
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_TRUE(LauncherRun::wait_for([&] { return manifest_asked(run); }, 30s)) << run.log();
    std::this_thread::sleep_for(1500ms);
    run.screenshot("install-from-nothing");
    run.click(OFFER_X, OFFER_Y);
    ASSERT_TRUE(LauncherRun::wait_for([&] { return update_done(run); }, 90s)) << run.log();
    const fs::path client = run.scenario() / "client";
    for (const char* path : {"tes3mp/tes3mp.exe", DAMAGED, MISSING})
        EXPECT_EQ(read_text(run.install() / path), read_text(client / path)) << path;
    EXPECT_EQ(read_text(run.install() / "tes3mp/Velmora/demo-1.txt"), "demo patch 1\n");
    std::this_thread::sleep_for(1s);
    run.screenshot("install-from-nothing-done");
    run.kill();
}

struct Forgery {
    const char* name;
    // Puts the forged file under the scenario's files/client/, which the devserver serves first.
    void (*forge)(const fs::path& scenario, const fs::path& keys);
    const char* refusal; // the log's record of the refusal
    bool repair_clicked; // the verify passed and the repair is what refuses
};

const Forgery FORGERIES[] = {
    {"manifest_signed_by_another_key",
     [](const fs::path& scenario, const fs::path& keys) {
         const fs::path manifest = scenario / "files/client/manifest.json";
         fs::create_directories(manifest.parent_path());
         write_text(manifest, R"({"format": 1, "archive": "client/tes3mp-client.zip", "files": [{"path": )"
                              R"("tes3mp/tes3mp.exe", "size": 4, "sha256": ")" +
                                  std::string(64, 'a') + "\"}]}\n");
         auto other = velmora::test::make_minisign_key(keys, "other");
         velmora::test::minisign_sign(other, manifest, "timestamp:1\tfile:manifest.json\thashed");
     },
     "Client check failed at the manifest", false},
    {"archive_entries_unlike_the_manifest",
     [](const fs::path& scenario, const fs::path&) {
         // An archive of the same files in which the two broken ones hold other bytes.
         const fs::path forged = scenario / "files/client/tes3mp-client.zip";
         fs::create_directories(forged);
         fs::copy(scenario / "client/tes3mp", forged / "tes3mp", fs::copy_options::recursive);
         flip_a_byte(forged / DAMAGED, 50);
         flip_a_byte(forged / MISSING, 50);
     },
     "Client check failed at the repair", true},
};

class ForgeryE2E : public testing::TestWithParam<Forgery> {};

// Nothing the deployment's key and hashes do not vouch for is written.
TEST_P(ForgeryE2E, IsRefusedAndNothingIsWritten) {
    Deployment deployment;
    ASSERT_FALSE(deployment.key.public_line.empty());
    const fs::path keys = deployment.keys.path();
    LauncherRun run(deployment.options([&](const fs::path& install, const fs::path& scenario) {
        break_two_files(install);
        GetParam().forge(scenario, keys);
    }));
    ASSERT_TRUE(run.ready()) << run.error();
    run.start();
    ASSERT_TRUE(run.wait_for_window(20s));
    ASSERT_NO_FATAL_FAILURE(open_check_panel(run));
    const std::string before = velmora::e2e::tree_digest(run.install() / "tes3mp");
    run.click(CHECK_X, CHECK_Y);
    if (GetParam().repair_clicked) {
        ASSERT_TRUE(LauncherRun::wait_for(
            [&] { return contains(run.log(), "Client checked: 1 missing, 1 damaged"); }, 60s))
            << run.log();
        std::this_thread::sleep_for(600ms);
        run.click(REPAIR_X, REPAIR_Y);
    }
    ASSERT_TRUE(LauncherRun::wait_for([&] { return contains(run.log(), GetParam().refusal); }, 60s))
        << run.log();
    std::this_thread::sleep_for(600ms);
    run.screenshot(std::string("forged-") + GetParam().name);
    EXPECT_EQ(velmora::e2e::tree_digest(run.install() / "tes3mp"), before);
    EXPECT_FALSE(contains(run.log(), "Client files put in place"));
    run.kill();
}

INSTANTIATE_TEST_SUITE_P(ClientRepairE2E, ForgeryE2E, testing::ValuesIn(FORGERIES),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

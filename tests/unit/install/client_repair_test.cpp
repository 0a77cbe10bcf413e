#include "install/client_repair.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "flows/client_repair_flow.hpp"
#include "install/client_manifest.hpp"
#include "install/client_verify.hpp"
#include "network/range_fetch.hpp"
#include "support/devserver.hpp"
#include "support/minisign.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

namespace install = velmora::install;
namespace test = velmora::test;
namespace fs = std::filesystem;
using velmora::CancelToken;
using velmora::ErrorKind;

namespace {

constexpr const char* ARCHIVE = "/client/tes3mp-client.zip";

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}

// A devserver holding a full client (client/tes3mp/ of its scenario) and signing what it serves with a
// key the launcher trusts; a player's folder with a copy of that client.
class ClientRepairTest : public ::testing::Test {
protected:
    test::TempDir scenario_;
    test::TempDir player_;
    test::TempDir keys_;
    test::MinisignKey key_;
    std::unique_ptr<test::ScopedEnv> key_env_;
    std::unique_ptr<test::DevServer> server_;
    CancelToken cancel_;

    void SetUp() override {
        unsetenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS");
        ASSERT_TRUE(velmora::appcore::log::open(player_.str("launcher.log")));
        const fs::path client = scenario_.path() / "client/tes3mp";
        test::write_text(client / "tes3mp.exe", "MZ" + random_bytes(40000, 1));
        test::write_text(client / "DataFiles/Morrowind.bsa", random_bytes(3 << 20, 2)); // never fetched
        test::write_text(client / "DataFiles/Morrowind.esm", std::string(200000, 'm') + "end");
        test::write_text(client / "Velmora/Музыка/title.mp3", random_bytes(5000, 3));
        test::write_text(client / "resources/empty.txt", "");
        test::write_text(client / "openmw.cfg", "data=DataFiles\n");
        key_ = test::make_minisign_key(keys_.path(), "deploy");
        ASSERT_FALSE(key_.public_line.empty()) << "minisign is missing";
        key_env_ = std::make_unique<test::ScopedEnv>("VELMORA_UPDATE_PUBLIC_KEY", key_.public_line);
    }
    void TearDown() override { velmora::appcore::log::close(); }

    void start() {
        server_ = std::make_unique<test::DevServer>(
            scenario_.path(), std::vector<std::string>{"--sign-key", key_.secret_file.string()});
        ASSERT_TRUE(server_->started()) << server_->error();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(server_->https_port()); }

    velmora::Result<std::optional<install::PublishedManifest>> fetch() {
        return install::fetch_client_manifest(host(), cancel_, player_.str());
    }
    install::PublishedManifest published() {
        auto m = fetch();
        EXPECT_TRUE(m) << m.error().detail;
        EXPECT_TRUE(m && *m);
        return m && *m ? **m : install::PublishedManifest{};
    }
    void copy_client_to_player() {
        fs::copy(scenario_.path() / "client", player_.path(), fs::copy_options::recursive);
    }
    install::VerifyReport verify(const install::ClientManifest& manifest) {
        auto [sender, receiver] = velmora::make_channel<install::VerifyProgress>();
        auto report = install::verify_client(manifest, player_.str(), cancel_, sender);
        EXPECT_TRUE(report) << report.error().detail;
        return report.value_or(install::VerifyReport{});
    }
    velmora::Result<install::RepairReport> repair(const install::PublishedManifest& p,
                                                  const std::vector<std::string>& paths) {
        auto [sender, receiver] = velmora::make_channel<install::RepairProgress>();
        return install::repair_client(p.manifest, p.archive_url, player_.str(), paths, cancel_, sender);
    }
    // Body bytes the devserver sent for `path`, and whether it was ever asked for without a range. An
    // answer's byte count is logged once the answer is over, which may come a moment after the client
    // has all of it: the log is read again until every request has its count (or the devserver is
    // given up on after a few seconds, which fails the comparison that follows).
    std::uint64_t bytes_sent(const std::string& path, bool* whole = nullptr) const {
        const std::string sent = "HTTPS SENT " + path + " bytes=";
        const std::string asked = "HTTPS GET " + path + " ";
        for (int attempt = 0;; ++attempt) {
            std::uint64_t sum = 0;
            int requests = 0, answers = 0;
            for (const auto& line : server_->answers()) {
                if (line.starts_with(sent)) sum += std::stoull(line.substr(sent.size())), ++answers;
            }
            for (const auto& line : server_->requests()) {
                if (line.starts_with(asked)) ++requests;
                if (whole && line == asked + "range=-") *whole = true;
            }
            if (answers >= requests || attempt == 50) return sum;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::uint64_t archive_size() const {
        return fs::file_size(scenario_.path() / ".built/tes3mp-client.zip");
    }
    // The deployment's manifest as published earlier, signed with the same key at `signed_at`: its
    // patch state `patch_time` (none: a format 1 manifest), its tes3mp.exe of an older release. Served
    // from files/`folder`client/manifest.json.
    void publish_old_manifest(const std::string& folder, std::optional<std::uint64_t> patch_time,
                              std::uint64_t signed_at) {
        auto genuine =
            velmora::network::fetch_small_file(server_->https("/client/manifest.json"), 1 << 20, cancel_);
        ASSERT_TRUE(genuine && *genuine);
        auto manifest = install::parse_client_manifest(**genuine);
        ASSERT_TRUE(manifest) << manifest.error().detail;
        manifest->patch_time = patch_time;
        for (auto& f : manifest->files)
            if (f.path == "tes3mp/tes3mp.exe") f.sha256[0] ^= 1;
        const fs::path file = scenario_.path() / "files" / (folder + "client/manifest.json");
        test::write_text(file, install::write_client_manifest(*manifest));
        ASSERT_TRUE(test::minisign_sign(
            key_, file, "timestamp:" + std::to_string(signed_at) + "\tfile:manifest.json\thashed"));
    }
    // The verify-and-repair of the main page's offer, with the real operations on the player's folder
    // and the status record naming `update_address`. Returns the flow's error message ("" when done).
    std::string verify_and_repair(const std::string& update_address) {
        velmora::flows::ClientCheckOperations ops;
        ops.root = player_.str();
        ops.after_install = [] {};
        velmora::flows::ClientRepairFlow flow(ops);
        velmora::network::Api status;
        status.update_address = update_address;
        velmora::TaskRuntime runtime;
        flow.verify_and_repair(runtime, status);
        for (int i = 0; i < 3000 && flow.view().phase != velmora::flows::ClientCheckPhase::Failed &&
                        flow.view().phase != velmora::flows::ClientCheckPhase::Done;
             ++i) {
            flow.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(flow.view().phase == velmora::flows::ClientCheckPhase::Failed ||
                    flow.view().phase == velmora::flows::ClientCheckPhase::Done);
        return flow.view().error_message;
    }
    // Every file of the player's folder with its bytes, the manifest time record aside.
    std::map<std::string, std::string> player_files() const {
        std::map<std::string, std::string> files;
        for (auto& e : fs::recursive_directory_iterator(player_.path()))
            if (e.is_regular_file() && e.path().filename() != "manifestTime" &&
                e.path().filename() != "launcher.log")
                files[e.path().lexically_relative(player_.path()).generic_string()] =
                    test::read_text(e.path());
        return files;
    }
    bool part_files_left() const {
        for (auto& e : fs::recursive_directory_iterator(player_.path()))
            if (e.path().string().ends_with(install::PART_SUFFIX)) return true;
        return false;
    }
};

TEST_F(ClientRepairTest, RepairsOnlyWhatIsBrokenFetchingOnlyItsEntries) {
    start();
    auto p = published();
    copy_client_to_player();
    std::string esm = test::read_text(player_.path() / "tes3mp/DataFiles/Morrowind.esm");
    esm[100] = 'X';
    test::write_text(player_.path() / "tes3mp/DataFiles/Morrowind.esm", esm);
    fs::remove(player_.path() / "tes3mp/Velmora/Музыка/title.mp3");
    fs::remove(player_.path() / "tes3mp/resources/empty.txt");
    test::write_text(player_.path() / "tes3mp/openmw.cfg", "data=MODS/mine\n");         // the player's own
    test::write_text(player_.path() / "tes3mp/vmresources/mygui/font.ttf", "unlisted"); // the resource copy

    auto before = verify(p.manifest);
    EXPECT_EQ(before.damaged, std::vector<std::string>{"tes3mp/DataFiles/Morrowind.esm"});
    EXPECT_EQ(before.missing,
              (std::vector<std::string>{"tes3mp/Velmora/Музыка/title.mp3", "tes3mp/resources/empty.txt"}));
    std::vector<std::string> broken = before.missing;
    broken.insert(broken.end(), before.damaged.begin(), before.damaged.end());
    auto done = repair(p, broken);
    ASSERT_TRUE(done) << done.error().detail;
    EXPECT_EQ(done->repaired.size(), 3u);

    EXPECT_TRUE(verify(p.manifest).complete());
    EXPECT_EQ(test::read_text(player_.path() / "tes3mp/openmw.cfg"), "data=MODS/mine\n");
    EXPECT_EQ(test::read_text(player_.path() / "tes3mp/vmresources/mygui/font.ttf"), "unlisted");
    EXPECT_FALSE(part_files_left());

    // The directory and the three small entries cost far less than the archive with its 3 MiB file.
    bool whole = false;
    const std::uint64_t sent = bytes_sent(ARCHIVE, &whole);
    EXPECT_FALSE(whole);
    EXPECT_EQ(sent, done->bytes_fetched);
    EXPECT_LT(sent, archive_size() / 8) << sent << " of " << archive_size();

    // A second run finds the files good and fetches nothing.
    auto again = repair(p, broken);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->already_good.size(), 3u);
    EXPECT_EQ(again->bytes_fetched, 0u);
}

TEST_F(ClientRepairTest, InstallsFromNothing) {
    start();
    auto p = published();
    // An earlier attempt's half-written file.
    test::write_text(player_.path() / "tes3mp/DataFiles/Morrowind.esm.velmora-part", "half of a file");
    auto [sender, receiver] = velmora::make_channel<install::RepairProgress>();
    auto done = install::install_client(p.manifest, p.archive_url, player_.str(), cancel_, sender);
    ASSERT_TRUE(done) << done.error().detail;
    EXPECT_TRUE(verify(p.manifest).complete());
    EXPECT_EQ(test::read_text(player_.path() / "tes3mp/openmw.cfg"), "data=DataFiles\n");
    EXPECT_FALSE(part_files_left());
    std::optional<install::RepairProgress> last;
    while (auto r = receiver.try_recv()) last = r;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->files_done, last->files_total);
    EXPECT_EQ(last->bytes_done, last->bytes_total);
}

TEST_F(ClientRepairTest, WithoutAManifestTheHostSaysNotPublished) {
    fs::remove_all(scenario_.path() / "client");
    test::write_text(scenario_.path() / "files/other.txt", "x");
    start();
    auto m = fetch();
    ASSERT_TRUE(m) << m.error().detail;
    EXPECT_FALSE(*m);
}

TEST_F(ClientRepairTest, RefusesAManifestSignedByAnotherKey) {
    const auto other = test::make_minisign_key(keys_.path(), "other");
    start();
    // The genuine text, signed by a key the launcher does not trust.
    auto genuine =
        velmora::network::fetch_small_file(server_->https("/client/manifest.json"), 1 << 20, cancel_);
    ASSERT_TRUE(genuine && *genuine);
    test::write_text(scenario_.path() / "files/client/manifest.json", **genuine);
    ASSERT_TRUE(test::minisign_sign(other, scenario_.path() / "files/client/manifest.json",
                                    "timestamp:1704067200\tfile:manifest.json\thashed"));
    auto m = fetch();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind, ErrorKind::Invalid);
}

// "Восстановить" with a status record whose "updateAddress" names a folder on the update host where an
// older release and its manifest (signed with the same key) are kept: nothing is asked of that
// folder, and the player's tes3mp.exe stays as it is.
TEST_F(ClientRepairTest, UpdateAddressWithAFolderNeverReachesTheManifest) {
    start();
    publish_old_manifest("old/", std::nullopt, 1704067200);
    copy_client_to_player();
    test::write_text(player_.path() / "tes3mp/DataFiles/Morrowind.esm", "damaged");
    const auto before = player_files();
    EXPECT_EQ(verify_and_repair(host() + "/old"), "Не удалось загрузить список файлов игры.");
    EXPECT_EQ(player_files(), before);
    for (const auto& line : server_->requests()) EXPECT_EQ(line.find("/old/"), std::string::npos) << line;
}

// An older manifest signed with the same key: by its signature time (before the newest one
// accepted) or by the patch state it states (older than the installed patches, or none while a
// patch is installed). Refused, and not one file of the client is written.
TEST_F(ClientRepairTest, OlderSignedManifestIsRefusedAndNothingIsWritten) {
    const std::string refused_signature =
        "Список файлов игры на сервере не прошёл проверку подписи.\nНичего не изменено.";
    const std::string stale = "Список файлов игры на сервере устарел.\nПопробуйте позже.";
    struct Case {
        const char* name;
        bool serve_old; // else the deployment's own (of no patch: its client records none)
        std::optional<std::uint64_t> old_patch_time;
        std::uint64_t signed_at;
        const char* manifest_time; // recorded in the player's folder
        const char* update_time;
        std::string message;
    };
    const Case cases[] = {
        {"signed before the newest accepted", true, 1704067200, 1704067100, "1704067200\n", nullptr,
         refused_signature},
        {"older patch state", true, 1704060000, 1704067300, nullptr, "1704067200\n", stale},
        {"no patch state while a patch is installed", true, std::nullopt, 1704067300, nullptr, "1704067200\n",
         stale},
        {"the deployment's own, of no patch while one is installed", false, std::nullopt, 0, nullptr,
         "1704067200\n", stale},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(scenario_.path() / "files/client");
        if (c.serve_old) publish_old_manifest("", c.old_patch_time, c.signed_at);
        fs::remove_all(player_.path() / "tes3mp");
        copy_client_to_player();
        test::write_text(player_.path() / "tes3mp/DataFiles/Morrowind.esm", "damaged");
        fs::remove(player_.path() / "tes3mp/tes3mp.exe");
        if (c.manifest_time)
            test::write_text(player_.path() / "tes3mp/resources/manifestTime", c.manifest_time);
        if (c.update_time) test::write_text(player_.path() / "tes3mp/resources/updateTime", c.update_time);
        const auto before = player_files();
        EXPECT_EQ(verify_and_repair(host()), c.message);
        EXPECT_EQ(player_files(), before);
        EXPECT_FALSE(part_files_left());
    }
}

// The repair itself holds to the patch state, whoever calls it: a patch installed since the manifest
// was read stops it before anything is fetched or written.
TEST_F(ClientRepairTest, RepairRefusesAManifestOlderThanAnInstalledPatch) {
    start();
    auto p = published();
    copy_client_to_player();
    test::write_text(player_.path() / "tes3mp/tes3mp.exe", "patched");
    test::write_text(player_.path() / "tes3mp/resources/updateTime", "1704067200\n");
    auto done = repair(p, {"tes3mp/tes3mp.exe"});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(test::read_text(player_.path() / "tes3mp/tes3mp.exe"), "patched");
    for (const auto& line : server_->requests()) EXPECT_EQ(line.find(ARCHIVE), std::string::npos) << line;
}

// The newest accepted signature time is kept beside the patches' and never goes back.
TEST_F(ClientRepairTest, ManifestTimeIsRecordedAndNeverGoesBack) {
    start();
    copy_client_to_player();
    published();
    EXPECT_EQ(test::read_text(player_.path() / "tes3mp/resources/manifestTime"), "1704067200\n");
    publish_old_manifest("", 0, 1704067199);
    auto m = fetch();
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind, ErrorKind::Invalid);
    EXPECT_EQ(test::read_text(player_.path() / "tes3mp/resources/manifestTime"), "1704067200\n");
    // Without a client folder (an install) nothing is recorded and nothing is created.
    fs::remove_all(player_.path() / "tes3mp");
    fs::remove_all(scenario_.path() / "files/client");
    published();
    EXPECT_FALSE(fs::exists(player_.path() / "tes3mp"));
}

TEST_F(ClientRepairTest, RefusesAnEntryThatDoesNotMatchTheManifestAndWritesNothingOfIt) {
    start();
    auto p = published();
    copy_client_to_player();
    // The archive and the manifest out of step: the listed hash is of other bytes of the same size.
    for (auto& f : p.manifest.files)
        if (f.path == "tes3mp/tes3mp.exe") f.sha256[0] ^= 1;
    test::write_text(player_.path() / "tes3mp/tes3mp.exe", "damaged");
    fs::remove(player_.path() / "tes3mp/DataFiles/Morrowind.esm");
    auto done = repair(p, {"tes3mp/tes3mp.exe", "tes3mp/DataFiles/Morrowind.esm"});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, ErrorKind::Invalid);
    EXPECT_NE(done.error().detail.find("tes3mp/tes3mp.exe"), std::string::npos);
    EXPECT_EQ(test::read_text(player_.path() / "tes3mp/tes3mp.exe"), "damaged");
    EXPECT_FALSE(part_files_left());
    // The entry that matches still went in.
    EXPECT_EQ(test::read_text(player_.path() / "tes3mp/DataFiles/Morrowind.esm"),
              test::read_text(scenario_.path() / "client/tes3mp/DataFiles/Morrowind.esm"));
}

// An archive made by another tool: ZIP64 records everywhere and a comment after the end record.
TEST_F(ClientRepairTest, ReadsZip64ArchivesWithAComment) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is missing";
    fs::create_directories(scenario_.path() / "files/client");
    const auto zip = scenario_.path() / "files/client/tes3mp-client.zip";
    const std::string command = "cd '" + (scenario_.path() / "client").string() +
                                "' && echo 'Velmora client' | zip -q -r -fz -z '" + zip.string() + "' tes3mp";
    ASSERT_EQ(std::system(command.c_str()), 0);
    start();
    auto p = published();
    auto [sender, receiver] = velmora::make_channel<install::RepairProgress>();
    auto done = install::install_client(p.manifest, p.archive_url, player_.str(), cancel_, sender);
    ASSERT_TRUE(done) << done.error().detail;
    EXPECT_TRUE(verify(p.manifest).complete());
}

} // namespace

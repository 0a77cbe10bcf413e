#include "install/client_repair.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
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
        return install::fetch_client_manifest(host(), cancel_);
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

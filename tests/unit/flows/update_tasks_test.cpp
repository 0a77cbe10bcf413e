#include "flows/update_tasks.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <zip.h>

#include "appcore/log.hpp"
#include "flows/update_flow.hpp"
#include "install/installed_patches.hpp"
#include "install/self_update.hpp"
#include "install/updater.hpp"
#include "network/download.hpp"
#include "network/http.hpp"
#include "support/devserver.hpp"
#include "support/minisign.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using velmora::CancelToken;
namespace flows = velmora::flows;
namespace network = velmora::network;
namespace install = velmora::install;
namespace test = velmora::test;
namespace fs = std::filesystem;

namespace {

// A client folder in a fresh working folder, and a devserver whose files/ the test fills.
class UpdaterTest : public ::testing::Test {
protected:
    test::TempDir work_;
    test::TempDir scenario_;
    std::unique_ptr<test::ScopedCwd> cwd_;
    std::unique_ptr<test::DevServer> server_;

    void SetUp() override {
        unsetenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS");
        unsetenv("VELMORA_UPDATE_PUBLIC_KEY");
        fs::create_directories(work_.path() / "tes3mp/resources");
        patch("patches/a.zip", "Velmora/a.txt", "A");
        patch("patches/b.zip", "Velmora/b.txt", "B");
        test::write_text(scenario_.path() / "files/patches/broken.zip", "PK\x03\x04 this is not an archive");
        cwd_ = std::make_unique<test::ScopedCwd>(work_.path());
        ASSERT_TRUE(velmora::appcore::log::open("launcher.log"));
    }
    void TearDown() override { velmora::appcore::log::close(); }

    void patch(const std::string& name, const std::string& entry, const std::string& content) {
        test::write_text(scenario_.path() / "files" / name / entry, content);
    }
    bool start_server(const std::vector<std::string>& args = {}) {
        server_ = std::make_unique<test::DevServer>(scenario_.path(), args);
        return server_->started();
    }
    // A devserver that signs what it serves with a key made now; the launcher trusts that key.
    test::TempDir keys_;
    test::MinisignKey key_;
    std::unique_ptr<test::ScopedEnv> key_env_;
    bool start_signed_server() {
        key_ = test::make_minisign_key(keys_.path(), "deploy");
        if (key_.public_line.empty()) return false;
        trust(key_.public_line);
        return start_server({"--sign-key", key_.secret_file.string()});
    }
    void trust(const std::string& public_line) {
        key_env_.reset(); // the old one restores the variable as it found it
        key_env_ = std::make_unique<test::ScopedEnv>("VELMORA_UPDATE_PUBLIC_KEY", public_line);
    }
    std::string served_text(const std::string& path) {
        network::RequestOptions options;
        auto answer = network::get_text(server_->https(path), options);
        return answer ? answer->body : std::string();
    }
    std::string served_bytes(const std::string& path) {
        std::string bytes;
        network::StreamHandlers handlers;
        handlers.on_chunk = [&](std::string_view chunk) {
            bytes += chunk;
            return true;
        };
        EXPECT_TRUE(network::get_stream(server_->https(path), network::RequestOptions{}, handlers));
        return bytes;
    }
    std::string log() { return test::read_text(work_.path() / "launcher.log"); }

    // Downloads `url` into the patch archive as the update does, keeping its record.
    void keep_downloaded(const std::string& url) {
        network::DownloadOptions options;
        options.resume_tag = url;
        options.keep_resume_record = true;
        auto [tx, rx] = velmora::make_channel<velmora::appcore::Progress>();
        ASSERT_TRUE(
            network::download_file(tx, url, std::string(install::PATCH_ARCHIVE), CancelToken{}, options));
        ASSERT_EQ(network::recorded_resume_tag(std::string(install::PATCH_ARCHIVE)), url);
    }
    // How many requests asked for the body from its first byte.
    int bodies_asked(const std::string& path) {
        const auto requests = server_->requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) {
            return r.starts_with("HTTPS GET " + path + " range=bytes=0-");
        }));
    }

    // How many requests asked for `path` itself in any way (its ".minisig" is another path).
    int requested(const std::string& path) {
        const auto requests = server_->requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(), [&](const std::string& r) {
            return r.starts_with("HTTPS ") && r.find(" " + path + " range=") != std::string::npos;
        }));
    }

    // How a step sequence ended, with the texts the player would read.
    struct Final {
        std::optional<flows::UpdateFailure> failure;
        flows::ErrorText text;
        bool failed() const { return failure.has_value(); }
    };
    static Final final_of(const std::expected<void, flows::UpdateFailure>& outcome) {
        if (outcome) return {};
        return {outcome.error(), flows::update_error_text(outcome.error())};
    }
    Final update_game(const std::vector<std::string>& urls) {
        auto [tx, rx] = velmora::make_channel<velmora::appcore::Progress>();
        return final_of(flows::install_patches(urls, tx, CancelToken{}));
    }
    Final update_launcher(const std::string& host, const std::string& version) {
        auto [tx, rx] = velmora::make_channel<velmora::appcore::Progress>();
        return final_of(flows::update_launcher({host, version, "launcher"}, tx, CancelToken{}));
    }
    // The whole task as the flow runs it: its Finished event's failure.
    Final run_update(const network::Api& status) {
        auto [tx, rx] = velmora::make_channel<velmora::appcore::Progress>();
        auto [events_tx, events_rx] = velmora::make_channel<flows::UpdateEvent>();
        flows::run_update(flows::UpdateJob{status, "win32", true, std::nullopt}, tx, events_tx,
                          CancelToken{});
        std::optional<flows::UpdateEvent> last;
        while (auto e = events_rx.try_recv()) last = std::move(*e);
        EXPECT_TRUE(last && last->kind == flows::UpdateEvent::Kind::Finished);
        if (!last || !last->failure) return {};
        return {last->failure, flows::update_error_text(*last->failure)};
    }
};

network::Api api_with(std::vector<std::string> win32) {
    network::Api api;
    api.updates.emplace();
    (*api.updates)["win32"] = std::move(win32);
    return api;
}

TEST_F(UpdaterTest, PlanSkipsInstalledAndConvertsOldLines) {
    test::write_text("tes3mp/resources/updateId", "https://old.example/patches/a.zip\n");
    auto plan = flows::plan_game_update(
        api_with({"https://h/patches/a.zip", "null", "https://h/patches/b.zip"}), "win32");
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (std::vector<std::string>{"null", "https://h/patches/b.zip"}));
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "patches/a.zip");
    EXPECT_TRUE(fs::is_directory("tes3mp/update"));
}

// However an address spells a file, it is one patch: neither new when installed nor installed twice.
TEST_F(UpdaterTest, PlanComparesPatchesInTheServersSpelling) {
    test::write_text("tes3mp/resources/updateId", "\npatches/base.zip\npatches/%64emo-1.zip\n");
    auto plan = flows::plan_game_update(
        api_with({"https://h/patches/./base.zip", "https://h/x/../patches/%64emo-1.zip",
                  "https://h/patches/demo-1.zip", "https://h/patches/new.zip", "https://h/patches//new.zip",
                  "https://h/patches/%6Eew.zip"}),
        "win32");
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (std::vector<std::string>{"https://h/patches/new.zip"}));
    EXPECT_EQ(install::patch_id("https://h/x/../patches/%64emo-1.zip"), "patches/demo-1.zip");
}

TEST_F(UpdaterTest, PlanFailures) {
    auto missing = flows::plan_game_update(api_with({}), "win32");
    ASSERT_FALSE(missing);
    EXPECT_EQ(flows::update_error_text(missing.error()).title, "Ошибка обновления");
    EXPECT_TRUE(
        flows::update_error_text(missing.error()).message.starts_with("Файл обновлений не найден!\n"));

    // No list for this platform, or no "updates" at all: nothing to install.
    test::write_text("tes3mp/resources/updateId", "");
    EXPECT_EQ(flows::plan_game_update(network::Api{}, "win32").value(), std::vector<std::string>{});
    EXPECT_EQ(flows::plan_game_update(api_with({"https://h/x.zip"}), "win64").value(),
              std::vector<std::string>{});
}

// Writable is what a real write probe finds, said before any update writes: the launcher's folder,
// then tes3mp/. A missing tes3mp/ is left to the game files check.
TEST_F(UpdaterTest, AFolderTheLauncherCannotWriteIsSaidFirst) {
    // Both folders writable: the task goes on to the game files, which this folder lacks.
    auto step_of = [&] {
        auto final = run_update(network::Api{});
        return final.failure ? final.failure->step : flows::UpdateStep::Status;
    };
    EXPECT_EQ(step_of(), flows::UpdateStep::GameFiles);
    const std::string advice = "\nПереместите игру в папку вне Program Files (например, C:\\Games) или "
                               "запустите от имени администратора.";
    const std::pair<const char*, std::string> cases[] = {
        {".", "Нет прав на запись в папку лаунчера." + advice},
        {"tes3mp", "Нет прав на запись в папку tes3mp." + advice},
    };
    for (const auto& [folder, message] : cases) {
        SCOPED_TRACE(folder);
        test::UnwritableFolder unwritable(work_.path() / folder);
        if (!unwritable.active()) GTEST_SKIP() << "no way to make a folder unwritable here";
        auto refused = run_update(network::Api{});
        ASSERT_TRUE(refused.failed());
        EXPECT_EQ(refused.text, (flows::ErrorText{"Ошибка файловой системы", message}));
    }
    EXPECT_NE(log().find("The tes3mp folder is not writable: cannot create a file in tes3mp"),
              std::string::npos)
        << log();
    fs::remove_all("tes3mp");
    EXPECT_EQ(step_of(), flows::UpdateStep::GameFiles);
}

TEST_F(UpdaterTest, InstallsInOrderAndStopsAtAFailingPatch) {
    if (!start_server()) GTEST_SKIP() << server_->error();
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    auto final = update_game({server_->https("/patches/a.zip"), "null",
                              server_->https("/patches/missing.zip"), server_->https("/patches/b.zip")});
    EXPECT_EQ(final.text.title, "Сетевая ошибка");
    EXPECT_TRUE(final.text.message.starts_with("Ошибка загрузки обновления!\n")) << final.text.message;
    EXPECT_EQ(test::read_text("tes3mp/Velmora/a.txt"), "A");
    EXPECT_FALSE(fs::exists("tes3mp/Velmora/b.txt"));
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "\npatches/a.zip\n");
    EXPECT_NE(log().find("Error downloading patch: " + server_->https("/patches/missing.zip")),
              std::string::npos);
}

TEST_F(UpdaterTest, CorruptArchiveIsDeletedAndNotRecorded) {
    if (!start_server()) GTEST_SKIP() << server_->error();
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    auto final = update_game({server_->https("/patches/broken.zip")});
    EXPECT_TRUE(final.text.message.starts_with("Ошибка распаковки архива!\n")) << final.text.message;
    EXPECT_FALSE(fs::exists(install::PATCH_ARCHIVE));
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "");
}

// What a try that stopped at a file another program held leaves: the whole archive and its record.
// The next try unpacks it as it is: the body is not asked for again.
TEST_F(UpdaterTest, AKeptArchiveOfAPendingPatchIsUnpackedWithoutASecondDownload) {
    if (!start_server()) GTEST_SKIP() << server_->error();
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    const auto url = server_->https("/patches/a.zip");
    keep_downloaded(url);

    auto final = update_game({url});
    EXPECT_FALSE(final.failed()) << log();
    EXPECT_EQ(test::read_text("tes3mp/Velmora/a.txt"), "A");
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "\npatches/a.zip\n");
    EXPECT_FALSE(fs::exists(install::PATCH_ARCHIVE));
    EXPECT_FALSE(fs::exists(std::string(install::PATCH_ARCHIVE) + ".part"));
    EXPECT_EQ(bodies_asked("/patches/a.zip"), 1) << "downloaded twice";
}

// An archive that cannot be deleted once unpacked (a scanner holding it; here a folder that refuses
// deletions) neither stops the update nor brings the patch back: the patch is recorded, the next
// patch is fetched afresh over the leftover (never continued from it), and the next start deletes it.
TEST_F(UpdaterTest, AnArchiveThatCannotBeDeletedIsRecordedAndDeletedAtTheNextStart) {
    if (!start_server()) GTEST_SKIP() << server_->error();
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    const auto a = server_->https("/patches/a.zip"), b = server_->https("/patches/b.zip");
    keep_downloaded(a);
    {
        test::UnwritableFolder unwritable(work_.path() / "tes3mp/update");
        if (!unwritable.active()) GTEST_SKIP() << "no way to make a folder unwritable here";
        auto final = update_game({a, b});
        EXPECT_FALSE(final.failed()) << log();
    }
    EXPECT_EQ(test::read_text("tes3mp/Velmora/a.txt"), "A");
    EXPECT_EQ(test::read_text("tes3mp/Velmora/b.txt"), "B");
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "\npatches/a.zip\n\npatches/b.zip\n");
    EXPECT_EQ(test::read_text(install::PATCH_ARCHIVE), served_bytes("/patches/b.zip"));
    EXPECT_NE(log().find("Cannot delete tes3mp/update/patch.zip after installing it"), std::string::npos)
        << log();

    // The next start: the leftover names no pending patch.
    update_game({});
    EXPECT_FALSE(fs::exists(install::PATCH_ARCHIVE));
    EXPECT_FALSE(fs::exists(std::string(install::PATCH_ARCHIVE) + ".part"));
}

// A leftover archive without a record, or of a patch no longer pending, only takes room.
TEST_F(UpdaterTest, ALeftoverArchiveOfNoPendingPatchIsDeletedFirst) {
    const std::string archive(install::PATCH_ARCHIVE);
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "of an installed patch" : "without a record");
        test::write_text(archive, "PK old bytes");
        if (recorded) test::write_text(archive + ".part", "https://h/patches/installed.zip\n12");
        update_game({"null"});
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_FALSE(fs::exists(archive + ".part"));
    }
}

TEST_F(UpdaterTest, SignedPatchInstallsAndEveryForgeryIsRefusedBeforeUnpacking) {
    if (!start_signed_server()) GTEST_SKIP() << "no devserver or no minisign";
    const auto other = test::make_minisign_key(keys_.path(), "other");
    const std::string a_sig = served_text("/patches/a.zip.minisig");
    ASSERT_TRUE(a_sig.starts_with("untrusted comment: ")) << a_sig;
    const auto sig_file = scenario_.path() / "files/patches/a.zip.minisig";
    struct Case {
        const char* what;
        std::function<void()> forge;
        std::string logged;
        bool downloaded; // only bytes the signature does not vouch for cost a download
    };
    const Case cases[] = {
        {"tampered archive", [&] { server_->fault("tamper", "/patches/a.zip"); }, "does not match the file",
         true},
        {"missing signature", [&] { server_->fault("404", "/patches/a.zip.minisig"); }, "(HTTP 404)", false},
        {"wrong key", [&] { trust(other.public_line); }, "signed with key", false},
        {"signature of another file",
         [&] { test::write_text(sig_file, served_text("/patches/b.zip.minisig")); },
         "signed for \"b.zip\", not for \"a.zip\"", false},
        {"altered trusted comment",
         [&] {
             auto forged = a_sig;
             forged.replace(forged.find("file:a.zip"), 10, "file:a.zip\tversion:99");
             test::write_text(sig_file, forged);
         },
         "trusted comment signature does not match", false},
    };
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    const auto url = server_->https("/patches/a.zip");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.forge();
        const int asked = requested("/patches/a.zip");
        auto final = update_game({url});
        EXPECT_EQ(requested("/patches/a.zip") > asked, c.downloaded);
        EXPECT_EQ(final.text.title, "Сетевая ошибка");
        EXPECT_TRUE(final.text.message.starts_with("Ошибка загрузки обновления!\n")) << final.text.message;
        EXPECT_FALSE(fs::exists("tes3mp/Velmora/a.txt"));
        EXPECT_FALSE(fs::exists(install::PATCH_ARCHIVE));
        EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "");
        EXPECT_NE(log().find("Error downloading patch: " + url + ": "), std::string::npos);
        EXPECT_NE(log().find(c.logged), std::string::npos) << log();
        server_->fault("none");
        fs::remove(sig_file);
        trust(key_.public_line);
    }
    auto final = update_game({url});
    EXPECT_FALSE(final.failed()) << log();
    EXPECT_EQ(test::read_text("tes3mp/Velmora/a.txt"), "A");
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "\npatches/a.zip\n");
}

// Old signed files cannot be replayed: a signature names its file, and a patch signed before the
// newest installed one is refused even under a name never installed.
TEST_F(UpdaterTest, SignedPatchesAreBoundToTheirNameAndNeverOlderThanTheNewestInstalled) {
    patch("patches/c.zip", "Velmora/a.txt", "old A");
    if (!start_signed_server()) GTEST_SKIP() << "no devserver or no minisign";
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    auto install = [&](const std::string& path) { return update_game({server_->https(path)}); };
    // The devserver signs at 1704067200, which is recorded once the patch is in.
    ASSERT_FALSE(install("/patches/a.zip").failed()) << log();
    EXPECT_EQ(test::read_text("tes3mp/resources/updateTime"), "1704067200\n");

    // c.zip carries a signature made a year earlier, as an old patch would.
    const auto bytes = keys_.path() / "c.zip";
    test::write_text(bytes, served_bytes("/patches/c.zip"));
    const auto old_sig = scenario_.path() / "files/patches/c.zip.minisig";
    ASSERT_TRUE(test::minisign_sign(key_, bytes, "timestamp:1672531200\tfile:c.zip\thashed", false, old_sig));
    const int asked = requested("/patches/c.zip");
    EXPECT_TRUE(install("/patches/c.zip").failed());
    EXPECT_NE(log().find("is signed at 1672531200, before the installed patch signed at 1704067200"),
              std::string::npos)
        << log();
    EXPECT_EQ(requested("/patches/c.zip"), asked) << "refused before its download";
    // a.zip and its own signature served again as d.zip: signed for another file.
    test::write_text(scenario_.path() / "files/patches/d.zip", served_bytes("/patches/a.zip"));
    test::write_text(scenario_.path() / "files/patches/d.zip.minisig", served_text("/patches/a.zip.minisig"));
    EXPECT_TRUE(install("/patches/d.zip").failed());
    EXPECT_NE(log().find("signed for \"a.zip\", not for \"d.zip\""), std::string::npos) << log();
    EXPECT_EQ(requested("/patches/d.zip"), 0) << "refused before its download";
    EXPECT_EQ(test::read_text("tes3mp/Velmora/a.txt"), "A");
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "\npatches/a.zip\n");
}

// A deployment that re-signs an earlier patch after a later one strands a fresh install: the refusal
// costs no download however often the player retries, tells the player to come back later, and tells
// the log what the deployment must mend.
TEST_F(UpdaterTest, APatchSignedBeforeTheInstalledOneCostsNoDownloadAndSaysTryLater) {
    if (!start_signed_server()) GTEST_SKIP() << "no devserver or no minisign";
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    // a.zip is signed at 1704067200 by the devserver; b.zip carries an earlier signature.
    const auto bytes = keys_.path() / "b.zip";
    test::write_text(bytes, served_bytes("/patches/b.zip"));
    ASSERT_TRUE(test::minisign_sign(key_, bytes, "timestamp:1700000000\tfile:b.zip\thashed", false,
                                    scenario_.path() / "files/patches/b.zip.minisig"));
    const int asked = requested("/patches/b.zip");
    const auto a = server_->https("/patches/a.zip"), b = server_->https("/patches/b.zip");
    // The first try, then a "Повторить" (a.zip is installed by then).
    for (const auto& urls : {std::vector{a, b}, std::vector{b}}) {
        auto final = update_game(urls);
        ASSERT_TRUE(final.failed());
        EXPECT_EQ(final.failure->step, flows::UpdateStep::PatchOrder);
        EXPECT_EQ(final.text.title, "Ошибка обновления");
        EXPECT_EQ(final.text.message, "Обновление на сервере подписано неверно.\nПопробуйте позже.");
    }
    EXPECT_EQ(requested("/patches/b.zip"), asked);
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "\npatches/a.zip\n");
    EXPECT_NE(log().find("Patch " + b +
                         " is signed at 1700000000, before the installed patch signed at "
                         "1704067200: the deployment must sign its patches in the order they are listed"),
              std::string::npos)
        << log();
}

// While the deployment rotates its key a build trusts two: a patch signed by either installs, one by
// a key the build does not hold is refused before its download.
TEST_F(UpdaterTest, APatchSignedByEitherTrustedKeyInstalls) {
    const auto next = test::make_minisign_key(keys_.path(), "next");
    if (!start_signed_server()) GTEST_SKIP() << "no devserver or no minisign";
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    // a.zip keeps the devserver's signature (the current key); b.zip is signed by the next key.
    const auto bytes = keys_.path() / "b.zip";
    test::write_text(bytes, served_bytes("/patches/b.zip"));
    ASSERT_TRUE(test::minisign_sign(next, bytes, "timestamp:1704067300\tfile:b.zip\thashed", false,
                                    scenario_.path() / "files/patches/b.zip.minisig"));
    const int asked = requested("/patches/b.zip");
    trust(key_.public_line + "," + next.public_line);
    EXPECT_FALSE(update_game({server_->https("/patches/a.zip")}).failed()) << log();

    trust(key_.public_line); // a build that does not hold the next key yet
    EXPECT_TRUE(update_game({server_->https("/patches/b.zip")}).failed());
    EXPECT_EQ(requested("/patches/b.zip"), asked);
    EXPECT_NE(log().find("signed with key"), std::string::npos) << log();

    trust(next.public_line + " " + key_.public_line);
    EXPECT_FALSE(update_game({server_->https("/patches/b.zip")}).failed()) << log();
    EXPECT_EQ(test::read_text("tes3mp/Velmora/b.txt"), "B");
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "\npatches/a.zip\n\npatches/b.zip\n");
    // Each installed patch is one line: its id, its bytes, its signature time.
    EXPECT_NE(log().find("Installed patch patches/b.zip: " + std::to_string(fs::file_size(bytes)) +
                         " bytes, signed at 1704067300"),
              std::string::npos)
        << log();
}

// An archive whose directory promises more than the disk holds (a size no disk here has): nothing is
// unpacked, the archive goes, and the player reads how much is needed.
TEST_F(UpdaterTest, ArchiveLargerThanTheDiskIsNotUnpacked) {
    // 300 entries whose directory records each declare 0xFFFFFFF0 bytes: about 1.2 TB in all.
    const auto big = scenario_.path() / "files/patches/big.zip";
    fs::create_directories(big.parent_path());
    int err = 0;
    zip_t* zip = zip_open(big.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(zip, nullptr);
    for (int i = 0; i < 300; ++i)
        zip_file_add(zip, ("f" + std::to_string(i)).c_str(), zip_source_buffer(zip, "x", 1, 0), 0);
    ASSERT_EQ(zip_close(zip), 0);
    auto bytes = test::read_text(big);
    const std::string central("PK\x01\x02", 4);
    for (auto at = bytes.find(central); at != std::string::npos; at = bytes.find(central, at + 4))
        bytes.replace(at + 24, 4, "\xF0\xFF\xFF\xFF");
    test::write_text(big, bytes);

    if (!start_server()) GTEST_SKIP() << server_->error();
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    auto final = update_game({server_->https("/patches/big.zip")});
    EXPECT_EQ(final.text.title, "Ошибка файловой системы");
    const std::string message = final.text.message;
    EXPECT_TRUE(message.starts_with("Недостаточно места на диске!\nНужно: 1,2 ТБ, свободно: ")) << message;
    EXPECT_FALSE(fs::exists(install::PATCH_ARCHIVE));
    EXPECT_FALSE(fs::exists("tes3mp/f0"));
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "");
}

TEST_F(UpdaterTest, EmptyListSucceeds) {
    EXPECT_FALSE(update_game({}).failed());
}

TEST_F(UpdaterTest, SelfUpdateSwapsAndRefusesNonExecutables) {
    fs::copy_file("/bin/true", scenario_.path() / "files/Velmora_Launcher.AppImage");
    if (!start_server()) GTEST_SKIP() << server_->error();
    auto host = server_->https("").substr(std::string("https://").size());
    test::write_text("launcher", "old launcher");

    auto final = update_launcher(host, "1.1.7");
    EXPECT_FALSE(final.failed()) << final.text.message;
    EXPECT_EQ(test::read_text("launcher.bak"), "old launcher");
    EXPECT_EQ(test::read_text("launcher"), test::read_text("/bin/true"));
    EXPECT_TRUE((fs::status("launcher").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists("Velmora Launcher.AppImage.new"));

    // An HTML page where the executable should be: deleted, never swapped in.
    test::write_text(scenario_.path() / "files/Velmora_Launcher.AppImage", "<html>Not here</html>");
    server_.reset();
    ASSERT_TRUE(start_server());
    host = server_->https("").substr(std::string("https://").size());
    final = update_launcher(host, "1.1.7");
    EXPECT_TRUE(final.failed());
    EXPECT_TRUE(final.text.message.starts_with("Ошибка загрузки обновления лаунчера!\n"));
    EXPECT_FALSE(fs::exists("Velmora Launcher.AppImage.new"));
    EXPECT_EQ(test::read_text("launcher"), test::read_text("/bin/true"));
}

TEST_F(UpdaterTest, TamperedLauncherIsNeverSwappedInAndASignedOneIs) {
    fs::copy_file("/bin/true", scenario_.path() / "files/Velmora_Launcher.AppImage");
    test::write_text(scenario_.path() / "meta.json", R"({"errorState": false, "launcherVersion": "1.1.7"})");
    if (!start_signed_server()) GTEST_SKIP() << "no devserver or no minisign";
    auto host = server_->https("").substr(std::string("https://").size());
    test::write_text("launcher", "old launcher");
    server_->fault("tamper", "/Velmora_Launcher.AppImage");
    auto final = update_launcher(host, "1.1.7");
    EXPECT_TRUE(final.failed());
    EXPECT_TRUE(final.text.message.starts_with("Ошибка загрузки обновления лаунчера!\n"));
    EXPECT_EQ(test::read_text("launcher"), "old launcher");
    EXPECT_FALSE(fs::exists("launcher.bak"));
    EXPECT_FALSE(fs::exists("Velmora Launcher.AppImage.new"));
    EXPECT_NE(log().find("signature does not match the file"), std::string::npos) << log();

    server_->fault("none");
    final = update_launcher(host, "1.1.7");
    EXPECT_FALSE(final.failed()) << log();
    EXPECT_EQ(test::read_text("launcher"), test::read_text("/bin/true"));
}

// A launcher signed for another version (an old one with a since-fixed flaw), or kept in a folder the
// status record points at, is never swapped in.
TEST_F(UpdaterTest, LauncherMustBeSignedForTheAnnouncedVersionAndComeFromABareHost) {
    fs::copy_file("/bin/true", scenario_.path() / "files/Velmora_Launcher.AppImage");
    fs::create_directories(scenario_.path() / "files/old/v1.0");
    fs::copy_file("/bin/true", scenario_.path() / "files/old/v1.0/Velmora_Launcher.AppImage");
    test::write_text(scenario_.path() / "meta.json", R"({"errorState": false, "launcherVersion": "1.1.7"})");
    if (!start_signed_server()) GTEST_SKIP() << "no devserver or no minisign";
    const auto host = server_->https("").substr(std::string("https://").size());
    test::write_text("launcher", "old launcher");
    struct Case {
        std::string host, version, logged;
    };
    const Case cases[] = {
        {host, "1.1.8", "signed as version \"1.1.7\", not \"1.1.8\""},
        {host + "/old/v1.0", "1.1.7", "refused update address"},
        {host, "1.1.6", "is not newer than 1.1.6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " " + c.version);
        auto final = update_launcher(c.host, c.version);
        EXPECT_TRUE(final.failed());
        EXPECT_TRUE(final.text.message.starts_with("Ошибка загрузки обновления лаунчера!\n"));
        EXPECT_EQ(test::read_text("launcher"), "old launcher");
        EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    }
    for (const auto& line : server_->requests()) EXPECT_EQ(line.find("/old/"), std::string::npos) << line;
}

TEST_F(UpdaterTest, FailedSecondRenamePutsTheOldLauncherBack) {
    test::write_text("launcher", "old launcher");
    auto r = install::swap_executable("does-not-exist.new", "launcher");
    EXPECT_FALSE(r);
    EXPECT_EQ(test::read_text("launcher"), "old launcher");
    EXPECT_FALSE(fs::exists("launcher.bak"));
}

TEST(LauncherUpdateUrl, SpacesAreEncoded) {
    // The Windows names travel with their spaces encoded: a raw space is not a valid address.
    EXPECT_EQ(install::launcher_update_url("upd.example:8443", "/Velmora Launcher x64.exe"),
              "https://upd.example:8443/Velmora%20Launcher%20x64.exe");
    EXPECT_EQ(install::launcher_update_url("h", "/Velmora_Launcher.AppImage"),
              "https://h/Velmora_Launcher.AppImage");
}

} // namespace

#include "network/updater.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "support/devserver.hpp"
#include "support/test_support.hpp"

using velmora::CancelToken;
using velmora::TaskStatus;
namespace network = velmora::network;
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
        fs::create_directories(work_.path() / "tes3mp/resources");
        patch("patches/a.zip", "Velmora/a.txt", "A");
        patch("patches/b.zip", "Velmora/b.txt", "B");
        test::write_text(scenario_.path() / "files/patches/broken.zip", "PK\x03\x04 this is not an archive");
        cwd_ = std::make_unique<test::ScopedCwd>(work_.path());
        ASSERT_TRUE(velmora::log::open("launcher.log"));
    }
    void TearDown() override { velmora::log::close(); }

    void patch(const std::string& name, const std::string& entry, const std::string& content) {
        test::write_text(scenario_.path() / "files" / name / entry, content);
    }
    bool start_server() {
        server_ = std::make_unique<test::DevServer>(scenario_.path());
        return server_->started();
    }
    std::string log() { return test::read_text(work_.path() / "launcher.log"); }

    // Runs the task to its end and returns every record it sent.
    template <class F> std::vector<TaskStatus> run(F task) {
        auto [tx, rx] = velmora::make_channel<TaskStatus>();
        task(std::move(tx));
        std::vector<TaskStatus> out;
        while (auto r = rx.try_recv()) out.push_back(*r);
        return out;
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
    auto plan = network::plan_game_update(
        api_with({"https://h/patches/a.zip", "null", "https://h/patches/b.zip"}), "win32");
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (std::vector<std::string>{"null", "https://h/patches/b.zip"}));
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "patches/a.zip");
    EXPECT_TRUE(fs::is_directory("tes3mp/update"));
}

TEST_F(UpdaterTest, PlanFailures) {
    auto missing = network::plan_game_update(api_with({}), "win32");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error_title, "Ошибка обновления");
    EXPECT_EQ(missing.error().error_message, "Файл обновлений не найден!");
    EXPECT_TRUE(missing.error().done);

    // No list for this platform, or no "updates" at all: nothing to install.
    test::write_text("tes3mp/resources/updateId", "");
    EXPECT_EQ(network::plan_game_update(network::Api{}, "win32").value(), std::vector<std::string>{});
    EXPECT_EQ(network::plan_game_update(api_with({"https://h/x.zip"}), "win64").value(),
              std::vector<std::string>{});

    // Nothing pending on a read-only client folder.
    fs::permissions("tes3mp", fs::perms::owner_read | fs::perms::owner_exec);
    auto ro = network::plan_game_update(api_with({}), "win32");
    fs::permissions("tes3mp", fs::perms::owner_all);
    ASSERT_FALSE(ro);
    EXPECT_EQ(ro.error().error_title, "Ошибка файловой системы");
    EXPECT_EQ(ro.error().error_message,
              "Ошибка загрузки обновления!\nИгровые файлы доступны только для чтения!");
    EXPECT_NE(log().find("Error downloading update! tes3mp dir is read only!"), std::string::npos);
}

TEST_F(UpdaterTest, InstallsInOrderAndStopsAtAFailingPatch) {
    if (!start_server()) GTEST_SKIP() << server_->error();
    test::write_text("tes3mp/resources/updateId", "");
    fs::create_directories("tes3mp/update");
    auto records = run([&](auto tx) {
        network::update_game(std::move(tx),
                             {server_->https("/patches/a.zip"), "null",
                              server_->https("/patches/missing.zip"), server_->https("/patches/b.zip")},
                             CancelToken{});
    });
    ASSERT_FALSE(records.empty());
    const auto& last = records.back();
    EXPECT_TRUE(last.done);
    EXPECT_FALSE(last.success);
    EXPECT_EQ(last.error_title, "Сетевая ошибка");
    EXPECT_EQ(last.error_message, "Ошибка загрузки обновления!");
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
    auto records = run([&](auto tx) {
        network::update_game(std::move(tx), {server_->https("/patches/broken.zip")}, CancelToken{});
    });
    EXPECT_EQ(records.back().error_message, "Ошибка распаковки архива!");
    EXPECT_FALSE(fs::exists(network::PATCH_ARCHIVE));
    EXPECT_EQ(test::read_text("tes3mp/resources/updateId"), "");
}

TEST_F(UpdaterTest, EmptyListEndsWithOneDoneRecord) {
    auto records = run([&](auto tx) { network::update_game(std::move(tx), {}, CancelToken{}); });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].done);
    EXPECT_FALSE(records[0].failed());
}

TEST_F(UpdaterTest, SelfUpdateSwapsAndRefusesNonExecutables) {
    fs::copy_file("/bin/true", scenario_.path() / "files/Velmora_Launcher.AppImage");
    if (!start_server()) GTEST_SKIP() << server_->error();
    auto host = server_->https("").substr(std::string("https://").size());
    test::write_text("launcher", "old launcher");

    auto records = run(
        [&](auto tx) { network::update_launcher(std::move(tx), host, "1.1.7", "launcher", CancelToken{}); });
    ASSERT_TRUE(records.back().done);
    EXPECT_TRUE(records.back().success) << records.back().error_message.value_or("");
    EXPECT_EQ(test::read_text("launcher.bak"), "old launcher");
    EXPECT_EQ(test::read_text("launcher"), test::read_text("/bin/true"));
    EXPECT_TRUE((fs::status("launcher").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists("Velmora Launcher.AppImage.new"));

    // An HTML page where the executable should be: deleted, never swapped in.
    test::write_text(scenario_.path() / "files/Velmora_Launcher.AppImage", "<html>Not here</html>");
    server_.reset();
    ASSERT_TRUE(start_server());
    host = server_->https("").substr(std::string("https://").size());
    records = run(
        [&](auto tx) { network::update_launcher(std::move(tx), host, "1.1.7", "launcher", CancelToken{}); });
    EXPECT_FALSE(records.back().success);
    EXPECT_EQ(records.back().error_message, "Ошибка загрузки обновления лаунчера!");
    EXPECT_FALSE(fs::exists("Velmora Launcher.AppImage.new"));
    EXPECT_EQ(test::read_text("launcher"), test::read_text("/bin/true"));
}

TEST_F(UpdaterTest, FailedSecondRenamePutsTheOldLauncherBack) {
    test::write_text("launcher", "old launcher");
    auto r = network::swap_executable("does-not-exist.new", "launcher");
    EXPECT_FALSE(r);
    EXPECT_EQ(test::read_text("launcher"), "old launcher");
    EXPECT_FALSE(fs::exists("launcher.bak"));
}

TEST(LauncherFile, PlatformRows) {
    EXPECT_EQ(network::launcher_file_for("win32", true).remote_path, "/Velmora Launcher x32.exe");
    EXPECT_EQ(network::launcher_file_for("win64", true).remote_path, "/Velmora Launcher x64.exe");
    EXPECT_EQ(network::launcher_file_for("win64", true).local_name, "Velmora Launcher.exe.new");
    EXPECT_EQ(network::launcher_file_for("win32", false).remote_path, "/Velmora_Launcher.AppImage");
    EXPECT_EQ(network::launcher_file_for("win32", false).local_name, "Velmora Launcher.AppImage.new");
    // The Windows names travel with their spaces encoded: a raw space is not a valid address.
    EXPECT_EQ(network::launcher_update_url("upd.example:8443", "/Velmora Launcher x64.exe"),
              "https://upd.example:8443/Velmora%20Launcher%20x64.exe");
    EXPECT_EQ(network::launcher_update_url("h", "/Velmora_Launcher.AppImage"),
              "https://h/Velmora_Launcher.AppImage");
    EXPECT_TRUE(network::looks_like_own_executable("\x7f"
                                                   "ELF\x02"));
    EXPECT_FALSE(network::looks_like_own_executable("<html"));
    EXPECT_FALSE(network::looks_like_own_executable(""));
}

} // namespace

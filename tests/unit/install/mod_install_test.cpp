#include "install/mod_install.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "support/devserver.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
using velmora::CancelToken;
using velmora::TaskStatus;
using namespace velmora::network;
using namespace velmora::install;
namespace test = velmora::test;
namespace stdfs = std::filesystem;

namespace {

using velmora::test::ScopedEnv;

std::vector<TaskStatus> drain(velmora::Receiver<TaskStatus>& rx) {
    std::vector<TaskStatus> out;
    while (auto r = rx.try_recv()) out.push_back(*r);
    return out;
}

// The devserver serves archives made from folders of the scenario; the launcher folder is a fresh
// working folder with MODS.
class ModInstallTest : public testing::Test {
protected:
    void SetUp() override {
        file("mods/Rain.zip/Rain/rain.esp", "rain");
        file("mods/Rain.zip/Rain/mod.txt", "Дождь");
        file("mods/Big_Rain Pack.zip/Big Rain Pack/big.esp", "big");
        file("mods/Broken.zip", "not a zip archive");
        file("gp/a.zip/SkyA/textures/sky.dds", "sky");
        file("gp/a.zip/SkyA/readme.txt", "a");
        file("gp/b.zip/SkyB/meshes/cloud.nif", "cloud");
        file("gp/b.zip/SkyB/readme.txt", "b");
        test::write_text(
            scenario_.path() / "catalogue" / "gp.json",
            R"([{"title":"Sky","description":"Небо","urls":"{HTTPS}/gp/a.zip\r\n{HTTPS}/gp/b.zip",
                              "image_url":""}])");
        // The second record lacks "porting": the whole answer is refused.
        test::write_text(
            scenario_.path() / "catalogue" / "mods.json",
            R"([{"title":"Rain","description":"d","author":"a","porting":"","url":"u","image_url":""},
                             {"title":"Bad","description":"d","author":"a","url":"u","image_url":""}])");
        stdfs::create_directories(work_.path() / "MODS");
        ASSERT_TRUE(velmora::log::open(work_.str("launcher.log")));
        server_ = std::make_unique<test::DevServer>(scenario_.path());
        if (!server_->started()) GTEST_SKIP() << server_->error();
    }
    void TearDown() override { velmora::log::close(); }

    void file(std::string_view rel, std::string_view content) const {
        test::write_text(scenario_.path() / "files" / rel, content);
    }
    stdfs::path mods(std::string_view rel = {}) const { return work_.path() / "MODS" / rel; }
    std::string log_text() const {
        velmora::log::close();
        return test::read_text(work_.path() / "launcher.log");
    }
    std::vector<std::string> mods_listing() const {
        std::vector<std::string> out;
        for (const auto& e : stdfs::recursive_directory_iterator(mods()))
            out.push_back(stdfs::relative(e.path(), mods()).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::size_t requests_for(std::string_view path) const {
        std::size_t n = 0;
        for (const auto& line : server_->requests())
            if (line.find(std::string(" ") + std::string(path) + " ") != std::string::npos) ++n;
        return n;
    }

    std::vector<TaskStatus> run_mod(const std::string& url) {
        auto [tx, rx] = velmora::make_channel<TaskStatus>();
        install_mod(url, tx, CancelToken());
        return drain(rx);
    }
    std::vector<TaskStatus> run_pack(const GpApiStruct& pack) {
        auto [tx, rx] = velmora::make_channel<TaskStatus>();
        install_pack(pack, tx, CancelToken());
        return drain(rx);
    }

    static void expect_done(const std::vector<TaskStatus>& records) {
        ASSERT_GE(records.size(), 2u); // progress, then the final record
        for (const auto& r : records) EXPECT_FALSE(r.failed());
        EXPECT_TRUE(records.back().done);
        EXPECT_FALSE(records.back().success);
        EXPECT_EQ(records.back().percent, 0.0f);
        EXPECT_EQ(std::count_if(records.begin(), records.end(), [](auto& r) { return r.done; }), 1);
    }
    static void expect_error(const std::vector<TaskStatus>& records, std::string_view title,
                             std::string_view message) {
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().error_title, title);
        EXPECT_EQ(records.back().error_message, message);
        for (const auto& r : records) EXPECT_FALSE(r.done);
    }

    test::TempDir scenario_;
    test::TempDir work_;
    test::ScopedCwd cwd_{work_.path()};
    ScopedEnv trusted_{"VELMORA_TRUSTED_DOWNLOAD_HOSTS", nullptr};
    std::unique_ptr<test::DevServer> server_;
};

TEST_F(ModInstallTest, ModArchiveIsUnpackedWithItsTopFolderAndDeleted) {
    const auto url = server_->https("/mods/Big_Rain%20Pack.zip");
    EXPECT_FALSE(online_mod_installed(url));
    expect_done(run_mod(url));
    EXPECT_EQ(test::read_text(mods("Big Rain Pack/big.esp")), "big");
    EXPECT_TRUE(online_mod_installed(url));

    expect_done(run_mod(server_->https("/mods/Rain.zip")));
    EXPECT_EQ(mods_listing(), (std::vector<std::string>{"Big Rain Pack", "Big Rain Pack/big.esp", "Rain",
                                                        "Rain/mod.txt", "Rain/rain.esp"}));
}

TEST_F(ModInstallTest, UnpackFailureKeepsTheArchiveAndSaysSo) {
    auto records = run_mod(server_->https("/mods/Broken.zip"));
    expect_error(records, UNPACK_FAILED_TITLE, UNPACK_FAILED_MESSAGE);
    EXPECT_TRUE(stdfs::exists(mods("Broken.zip")));
    EXPECT_NE(log_text().find("Error unpacking mod: "), std::string::npos);
}

TEST_F(ModInstallTest, DownloadFailureEndsWithTheInstallMessage) {
    ASSERT_TRUE(server_->fault("404", "/mods/Rain.zip"));
    auto records = run_mod(server_->https("/mods/Rain.zip"));
    ASSERT_GE(records.size(), 2u); // the downloader's own error, then the install's
    EXPECT_TRUE(records[records.size() - 2].failed());
    expect_error(records, DOWNLOAD_FAILED_TITLE, DOWNLOAD_FAILED_MESSAGE);
    // Plain HTTP is refused by the downloader's policy.
    expect_error(run_mod(server_->http("/mods/Rain.zip")), DOWNLOAD_FAILED_TITLE, DOWNLOAD_FAILED_MESSAGE);
    EXPECT_FALSE(stdfs::exists(mods("Rain")));
}

TEST_F(ModInstallTest, PackFromTheCatalogueUnpacksBothArchivesIntoOneFolder) {
    ScopedEnv site{"VELMORA_SITE_BASE_URL", server_->https("").c_str()};
    auto [gp_tx, gp_rx] = velmora::make_channel<std::vector<GpApiStruct>>();
    fetch_graphical_packs(gp_tx, CancelToken());
    auto packs = gp_rx.try_recv();
    ASSERT_TRUE(packs.has_value());
    ASSERT_EQ(packs->size(), 1u);
    EXPECT_EQ(pack_archive_urls(packs->front().urls),
              (std::vector<std::string>{server_->https("/gp/a.zip"), server_->https("/gp/b.zip")}));

    expect_done(run_pack(packs->front()));
    EXPECT_EQ(mods_listing(), (std::vector<std::string>{"Sky_pack", "Sky_pack/meshes",
                                                        "Sky_pack/meshes/cloud.nif", "Sky_pack/readme.txt",
                                                        "Sky_pack/textures", "Sky_pack/textures/sky.dds"}));
    EXPECT_EQ(test::read_text(mods("Sky_pack/readme.txt")), "b"); // the later archive wins

    // The mods catalogue holds a record without "porting": the page gets an empty list.
    auto [mods_tx, mods_rx] = velmora::make_channel<std::vector<ModsApiStruct>>();
    fetch_mods(mods_tx, CancelToken());
    auto list = mods_rx.try_recv();
    ASSERT_TRUE(list.has_value());
    EXPECT_TRUE(list->empty());
}

TEST_F(ModInstallTest, PackFailingOnItsSecondArchiveKeepsTheFirst) {
    const GpApiStruct pack{"Sky", "",
                           server_->https("/gp/a.zip") + "\r\n" + server_->https("/gp/missing.zip"), ""};
    expect_error(run_pack(pack), DOWNLOAD_FAILED_TITLE, DOWNLOAD_FAILED_MESSAGE);
    EXPECT_EQ(test::read_text(mods("Sky_pack/textures/sky.dds")), "sky");
    EXPECT_FALSE(stdfs::exists(mods("a.zip")));
}

TEST_F(ModInstallTest, HostileNamesAreRefusedBeforeAnythingIsWritten) {
    const std::string good = server_->https("/mods/Rain.zip");
    struct Case {
        std::string url;
        std::string named; // the refused name, as the message shows it
    };
    const Case mod_cases[] = {
        {server_->https("/mods/"), "''"},
        {server_->https("/mods/.."), "'..'"},
        {server_->https("/mods/CON.zip"), "'CON.zip'"},
        {server_->https("/mods/lpt9"), "'lpt9'"},
        {server_->https("/mods/a:b.zip"), "'a:b.zip'"},
        {server_->https("/mods/..\\..\\evil.zip"), "'..\\..\\evil.zip'"},
        {server_->https("/mods/tab\there.zip"), "'tab?here.zip'"},
        {server_->https("/mods/Rain_.zip"), "'Rain '"}, // the file name is fine, the folder is not
        {server_->https("/mods/..zip"), "'.'"},
    };
    for (const auto& c : mod_cases) {
        auto records = run_mod(c.url);
        ASSERT_EQ(records.size(), 1u) << c.url;
        EXPECT_EQ(records[0].error_title, DOWNLOAD_FAILED_TITLE);
        ASSERT_TRUE(records[0].error_message) << c.url;
        EXPECT_NE(records[0].error_message->find(c.named), std::string_view::npos)
            << c.url << " -> " << *records[0].error_message;
    }
    const GpApiStruct pack_cases[] = {
        {"../evil", "", good, ""},
        {"a/b", "", good, ""},
        {"C:", "", good, ""},
        {"COM1.", "", good, ""},
        {"", "", good, ""},
        {"Line\nbreak", "", good, ""},
        {"Sky", "", good + "\r\n" + server_->https("/gp/NUL"), ""}, // a bad second address
    };
    for (const auto& p : pack_cases) {
        auto records = run_pack(p);
        ASSERT_EQ(records.size(), 1u) << p.title;
        EXPECT_EQ(records[0].error_title, DOWNLOAD_FAILED_TITLE);
    }
    EXPECT_TRUE(mods_listing().empty());
    EXPECT_EQ(requests_for("/mods/Rain.zip"), 0u);
}

TEST(PlainName, WhatMayBeOneNameInsideMods) {
    const std::pair<std::string_view, bool> cases[] = {
        {"Rain", true},         {"Big Rain Pack", true}, {"Дождь.zip", true}, {"..zip", true},
        {"CONSOLE.zip", true},  {"COM10", true},         {"", false},         {".", false},
        {"..", false},          {"a.", false},           {"a ", false},       {"a/b", false},
        {"a\\b", false},        {"C:", false},           {"a*b", false},      {"a?b", false},
        {"a\"b", false},        {"a<b>", false},         {"a|b", false},      {"a\x7f", false},
        {"a\x01", false},       {"con", false},          {"Nul.txt", false},  {"AUX .zip", false},
        {"com1.tar.gz", false}, {"LPT¹", false},         {"CONIN$", false},   {"\xff\xfe", false},
    };
    for (auto [name, ok] : cases) EXPECT_EQ(check_plain_name(name).has_value(), ok) << name;
    EXPECT_FALSE(check_plain_name(std::string(256, 'a')));
}

TEST(OnlineModNames, FolderAndArchiveNamesFromTheAddress) {
    EXPECT_EQ(archive_file_name("https://h/m/Big_Rain%20Pack.zip"), "Big_Rain%20Pack.zip");
    EXPECT_EQ(online_mod_folder_name("https://h/m/Big_Rain%20Pack.zip"), "Big Rain Pack");
    EXPECT_EQ(pack_folder_name("Sky"), "Sky_pack");
    EXPECT_EQ(pack_archive_urls("a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(pack_archive_urls(""), std::vector<std::string>{});
}

} // namespace

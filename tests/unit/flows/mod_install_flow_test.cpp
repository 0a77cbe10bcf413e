/*
 * Exercises mod and pack installation against a local devserver, which serves zip archives built
 * from scenario folders and can inject faults such as 404, stall and tamper. The fixture writes
 * the scenario, makes a working folder with MODS, opens the log and starts the server. Its helpers
 * either call `install_mod` or `install_pack` directly and drain the progress channel, or drive
 * `ModInstallFlow` frame by frame with `poll`. The tests cover unpacking into MODS, and archives
 * kept after a failure or cancel with the rest fetched by range request. They also cover name
 * checks made before any request, the flow's phase changes, and the Russian texts for progress,
 * cancel and errors.
 */
#include "flows/mod_install_flow.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "flows/catalogue.hpp"
#include "install/mod_install.hpp"
#include "network/download.hpp"
#include "support/devserver.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
using velmora::CancelToken;
using namespace velmora::network;
using namespace velmora::flows;
using velmora::install::mod_archive_path;
using velmora::install::online_mod_installed;
using velmora::install::pack_archive_urls;
namespace test = velmora::test;
namespace stdfs = std::filesystem;

namespace {

using velmora::test::ScopedEnv;

// Bytes that do not compress: a flipped byte among them breaks its entry, and half an archive of
// them is half its length.
std::string noise(std::size_t size, unsigned seed) {
    // Each byte is the top 8 bits of a state advanced once per byte from `seed`. The same seed and
    // size always give the same bytes, so a test can compare an unpacked file against a fresh
    // `noise(size, seed)`.
    std::string out(size, '\0');
    for (auto& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// The devserver serves archives made from folders of the scenario; the launcher folder is a fresh
// working folder with MODS.
class ModInstallFlowTest : public testing::Test {
protected:
    void SetUp() override {
        // A path segment ending in ".zip" names an archive the devserver builds, and the rest is
        // the entry inside it. For example, this line puts `Rain/rain.esp` into `/mods/Rain.zip`.
        file("mods/Rain.zip/Rain/rain.esp", "rain");
        file("mods/Rain.zip/Rain/mod.txt", "Дождь");
        file("mods/Big_Rain Pack.zip/Big Rain Pack/big.esp", "big");
        // A plain file rather than a folder: it is served as its own bytes, which are not a zip,
        // so unpacking fails.
        file("mods/Broken.zip", "not a zip archive");
        file("gp/a.zip/SkyA/textures/sky.dds", "sky");
        file("gp/a.zip/SkyA/readme.txt", "a");
        file("gp/b.zip/SkyB/meshes/cloud.nif", "cloud");
        file("gp/b.zip/SkyB/readme.txt", "b");
        // The two archive addresses are separated by CRLF. The pack test later expects them split
        // into the server's two https URLs.
        test::write_text(
            scenario_.path() / "catalogue" / "gp.json",
            R"([{"title":"Sky","description":"Небо","urls":"{HTTPS}/gp/a.zip\r\n{HTTPS}/gp/b.zip",
                              "image_url":""}])");
        // The second record lacks "porting": the whole answer is refused.
        test::write_text(
            scenario_.path() / "catalogue" / "mods.json",
            R"([{"title":"Rain","description":"d","author":"a","porting":"","url":"u","image_url":""},
                             {"title":"Bad","description":"d","author":"a","url":"u","image_url":""}])");
        // Installs write into MODS and `mods_listing` walks it, so the folder must exist before
        // any test runs.
        stdfs::create_directories(work_.path() / "MODS");
        // The log goes to the working folder so `log_text` can read it back; `TearDown` closes it.
        ASSERT_TRUE(velmora::appcore::log::open(work_.str("launcher.log")));
        server_ = std::make_unique<test::DevServer>(scenario_.path());
        // A server that cannot start skips the test, reporting its error, rather than failing it.
        if (!server_->started()) GTEST_SKIP() << server_->error();
    }
    void TearDown() override { velmora::appcore::log::close(); }

    void file(std::string_view rel, std::string_view content) const {
        test::write_text(scenario_.path() / "files" / rel, content);
    }
    stdfs::path mods(std::string_view rel = {}) const { return work_.path() / "MODS" / rel; }
    // The log is closed before reading so what was written is on disk. A test therefore calls this
    // only once it has finished logging.
    std::string log_text() const {
        velmora::appcore::log::close();
        return test::read_text(work_.path() / "launcher.log");
    }
    // Paths relative to MODS, in generic form and sorted, so the expected vectors do not depend on
    // iteration order or separators. Folders appear as entries of their own.
    std::vector<std::string> mods_listing() const {
        std::vector<std::string> out;
        for (const auto& e : stdfs::recursive_directory_iterator(mods()))
            out.push_back(stdfs::relative(e.path(), mods()).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Matches the path between spaces, so "/mods/Rain.zip" does not also count a request for a
    // longer path that begins with it.
    std::size_t requests_for(std::string_view path) const {
        std::size_t n = 0;
        for (const auto& line : server_->requests())
            if (line.find(std::string(" ") + std::string(path) + " ") != std::string::npos) ++n;
        return n;
    }

    // Polls the page's flow until `done` holds (or a bounded number of frames passed).
    template <class Done> static bool poll_until(ModInstallFlow& flow, Done done) {
        // Up to 4000 polls, sleeping 2 ms only while `done` fails, so a bound of about eight
        // seconds. It returns the final check so the caller can assert on it.
        for (int i = 0; i < 4000 && !done(flow.view()); ++i) {
            flow.poll();
            if (!done(flow.view())) std::this_thread::sleep_for(2ms);
        }
        return done(flow.view());
    }
    // An install through the page's flow cancelled while its download stands part-way; the bytes kept.
    std::uint64_t cancel_part_way(velmora::TaskRuntime& runtime, ModInstallFlow& flow,
                                  const ModsApiStruct& mod) {
        // Needs a stall fault on the mod's address. Otherwise the download could finish before
        // `progress.done` is seen between zero and total.
        EXPECT_TRUE(flow.install_mod(runtime, mod));
        EXPECT_TRUE(poll_until(flow, [](const InstallView& v) { return v.progress.done > 0; }));
        // The returned byte count lets the caller check that a later resume asks for a range
        // starting there.
        const std::uint64_t kept = flow.view().progress.done;
        EXPECT_LT(kept, flow.view().progress.total);
        EXPECT_TRUE(flow.cancel());
        EXPECT_TRUE(
            poll_until(flow, [](const InstallView& v) { return v.phase != InstallPhase::Cancelling; }));
        EXPECT_EQ(flow.view().phase, InstallPhase::Cancelled);
        return kept;
    }
    // The last request the devserver had for `path`.
    std::string last_request_for(std::string_view path) const {
        std::string last;
        for (const auto& line : server_->requests())
            if (line.find(std::string(" ") + std::string(path) + " ") != std::string::npos) last = line;
        return last;
    }

    // The task's outcome and the progress it sent.
    struct Run {
        // `install_mod` and `install_pack` return before their progress is drained, so the channel
        // then holds every update the run sent.
        std::expected<void, InstallFailure> outcome;
        std::vector<velmora::appcore::Progress> progress;
    };
    Run run_mod(const std::string& url) {
        auto [tx, rx] = velmora::make_channel<velmora::appcore::Progress>();
        // Only the fifth field, the address, matters here; the title is a placeholder "t".
        Run run{install_mod(ModsApiStruct{"t", "", "", "", url, ""}, tx, CancelToken()), {}};
        while (auto p = rx.try_recv()) run.progress.push_back(*p);
        return run;
    }
    Run run_pack(const GpApiStruct& pack) {
        auto [tx, rx] = velmora::make_channel<velmora::appcore::Progress>();
        Run run{install_pack(pack, tx, CancelToken()), {}};
        while (auto p = rx.try_recv()) run.progress.push_back(*p);
        return run;
    }

    // A finished install must end on an Unpacking update at 100 percent.
    static void expect_done(const Run& run) {
        ASSERT_TRUE(run.outcome) << install_error_text(run.outcome.error()).message;
        ASSERT_FALSE(run.progress.empty());
        EXPECT_EQ(run.progress.back().phase, velmora::appcore::Phase::Unpacking);
        EXPECT_EQ(run.progress.back().percent(), 100.0f);
    }
    static void expect_error(const Run& run, std::string_view title, std::string_view message) {
        ASSERT_FALSE(run.outcome);
        const ErrorText text = install_error_text(run.outcome.error());
        EXPECT_EQ(text.title, title);
        EXPECT_EQ(text.message, message);
    }

    // Member order matters. The two folders are built before `cwd_` switches into `work_`, so
    // relative paths resolve there. In reverse order `server_` stops first and the working folder
    // is restored before the folders are removed.
    test::TempDir scenario_;
    test::TempDir work_;
    test::ScopedCwd cwd_{work_.path()};
    ScopedEnv trusted_{"VELMORA_TRUSTED_DOWNLOAD_HOSTS", nullptr};
    std::unique_ptr<test::DevServer> server_;
};

TEST_F(ModInstallFlowTest, ModArchiveIsUnpackedWithItsTopFolderAndDeleted) {
    // The %20 decodes to a space. The installed folder "Big Rain Pack" is the archive's top
    // folder, not the "Big_Rain" spelling of the address.
    const auto url = server_->https("/mods/Big_Rain%20Pack.zip");
    EXPECT_FALSE(online_mod_installed(url));
    expect_done(run_mod(url));
    EXPECT_EQ(test::read_text(mods("Big Rain Pack/big.esp")), "big");
    EXPECT_TRUE(online_mod_installed(url));

    expect_done(run_mod(server_->https("/mods/Rain.zip")));
    // Only folders remain: each archive was deleted once unpacked.
    EXPECT_EQ(mods_listing(), (std::vector<std::string>{"Big Rain Pack", "Big Rain Pack/big.esp", "Rain",
                                                        "Rain/mod.txt", "Rain/rain.esp"}));
}

TEST_F(ModInstallFlowTest, UnpackFailureKeepsTheArchiveAndSaysSo) {
    const auto url = server_->https("/mods/Broken.zip");
    expect_error(run_mod(url), UNPACK_FAILED_TITLE, UNPACK_FAILED_MESSAGE);
    // After a failed unpack the archive stays, but with no resume tag, so the next try downloads
    // it again instead of treating it as complete.
    EXPECT_TRUE(stdfs::exists(mod_archive_path(url)));
    // Never again taken as complete: the next try fetches it afresh.
    EXPECT_EQ(recorded_resume_tag(mod_archive_path(url)), std::nullopt);
    EXPECT_NE(log_text().find("Error unpacking mod: "), std::string::npos);
}

// An archive that breaks half-way through unpacking leaves nothing that reads as installed, and the
// next try does not unpack the same broken bytes again.
TEST_F(ModInstallFlowTest, ArchiveBrokenHalfWayInstallsNothingAndTheRetryFetchesItAfresh) {
    file("mods/Torn.zip/Torn/a.esp", "first");
    // A small first entry, then 20000 incompressible bytes. A tampered byte lands in an entry
    // after unpacking has begun, which checks that a half-written folder does not count as
    // installed.
    file("mods/Torn.zip/Torn/z.bin", noise(20000, 3));
    const auto url = server_->https("/mods/Torn.zip");
    ASSERT_TRUE(server_->fault("tamper", "/mods/Torn.zip"));
    expect_error(run_mod(url), UNPACK_FAILED_TITLE, UNPACK_FAILED_MESSAGE);
    ASSERT_FALSE(server_->fault_hits().empty());
    EXPECT_FALSE(online_mod_installed(url));
    // The broken archive stays for a look, without the record that would take it as complete.
    const std::string archive_name = stdfs::path(mod_archive_path(url)).filename().string();
    // Only the archive file is left: no Torn folder and no leftover unpacking folder.
    EXPECT_EQ(mods_listing(), std::vector<std::string>{archive_name});

    ASSERT_TRUE(server_->fault("none"));
    expect_done(run_mod(url));
    EXPECT_TRUE(test::read_text(mods("Torn/z.bin")) == noise(20000, 3)); // random bytes: not printed
    EXPECT_EQ(mods_listing(), (std::vector<std::string>{"Torn", "Torn/a.esp", "Torn/z.bin"}));
}

// "Отменить" while the archive is being unpacked leaves nothing that reads as installed; the next try
// takes the downloaded archive as it is and unpacks it again.
TEST_F(ModInstallFlowTest, CancelWhileUnpackingLeavesNothingInstalledAndContinueInstalls) {
    const auto url = server_->https("/mods/Rain.zip");
    const ModsApiStruct rain{"Rain", "", "", "", url, ""};
    CancelToken cancel;
    auto [tx, rx] = velmora::make_channel<velmora::appcore::Progress>();
    // The first unpacked entry cancels: the entries after it are never written.
    bool cancelled_unpacking = false;
    // The wake callback runs whenever progress is sent. It drains the channel and cancels at the
    // first Unpacking update with `done` above zero, so only one entry is written before the
    // cancel.
    rx.set_wake([&, &rx = rx] {
        while (auto p = rx.try_recv())
            if (p->phase == velmora::appcore::Phase::Unpacking && p->done > 0 && !cancelled_unpacking) {
                cancelled_unpacking = true;
                cancel.cancel();
            }
    });
    auto first = install_mod(rain, tx, cancel);
    ASSERT_TRUE(cancelled_unpacking);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().error.kind, velmora::ErrorKind::Cancelled);
    EXPECT_FALSE(online_mod_installed(url));
    const std::string archive = mod_archive_path(url);
    const std::string archive_name = stdfs::path(archive).filename().string();
    // After a cancel during unpacking, MODS holds the archive and a ".part" file beside it, and no
    // mod folder.
    EXPECT_EQ(mods_listing(), (std::vector<std::string>{archive_name, archive_name + ".part"}));
    const auto length = stdfs::file_size(archive);

    expect_done(run_mod(url));
    EXPECT_EQ(mods_listing(), (std::vector<std::string>{"Rain", "Rain/mod.txt", "Rain/rain.esp"}));
    EXPECT_EQ(test::read_text(mods("Rain/mod.txt")), "Дождь");
    // The archive was not fetched again: the continuation asked only for what lies past its end.
    const auto range = "range=bytes=" + std::to_string(length) + "-" + std::to_string(length);
    EXPECT_NE(last_request_for("/mods/Rain.zip").find(range), std::string::npos);
}

// What a killed run left in the unpacking folder is not part of the next install.
TEST_F(ModInstallFlowTest, StaleUnpackingFolderIsRemovedBeforeTheNextInstall) {
    const auto url = server_->https("/mods/Rain.zip");
    // A file planted in Rain's unpacking folder stands for what a killed run left behind. The
    // listing after the install must not contain `stale.esp`.
    const std::string staging = velmora::install::staging_path("Rain");
    test::write_text(stdfs::path(staging) / "Rain" / "stale.esp", "old");
    EXPECT_FALSE(online_mod_installed(url));
    expect_done(run_mod(url));
    EXPECT_EQ(mods_listing(), (std::vector<std::string>{"Rain", "Rain/mod.txt", "Rain/rain.esp"}));
}

// Two catalogue addresses that end alike never share an archive: what a cancelled install of one
// left is not continued as the other, and stays for its own "Продолжить".
TEST_F(ModInstallFlowTest, AddressesEndingAlikeNeverShareAPartialArchive) {
    // Both addresses end in "download.zip", so the archive paths must differ by more than the last
    // segment.
    file("mods/1/download.zip/Alpha/alpha.bin", noise(8000, 1));
    file("mods/2/download.zip/Beta/beta.bin", noise(8000, 2));
    const ModsApiStruct alpha{"Alpha", "", "", "", server_->https("/mods/1/download.zip"), ""};
    velmora::TaskRuntime runtime;
    ModInstallFlow flow;
    // Stalling the first address keeps its download part-way so it can be cancelled with bytes
    // kept.
    ASSERT_TRUE(server_->fault("stall", "/mods/1/download.zip"));
    const std::uint64_t kept = cancel_part_way(runtime, flow, alpha);
    ASSERT_GT(kept, 0u);
    ASSERT_TRUE(server_->fault("none"));

    expect_done(run_mod(server_->https("/mods/2/download.zip")));
    EXPECT_TRUE(test::read_text(mods("Beta/beta.bin")) == noise(8000, 2));
    // Installing Beta neither used nor removed Alpha's partial archive.
    EXPECT_FALSE(stdfs::exists(mods("Alpha")));

    // Resume continues the cancelled Alpha install, and its request must start at the kept byte
    // count.
    ASSERT_TRUE(flow.resume(runtime));
    ASSERT_TRUE(poll_until(flow, [](const InstallView& v) { return v.phase != InstallPhase::Installing; }));
    ASSERT_EQ(flow.view().phase, InstallPhase::Done) << flow.view().error_message;
    EXPECT_TRUE(test::read_text(mods("Alpha/alpha.bin")) == noise(8000, 1));
    EXPECT_NE(last_request_for("/mods/1/download.zip").find("range=bytes=" + std::to_string(kept) + "-"),
              std::string::npos);
    EXPECT_EQ(mods_listing(),
              (std::vector<std::string>{"Alpha", "Alpha/alpha.bin", "Beta", "Beta/beta.bin"}));
}

TEST_F(ModInstallFlowTest, DownloadFailureEndsWithTheInstallMessage) {
    ASSERT_TRUE(server_->fault("404", "/mods/Rain.zip"));
    // Both the 404 and the plain-HTTP address end with the same download message, and neither
    // leaves a Rain folder.
    expect_error(run_mod(server_->https("/mods/Rain.zip")), DOWNLOAD_FAILED_TITLE, DOWNLOAD_FAILED_MESSAGE);
    // Plain HTTP is refused by the downloader's policy.
    expect_error(run_mod(server_->http("/mods/Rain.zip")), DOWNLOAD_FAILED_TITLE, DOWNLOAD_FAILED_MESSAGE);
    EXPECT_FALSE(stdfs::exists(mods("Rain")));
}

TEST_F(ModInstallFlowTest, PackFromTheCatalogueUnpacksBothArchivesIntoOneFolder) {
    // Points the site base at the devserver so the catalogue fetches read the scenario's catalogue
    // files.
    ScopedEnv site{"VELMORA_SITE_BASE_URL", server_->https("").c_str()};
    auto [gp_tx, gp_rx] = velmora::make_channel<velmora::network::CatalogueAnswer<GpApiStruct>>();
    velmora::network::fetch_graphical_packs(gp_tx, CancelToken());
    // Receiving right after the call relies on the fetch having sent its answer before returning.
    auto answer = gp_rx.try_recv();
    ASSERT_TRUE(answer && *answer);
    const auto& packs = *answer;
    ASSERT_EQ(packs->size(), 1u);
    EXPECT_EQ(pack_archive_urls(packs->front().urls),
              (std::vector<std::string>{server_->https("/gp/a.zip"), server_->https("/gp/b.zip")}));

    expect_done(run_pack(packs->front()));
    // Both archives merge into one "<title>_pack" folder, and their top folders SkyA and SkyB are
    // dropped.
    EXPECT_EQ(mods_listing(), (std::vector<std::string>{"Sky_pack", "Sky_pack/meshes",
                                                        "Sky_pack/meshes/cloud.nif", "Sky_pack/readme.txt",
                                                        "Sky_pack/textures", "Sky_pack/textures/sky.dds"}));
    EXPECT_EQ(test::read_text(mods("Sky_pack/readme.txt")), "b"); // the later archive wins

    // The mods catalogue holds a record without "porting": the page gets the failure to show.
    auto [mods_tx, mods_rx] = velmora::make_channel<velmora::network::CatalogueAnswer<ModsApiStruct>>();
    velmora::network::fetch_mods(mods_tx, CancelToken());
    auto list = mods_rx.try_recv();
    ASSERT_TRUE(list.has_value());
    // An answer did arrive, but it holds an error, because the mods catalogue has a record without
    // "porting".
    ASSERT_FALSE(*list);
    EXPECT_EQ(catalogue_error_text(list->error()).title, "Не удалось загрузить каталог");
}

// A pack is moved into place only once every archive unpacked: a failure on the second archive
// leaves no pack folder, and the next try does not fetch the first archive again.
TEST_F(ModInstallFlowTest, PackFailingOnItsSecondArchiveInstallsNothingAndKeepsTheFirstDownload) {
    const auto first = server_->https("/gp/a.zip");
    // Pack addresses are joined by CRLF, the same form the catalogue uses.
    const GpApiStruct pack{"Sky", "", first + "\r\n" + server_->https("/gp/later.zip"), ""};
    ASSERT_TRUE(server_->fault("404", "/gp/later.zip"));
    expect_error(run_pack(pack), DOWNLOAD_FAILED_TITLE, DOWNLOAD_FAILED_MESSAGE);
    EXPECT_FALSE(stdfs::exists(mods("Sky_pack")));
    // The first archive was downloaded completely and tagged with its address, so the retry can
    // reuse it.
    EXPECT_EQ(recorded_resume_tag(mod_archive_path(first)), first);
    const auto length = stdfs::file_size(mod_archive_path(first));

    file("gp/later.zip/SkyL/later.txt", "l");
    ASSERT_TRUE(server_->fault("none"));
    expect_done(run_pack(pack));
    EXPECT_EQ(mods_listing(),
              (std::vector<std::string>{"Sky_pack", "Sky_pack/later.txt", "Sky_pack/readme.txt",
                                        "Sky_pack/textures", "Sky_pack/textures/sky.dds"}));
    // The retry asks only from the first archive's end, confirming that the first archive was not
    // downloaded again.
    const auto range = "range=bytes=" + std::to_string(length) + "-" + std::to_string(length);
    EXPECT_NE(last_request_for("/gp/a.zip").find(range), std::string::npos);
}

TEST_F(ModInstallFlowTest, HostileNamesAreRefusedBeforeAnythingIsWritten) {
    const std::string good = server_->https("/mods/Rain.zip");
    struct Case {
        std::string url;
        std::string named; // the refused name, as the message shows it
    };
    // Each address must be refused with the quoted name in the message. The mod folder name comes
    // from the archive name without ".zip", so "..zip" gives "." and "Rain_.zip" gives "Rain ".
    // The tab is shown as '?'.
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
        {server_->https("/mods/.Rain-1.partial.zip"), "'.Rain-1.partial'"}, // an unpacking folder's name
    };
    for (const auto& c : mod_cases) {
        auto run = run_mod(c.url);
        ASSERT_FALSE(run.outcome) << c.url;
        // No progress was sent, so each refusal came before any download started.
        EXPECT_TRUE(run.progress.empty()) << c.url;
        const ErrorText text = install_error_text(run.outcome.error());
        EXPECT_EQ(text.title, DOWNLOAD_FAILED_TITLE);
        EXPECT_NE(text.message.find(c.named), std::string::npos) << c.url << " -> " << text.message;
    }
    // A pack is refused for a bad title (slashes, a drive, a reserved name, an empty title or a
    // line break) or for any bad address, even when the first address is fine.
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
        auto run = run_pack(p);
        ASSERT_FALSE(run.outcome) << p.title;
        EXPECT_TRUE(run.progress.empty()) << p.title;
        EXPECT_EQ(install_error_text(run.outcome.error()).title, DOWNLOAD_FAILED_TITLE);
    }
    EXPECT_TRUE(mods_listing().empty());
    // Not one request reached the good Rain address, so every pack was refused before its first
    // archive was fetched.
    EXPECT_EQ(requests_for("/mods/Rain.zip"), 0u);
}

// The page's view through a failed install, its acknowledgement, a retry and a second install: each
// install gets channels of its own, so nothing of an earlier one leaks into the next.
TEST_F(ModInstallFlowTest, FailureAcknowledgeRetryAndDone) {
    velmora::TaskRuntime runtime;
    ModInstallFlow flow;
    // This waits for one exact phase, up to 2000 polls with a 5 ms sleep, and overrides the
    // fixture's `poll_until` inside this test.
    auto poll_until = [&](InstallPhase wanted) {
        for (int i = 0; i < 2000 && flow.view().phase != wanted; ++i) {
            flow.poll();
            if (flow.view().phase != wanted) std::this_thread::sleep_for(5ms);
        }
        return flow.view().phase == wanted;
    };
    const ModsApiStruct broken{"Broken", "", "", "", server_->https("/mods/Missing.zip"), ""};
    const ModsApiStruct rain{"Rain", "", "", "", server_->https("/mods/Rain.zip"), ""};
    ASSERT_TRUE(server_->fault("404", "/mods/Missing.zip"));
    ASSERT_TRUE(flow.install_mod(runtime, broken));
    EXPECT_EQ(flow.view().phase, InstallPhase::Installing);
    EXPECT_EQ(flow.view().title, "Broken");
    EXPECT_FALSE(flow.install_mod(runtime, rain)) << "one install at a time";
    ASSERT_TRUE(poll_until(InstallPhase::Failed));
    EXPECT_EQ(flow.view().error_title, DOWNLOAD_FAILED_TITLE);
    EXPECT_EQ(flow.view().error_message, DOWNLOAD_FAILED_MESSAGE);
    EXPECT_FALSE(flow.install_mod(runtime, rain)) << "the error shows until acknowledged";

    // Retry runs the same install again; it fails the same way.
    ASSERT_TRUE(flow.retry(runtime));
    EXPECT_EQ(flow.view().phase, InstallPhase::Installing);
    EXPECT_TRUE(flow.view().error_title.empty());
    ASSERT_TRUE(poll_until(InstallPhase::Failed));
    // Acknowledging returns the flow to Idle and drops the failed install, so there is nothing
    // left to retry.
    flow.acknowledge_error();
    EXPECT_EQ(flow.view().phase, InstallPhase::Idle);
    EXPECT_FALSE(flow.retry(runtime));

    ASSERT_TRUE(flow.install_mod(runtime, rain));
    EXPECT_EQ(flow.view().title, "Rain");
    // Every frame until the phase leaves Installing must avoid Failed, so errors from the earlier
    // install cannot leak into this one.
    for (int i = 0; i < 2000 && flow.view().phase == InstallPhase::Installing; ++i) {
        flow.poll();
        EXPECT_NE(flow.view().phase, InstallPhase::Failed);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(flow.view().phase, InstallPhase::Done);
    // The finished title is handed out once; a second take gives nothing.
    EXPECT_EQ(flow.take_finished(), "Rain");
    EXPECT_EQ(flow.take_finished(), std::nullopt);
    flow.acknowledge_done();
    EXPECT_EQ(flow.view().phase, InstallPhase::Idle);
}

// "Отменить" stops the download with its first part kept in MODS; "Продолжить" asks only for the rest
// and finishes the install.
TEST_F(ModInstallFlowTest, CancelKeepsThePartialDownloadAndContinueFetchesTheRest) {
    velmora::TaskRuntime runtime;
    ModInstallFlow flow;
    const ModsApiStruct rain{"Rain", "", "", "", server_->https("/mods/Rain.zip"), ""};
    // The body's first half arrives, then the server goes silent.
    ASSERT_TRUE(server_->fault("stall", "/mods/Rain.zip"));
    EXPECT_FALSE(flow.cancel()) << "nothing to cancel yet";
    ASSERT_TRUE(flow.install_mod(runtime, rain));
    for (int i = 0; i < 2000 && flow.view().progress.done == 0; ++i) {
        flow.poll();
        std::this_thread::sleep_for(2ms);
    }
    const std::uint64_t kept = flow.view().progress.done;
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, flow.view().progress.total);
    ASSERT_TRUE(flow.cancel());
    EXPECT_EQ(flow.view().phase, InstallPhase::Cancelling);
    // Resume is refused while the phase is Cancelling, because the task has not stopped yet.
    EXPECT_FALSE(flow.resume(runtime)) << "not before the task has stopped";
    for (int i = 0; i < 2000 && flow.view().phase == InstallPhase::Cancelling; ++i) {
        flow.poll();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(flow.view().phase, InstallPhase::Cancelled);
    // The file on disk holds exactly the bytes that were reported downloaded when the cancel came.
    EXPECT_EQ(stdfs::file_size(mod_archive_path(rain.url)), kept);
    EXPECT_FALSE(stdfs::exists(mods("Rain")));
    EXPECT_EQ(flow.take_finished(), std::nullopt);
    EXPECT_NE(install_cancelled_text(flow.view()).find("Скачанная часть сохранена"), std::string::npos);

    ASSERT_TRUE(server_->fault("none"));
    ASSERT_TRUE(flow.resume(runtime));
    EXPECT_EQ(flow.view().phase, InstallPhase::Installing);
    for (int i = 0; i < 2000 && flow.view().phase == InstallPhase::Installing; ++i) {
        flow.poll();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(flow.view().phase, InstallPhase::Done) << flow.view().error_message;
    EXPECT_EQ(flow.take_finished(), "Rain");
    EXPECT_EQ(test::read_text(mods("Rain/rain.esp")), "rain");
    const auto requests = server_->requests();
    ASSERT_FALSE(requests.empty());
    // The last request asks from the kept offset onward, so only the rest of the archive was
    // fetched.
    EXPECT_NE(requests.back().find("range=bytes=" + std::to_string(kept) + "-"), std::string::npos)
        << requests.back();
}

TEST(InstallTexts, ProgressCancelAndDoneFollowTheState) {
    using velmora::appcore::Phase;
    using velmora::appcore::Progress;
    struct Case {
        Progress progress;
        std::string text;
    };
    // With 0 of 0 bytes, the download text says it is connecting. Sizes use a decimal comma:
    // 1536·1024 bytes show as 1,5 МБ and 3·2^30 as 3,0 ГБ. Unpacking counts files, not bytes.
    const Case progress_cases[] = {
        {{Phase::Downloading, 0, 0}, "Подключение к серверу…"},
        {{Phase::Downloading, 1536 * 1024, 3ull << 30}, "Скачано 1,5 МБ из 3,0 ГБ"},
        {{Phase::Unpacking, 4, 10}, "Распаковка: 4 из 10 файлов"},
    };
    for (const auto& c : progress_cases) EXPECT_EQ(install_progress_text(c.progress), c.text);

    InstallView view{InstallPhase::Cancelled, "Rain", "Rain"};
    view.progress = {Phase::Downloading, 512 * 1024, 2 * 1024 * 1024};
    // A cancel during download names the saved part and says "Продолжить" will fetch the rest. A
    // cancel during unpacking says the archive is kept and will be unpacked again.
    EXPECT_EQ(install_cancelled_text(view), "Установка 'Rain' отменена. Скачанная часть сохранена (512 КБ из "
                                            "2,0 МБ): «Продолжить» докачает остальное.");
    view.progress = {Phase::Unpacking, 3, 10};
    EXPECT_EQ(install_cancelled_text(view),
              "Установка 'Rain' отменена. Архив сохранён: «Продолжить» распакует его заново.");

    // The flag picks whether the note says the mod was already enabled or asks the user to enable
    // it.
    EXPECT_EQ(install_done_note(true), "Мод установлен и включён во вкладке 'Пользовательские'.");
    EXPECT_EQ(install_done_note(false), "Мод установлен. Включите его во вкладке 'Пользовательские'.");
}

TEST(InstallErrorText, StepAndKindPickTheTexts) {
    // `needed` is 3·2^30 bytes and `available` is 1536·2^20 bytes, shown as 3,0 ГБ and 1,5 ГБ in
    // the space message.
    velmora::Error full{"no room", velmora::ErrorKind::NoSpace};
    full.needed = 3ull << 30;
    full.available = 1536ull << 20;
    const std::string space = "Недостаточно места на диске!\nНужно: 3,0 ГБ, свободно: 1,5 ГБ.";
    const velmora::Error io{"x", velmora::ErrorKind::Io};
    const std::string download(DOWNLOAD_FAILED_MESSAGE);
    struct Case {
        InstallStep step;
        velmora::Error error;
        std::string name;
        ErrorText text;
    };
    // `NoSpace` gives the file-system title and space message whether it came from download or
    // unpack, while `Io` keeps the step's own text. `NoArchive` uses the download text. Names are
    // quoted, with the line break shown as '?'.
    const Case cases[] = {
        {InstallStep::Download, io, "", {"Ошибка загрузки!", download}},
        {InstallStep::Download, full, "", {"Ошибка файловой системы", space}},
        {InstallStep::NoArchive, io, "", {"Ошибка загрузки!", download}},
        {InstallStep::Unpack, io, "", {"Ошибка распаковки!", std::string(UNPACK_FAILED_MESSAGE)}},
        {InstallStep::Unpack, full, "", {"Ошибка файловой системы", space}},
        {InstallStep::PackTitle, io, "", {"Ошибка загрузки!", "У пака нет названия."}},
        {InstallStep::ArchiveName,
         io,
         "a:b.zip",
         {"Ошибка загрузки!", "Недопустимое имя файла 'a:b.zip' в адресе архива."}},
        {InstallStep::ModFolder, io, "Rain ", {"Ошибка загрузки!", "Недопустимое имя папки мода 'Rain '."}},
        {InstallStep::PackFolder,
         io,
         "a\nb_pack",
         {"Ошибка загрузки!", "Недопустимое имя папки пака 'a?b_pack'."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(install_error_text(InstallFailure{c.step, c.error, c.name}), c.text)
            << static_cast<int>(c.step) << " " << c.text.message;
}

} // namespace

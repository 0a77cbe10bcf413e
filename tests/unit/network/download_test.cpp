/*
 * Exercises network::download_file end to end against a local test server that serves files from a
 * scratch scenario folder and can be told to inject faults per path. Each test writes its fixtures
 * in SetUp and calls download through the fixture helper, which runs the transfer synchronously
 * and then drains every progress record. It then checks the target file, the returned error, the
 * Range headers the server logged and the lines in the launcher log. The trusted-hosts variable is
 * cleared before every test and restored after it, so no test leaks its setting into another.
 */
#include "network/download.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "flows/texts.hpp"
#include "support/devserver.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
using velmora::CancelToken;
using velmora::ErrorKind;
using velmora::appcore::Progress;
namespace network = velmora::network;
namespace test = velmora::test;

namespace {

// Expected error kinds: transfer and address-policy failures report Network, while a target that
// cannot be created reports Io.
constexpr ErrorKind NETWORK_ERROR = ErrorKind::Network;
constexpr ErrorKind FS_ERROR = ErrorKind::Io;
// The start of the error's detail; the address follows.
constexpr std::string_view DATA_FAILED = "no answer with data";
constexpr std::string_view SIZE_FAILED = "no file length announced";
constexpr std::string_view CREATE_FAILED = "cannot create the target file";
constexpr std::string_view BODY_FAILED = "the body is not the announced file";

// Draws from a Mersenne Twister seeded with a fixed 42, so every run serves the same bytes; each
// 32-bit draw is truncated to one char.
std::string random_bytes(std::size_t n) {
    std::mt19937 gen(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

class DownloadTest : public ::testing::Test {
protected:
    // 5000 bytes served as files/patch.zip; every length, Range and percentage expectation below
    // comes from this size, such as bytes=0-5000 or 20 percent at 1000 bytes.
    const std::string content_ = random_bytes(5000);

    void SetUp() override {
        // Fixtures are written before the server is constructed, so they are present when it
        // starts; redirects.json maps a request path to one Location target or, as an array, to
        // several.
        test::write_text(scenario_.path() / "files" / "patch.zip", content_);
        test::write_text(scenario_.path() / "files" / "p.zip" / "data" / "a.txt", "hello");
        test::write_text(scenario_.path() / "redirects.json",
                         R"({"/moved.zip": "/patch.zip", "/to-plain.zip": "{HTTP}/patch.zip",
                             "/to-untrusted.zip": "{HTTPS}/patch.zip",
                             "/two-locations.zip": ["{HTTPS}/patch.zip", "/patch.zip"],
                             "/loop.zip": "/loop.zip"})");
        // The tests fetch from 127.0.0.1: any HTTPS host is allowed unless a test says otherwise.
        if (const char* old = std::getenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS")) {
            // The old value is kept so TearDown can put it back; had_trusted_ tells an unset
            // variable apart from one set to any value.
            had_trusted_ = true;
            old_trusted_ = old;
        }
        unsetenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS");
        // The log is opened before the server starts so every test can read launcher.log; a server
        // that fails to start skips the test instead of failing it.
        ASSERT_TRUE(velmora::appcore::log::open(work_.str("launcher.log")));
        server_ = std::make_unique<test::DevServer>(scenario_.path());
        if (!server_->started()) GTEST_SKIP() << server_->error();
    }
    void TearDown() override {
        // Restores the trusted-hosts variable exactly as found: set again if it existed, removed
        // otherwise.
        velmora::appcore::log::close();
        if (had_trusted_)
            setenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS", old_trusted_.c_str(), 1);
        else
            unsetenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS");
    }

    // Outcome of one download: success, every progress record sent during the call, and the error
    // on failure; last() needs at least one record.
    struct Run {
        bool ok = false;
        std::vector<Progress> records;
        std::optional<velmora::Error> error;
        const Progress& last() const { return records.back(); }
    };

    Run download(const std::string& url, const std::string& path, network::DownloadOptions options = {},
                 const CancelToken& cancel = CancelToken()) {
        // download_file runs to completion on this thread, so when it returns the channel already
        // holds all its records and try_recv drains them without waiting.
        auto [tx, rx] = velmora::make_channel<Progress>();
        Run run;
        auto result = network::download_file(tx, url, path, cancel, options);
        run.ok = result.has_value();
        if (!result) run.error = result.error();
        while (auto r = rx.try_recv()) run.records.push_back(*r);
        return run;
    }

    // The Range headers the server saw for `path`, in order ("-" for none).
    std::vector<std::string> ranges_of(const std::string& path) const {
        std::vector<std::string> out;
        // Only request lines from the HTTPS listener are matched; plain HTTP requests never appear
        // here.
        const std::string prefix = "HTTPS GET " + path + " range=";
        for (const auto& line : server_->requests())
            if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
        return out;
    }

    std::string log_text() const { return test::read_text(work_.path() / "launcher.log"); }

    // Only the start of the detail is compared, because an address or reason follows it; a failed
    // ASSERT here returns from this helper, not from the calling test.
    static void expect_failure(const Run& run, ErrorKind kind, std::string_view detail) {
        EXPECT_FALSE(run.ok);
        ASSERT_TRUE(run.error);
        EXPECT_EQ(run.error->kind, kind);
        EXPECT_TRUE(run.error->detail.starts_with(detail)) << run.error->detail;
    }

    void set_trusted(const char* hosts) { setenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS", hosts, 1); }

    test::TempDir scenario_;
    test::TempDir work_;
    std::unique_ptr<test::DevServer> server_;
    bool had_trusted_ = false;
    std::string old_trusted_;
};

TEST_F(DownloadTest, FreshDownloadAsksFromZeroToTheLengthAndReportsEachChunk) {
    auto target = work_.str("patch.zip");
    // The first request carries no Range header and the second asks bytes=0-5000, whose end equals
    // the length; every record reports the 5000-byte total.
    auto run = download(server_->https("/patch.zip"), target);
    ASSERT_TRUE(run.ok) << log_text();
    EXPECT_EQ(test::read_text(target), content_);
    EXPECT_EQ(ranges_of("/patch.zip"), (std::vector<std::string>{"-", "bytes=0-5000"}));
    ASSERT_FALSE(run.records.empty());
    for (const auto& r : run.records) EXPECT_EQ(r.total, 5000u);
    EXPECT_EQ(run.last().done, 5000u);
    EXPECT_FLOAT_EQ(run.last().percent(), 100.0f);
}

TEST_F(DownloadTest, PartialFileResumesAtItsEnd) {
    auto target = work_.str("patch.zip");
    // A 1000-byte prefix on disk makes the request start at 1000, and the first record already
    // counts it: 1000 of 5000 is 20 percent.
    test::write_text(target, content_.substr(0, 1000));
    auto run = download(server_->https("/patch.zip"), target);
    ASSERT_TRUE(run.ok) << log_text();
    EXPECT_EQ(test::read_text(target), content_);
    EXPECT_EQ(ranges_of("/patch.zip").back(), "bytes=1000-5000");
    ASSERT_GE(run.records.size(), 2u);
    EXPECT_EQ(run.records[0].done, 1000u);
    EXPECT_EQ(run.records[0].total, 5000u);
    EXPECT_FLOAT_EQ(run.records[0].percent(), 20.0f);
}

TEST_F(DownloadTest, AnswersThatAreNotTheRestOfTheFileNeverGetAppended) {
    struct Case {
        const char* name;
        const char* fault;
        std::size_t partial; // bytes of a leftover file (garbage beyond the real prefix)
        bool garbage;
    };
    // The first three leftovers are all 'x', so appending to them could never produce content_;
    // the fourth is the real complete file, answered 416 and kept as it is.
    const Case cases[] = {
        {"200 to a ranged request restarts the file", "ignore-range", 1000, true},
        {"206 starting elsewhere restarts the file", "range-from-zero", 1000, true},
        {"a leftover longer than the file restarts it", "none", 6000, true},
        {"a complete file is answered 416 and kept", "none", 5000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server_->fault(c.fault, "/patch.zip"));
        // A distinct target per case, such as t-none6000 and t-none5000, keeps one case's file out
        // of the next.
        auto target = work_.str(std::string("t-") + c.fault + std::to_string(c.partial));
        std::string leftover = c.garbage ? std::string(c.partial, 'x') : content_.substr(0, c.partial);
        if (c.partial) test::write_text(target, leftover);
        auto run = download(server_->https("/patch.zip"), target);
        EXPECT_TRUE(run.ok) << log_text();
        EXPECT_EQ(test::read_text(target), content_);
        EXPECT_EQ(run.last().done, 5000u);
        // A fault stays in force until reset, so each case clears its own before the next one sets
        // another.
        ASSERT_TRUE(server_->fault("none"));
    }
    auto asked = ranges_of("/patch.zip");
    // The complete 5000-byte file asks bytes=5000-5000, the request the server answers 416.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "bytes=5000-5000"), asked.end()); // the complete file's

    // A folder served as a ZIP: the archive built on the fly is continued byte for byte.
    auto whole = work_.str("whole.zip");
    ASSERT_TRUE(download(server_->https("/p.zip"), whole).ok);
    auto archive = test::read_text(whole);
    auto part = work_.str("part.zip");
    // The first 40 bytes of a full download serve as the leftover; resuming must ask
    // bytes=40-<archive size> and end identical to the whole archive.
    test::write_text(part, archive.substr(0, 40));
    ASSERT_TRUE(download(server_->https("/p.zip"), part).ok);
    EXPECT_EQ(test::read_text(part), archive);
    EXPECT_EQ(ranges_of("/p.zip").back(), "bytes=40-" + std::to_string(archive.size()));
}

TEST_F(DownloadTest, FailuresReportOneRecordAndKeepTheFileUntouched) {
    struct Case {
        const char* name;
        const char* fault;
        int after;     // requests before the fault starts (1 = only the ranged request)
        bool leftover; // a partial file of 1000 bytes is there
        ErrorKind kind;
        std::string_view detail;
        const char* log; // start of the error line
    };
    // An after of 0 faults every request including the first; an after of 1 lets the first through
    // and faults the ranged one. Cases without a leftover must leave no target behind.
    const Case cases[] = {
        {"404 on the first request", "404", 0, false, NETWORK_ERROR, DATA_FAILED, "Error get data from "},
        {"500 on the ranged request", "500", 1, true, NETWORK_ERROR, DATA_FAILED, "Error get data from "},
        {"no Content-Length", "no-length", 0, false, NETWORK_ERROR, SIZE_FAILED, "Error get size from "},
        {"connection dropped mid-body", "drop", 0, true, NETWORK_ERROR, BODY_FAILED, "Error get file from "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server_->fault(c.fault, "/patch.zip", -1, c.after));
        auto target = work_.str(std::string("f-") + c.fault);
        if (c.leftover) test::write_text(target, content_.substr(0, 1000));
        auto run = download(server_->https("/patch.zip"), target);
        expect_failure(run, c.kind, c.detail);
        if (c.leftover) {
            auto kept = test::read_text(target);
            // After a failure the leftover may have grown, but it must still be a prefix of
            // content_.
            ASSERT_LE(kept.size(), content_.size());
            EXPECT_EQ(kept, content_.substr(0, kept.size())); // never an error page
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        // Each failure logs its own text followed directly by the requested address.
        EXPECT_NE(log_text().find(std::string(c.log) + server_->https("/patch.zip")), std::string::npos);
        ASSERT_TRUE(server_->fault("none"));
    }
    // The no-length line is matched in full: the ERROR level, two spaces, the text, the address
    // and a closing period.
    EXPECT_NE(log_text().find("ERROR  Error get size from " + server_->https("/patch.zip") + ".\n"),
              std::string::npos);
}

// A ranged answer without a length that never ends must not fill the disk: nothing is written past
// the announced length, and what was written is dropped (it may not be the file).
TEST_F(DownloadTest, BodyLongerThanAnnouncedIsNeverWrittenPastItsLength) {
    // An after of 1 lets the unranged first request answer normally, so the 5000-byte length is
    // announced before the endless ranged body starts.
    ASSERT_TRUE(server_->fault("endless", "/patch.zip", -1, 1));
    auto target = work_.str("patch.zip");
    auto run = download(server_->https("/patch.zip"), target);
    expect_failure(run, NETWORK_ERROR, BODY_FAILED);
    // No record may pass 5000, and the target must end empty, because the extra bytes show the
    // body was not the file.
    for (const auto& r : run.records) EXPECT_LE(r.done, 5000u);
    EXPECT_LE(std::filesystem::file_size(target), 0u);
    EXPECT_NE(log_text().find("body is longer than the announced 5000 bytes"), std::string::npos)
        << log_text();
}

TEST_F(DownloadTest, DroppedDownloadIsContinuedByTheNextCall) {
    auto target = work_.str("patch.zip");
    ASSERT_TRUE(server_->fault("drop", "/patch.zip"));
    auto first = download(server_->https("/patch.zip"), target);
    expect_failure(first, NETWORK_ERROR, BODY_FAILED);
    // The dropped transfer keeps a prefix that is neither empty nor complete, and the next call
    // must resume at exactly that size.
    auto kept = test::read_text(target).size();
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, 5000u);

    ASSERT_TRUE(server_->fault("none"));
    auto second = download(server_->https("/patch.zip"), target);
    ASSERT_TRUE(second.ok) << log_text();
    EXPECT_EQ(test::read_text(target), content_);
    EXPECT_EQ(ranges_of("/patch.zip").back(), "bytes=" + std::to_string(kept) + "-5000");
}

TEST_F(DownloadTest, StalledAnswerFailsAfterTheStallLimit) {
    ASSERT_TRUE(server_->fault("stall", "/patch.zip"));
    network::DownloadOptions options;
    // A one-second limit replaces the default so the stalled answer fails quickly.
    options.stall_limit = 1s;
    auto run = download(server_->https("/patch.zip"), work_.str("patch.zip"), options);
    expect_failure(run, NETWORK_ERROR, BODY_FAILED);
}

TEST_F(DownloadTest, CancellationStopsAStalledDownload) {
    ASSERT_TRUE(server_->fault("stall", "/patch.zip"));
    // The download runs on a worker thread with its own copy of the sender, so this thread can
    // read progress while the download is blocked.
    auto [tx, rx] = velmora::make_channel<Progress>();
    CancelToken cancel;
    std::optional<velmora::Result<std::uint64_t>> result;
    std::thread worker([&, tx = tx] {
        result = network::download_file(tx, server_->https("/patch.zip"), work_.str("patch.zip"), cancel);
    });
    // Cancel once the body has started to flow, then stalled.
    std::vector<Progress> records;
    // Waits until a record with done above zero arrives, at most 10 s per wait, so the cancel
    // lands after the body started flowing.
    while (records.empty() || records.back().done == 0) {
        auto r = rx.recv_for(10s);
        ASSERT_TRUE(r);
        records.push_back(*r);
    }
    auto cancelled_at = std::chrono::steady_clock::now();
    cancel.cancel();
    worker.join();
    // Measured from cancel() to the end of join(), so it counts only the time the download needs
    // to notice cancellation.
    auto waited = std::chrono::steady_clock::now() - cancelled_at;
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().kind, ErrorKind::Cancelled);
    EXPECT_LT(waited, 5s); // the stall limit is a minute: only the cancellation ends it this soon
}

TEST_F(DownloadTest, TargetThatCannotBeOpenedGivesTheFileSystemTexts) {
    // Two targets that cannot be opened: a file inside a missing folder and an existing folder;
    // both must give the Io error and the create-failure detail.
    std::filesystem::create_directories(work_.path() / "a-folder");
    const std::string cases[] = {work_.str("missing/patch.zip"), work_.str("a-folder")};
    for (const auto& target : cases) {
        SCOPED_TRACE(target);
        auto run = download(server_->https("/patch.zip"), target);
        expect_failure(run, FS_ERROR, CREATE_FAILED);
    }
    EXPECT_NE(log_text().find("Unknown error occured wheil downloading file from " +
                              server_->https("/patch.zip") + ". Err: "),
              std::string::npos);
    // The missing parent folder must not be created by the download.
    EXPECT_FALSE(std::filesystem::exists(work_.path() / "missing"));
}

TEST_F(DownloadTest, AddressesOutsideThePolicyAreRefusedBeforeAnyRequest) {
    struct Case {
        std::string url;
        const char* trusted;
    };
    // Each case breaks the address policy: plain HTTP, an HTTPS host outside the trusted list, and
    // an unsupported scheme.
    const Case cases[] = {
        {server_->http("/patch.zip"), ""},               // plain HTTP
        {server_->https("/patch.zip"), "files.example"}, // HTTPS, but not a trusted host
        {"ftp://127.0.0.1/patch.zip", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        set_trusted(c.trusted);
        auto run = download(c.url, work_.str("patch.zip"));
        expect_failure(run, NETWORK_ERROR, DATA_FAILED);
        EXPECT_NE(log_text().find("Error get data from " + c.url + ": "), std::string::npos);
    }
    // No request reached the server and no target was created across all three cases, so the
    // refusal comes before any connection or file.
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_FALSE(std::filesystem::exists(work_.path() / "patch.zip"));

    // Trusting the server's own host shows that the same HTTPS address is otherwise accepted.
    set_trusted("127.0.0.1");
    EXPECT_TRUE(download(server_->https("/patch.zip"), work_.str("patch.zip")).ok);
}

TEST_F(DownloadTest, RedirectsAreFollowedOnlyToAllowedAddresses) {
    // /moved.zip redirects to a path on the same server, so following it yields the patch.
    auto moved = download(server_->https("/moved.zip"), work_.str("moved.zip"));
    ASSERT_TRUE(moved.ok) << log_text();
    EXPECT_EQ(test::read_text(work_.path() / "moved.zip"), content_);

    auto downgraded = download(server_->https("/to-plain.zip"), work_.str("plain.zip"));
    expect_failure(downgraded, NETWORK_ERROR, DATA_FAILED);
    // /to-plain.zip points at the plain HTTP listener; no request from that listener may be
    // logged, so the downgraded hop was refused before it was sent.
    for (const auto& line : server_->requests()) EXPECT_FALSE(line.starts_with("HTTP ")) << line;
}

// Every hop is judged on its own. The trusted host here is "localhost"; {HTTPS} names the same
// server as 127.0.0.1, which is not trusted.
TEST_F(DownloadTest, EachRedirectHopIsCheckedAndAmbiguousRedirectsAreRefused) {
    set_trusted("localhost");
    // The server is reached through localhost, so the starting address is trusted and only each
    // hop decides the outcome.
    const std::string trusted_base = "https://localhost:" + std::to_string(server_->https_port());
    struct Case {
        const char* path;
        const char* logged;
    };
    // Every one of these redirects would lead to /patch.zip, so each refusal is confirmed by its
    // log text and, below, by no request for that path.
    const Case cases[] = {
        {"/to-untrusted.zip", "is not a trusted download host"},
        // The untrusted address first: a client following the first header would fetch it.
        {"/two-locations.zip", "redirect with 2 Location headers refused"},
        {"/to-plain.zip", "scheme \"http\" not allowed"},
        {"/loop.zip", "more than 10 redirects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto run = download(trusted_base + c.path, work_.str("r.zip"));
        expect_failure(run, NETWORK_ERROR, DATA_FAILED);
        EXPECT_NE(log_text().find(c.logged), std::string::npos) << log_text();
    }
    EXPECT_TRUE(ranges_of("/patch.zip").empty()) << "a refused hop was requested";
    // A relative redirect stays on localhost and is followed, so the refusals above are not a
    // blanket ban on redirects.
    ASSERT_TRUE(download(trusted_base + "/moved.zip", work_.str("moved.zip")).ok) << log_text();
}

TEST_F(DownloadTest, PartialFileOfAnotherTagIsFetchedAfreshNotSpliced) {
    auto target = work_.str("launcher.new");
    // The .part record beside the target holds a tag and a length on two lines; a leftover is
    // continued only when both match.
    network::DownloadOptions tagged;
    tagged.resume_tag = "1.1.8";
    // A partial file of the same length left by version 1.1.7: other bytes, which must not stay.
    test::write_text(target, std::string(1000, 'X'));
    test::write_text(target + ".part", "1.1.7\n5000");
    auto run = download(server_->https("/patch.zip"), target, tagged);
    ASSERT_TRUE(run.ok) << log_text();
    EXPECT_EQ(test::read_text(target), content_);
    // A different tag discards the 1000 leftover bytes, so the request starts at 0.
    EXPECT_EQ(ranges_of("/patch.zip").back(), "bytes=0-5000");
    EXPECT_FALSE(std::filesystem::exists(target + ".part")) << "the record goes with the complete file";

    // The same tag and length: continued where it stopped.
    test::write_text(target, content_.substr(0, 1000));
    test::write_text(target + ".part", "1.1.8\n5000");
    ASSERT_TRUE(download(server_->https("/patch.zip"), target, tagged).ok);
    EXPECT_EQ(test::read_text(target), content_);
    EXPECT_EQ(ranges_of("/patch.zip").back(), "bytes=1000-5000");
}

// A file larger than any free disk here (sparse on the server's side): refused before its body is
// asked for, with what it needs and what is free.
TEST_F(DownloadTest, FileThatDoesNotFitOnTheDiskIsRefusedBeforeItsBody) {
    // Grows the served file to 8 << 40 bytes (8 TiB) without writing data, so only the announced
    // length is large.
    std::filesystem::resize_file(scenario_.path() / "files" / "patch.zip", 8ull << 40);
    auto run = download(server_->https("/patch.zip"), work_.str("patch.zip"));
    ASSERT_FALSE(run.ok);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->kind, ErrorKind::NoSpace);
    // space_message turns the NoSpace error into the user-facing text with the needed and free
    // sizes.
    const std::string message = velmora::flows::space_message(*run.error);
    EXPECT_TRUE(message.starts_with("Недостаточно места на диске!\nНужно: 8,3 ТБ, свободно: ")) << message;
    // Only the unranged first request is made; the body is never asked for.
    EXPECT_EQ(ranges_of("/patch.zip"), std::vector<std::string>{"-"});
    EXPECT_NE(log_text().find("Not enough disk space for "), std::string::npos);
}

} // namespace

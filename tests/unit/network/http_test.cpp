#include "network/http.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/endpoints.hpp"
#include "platform/platform_key.hpp"
#include "support/devserver.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
using velmora::CancelToken;
namespace appcore = velmora::appcore;
namespace network = velmora::network;
namespace platform = velmora::platform;
namespace test = velmora::test;

namespace {

// Bytes of "Привет" in several charsets.
constexpr std::string_view PRIVET_UTF8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
constexpr std::string_view PRIVET_CP1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
constexpr std::string_view PRIVET_KOI8R = "\xF0\xD2\xC9\xD7\xC5\xD4";

TEST(DecodeText, CharsetsAndMalformedBytes) {
    struct Case {
        std::string_view bytes;
        std::string_view content_type;
        std::string_view expected;
    };
    const Case cases[] = {
        {PRIVET_UTF8, "", PRIVET_UTF8},
        {PRIVET_UTF8, "application/json", PRIVET_UTF8},
        {PRIVET_CP1251, "text/plain; charset=windows-1251", PRIVET_UTF8},
        {PRIVET_CP1251, "text/plain;charset=\"CP1251\"", PRIVET_UTF8},
        {PRIVET_KOI8R, "text/html; charset=KOI8-R", PRIVET_UTF8},
        {"caf\xE9", "text/plain; charset=iso-8859-1", "caf\xC3\xA9"},
        {"\x93q\x94", "text/plain; charset=latin1", "\xE2\x80\x9Cq\xE2\x80\x9D"}, // read as windows-1252
        {"a\xFF"
         "b",
         "text/plain; charset=utf-8",
         "a\xEF\xBF\xBD"
         "b"},
        {"a\xFF"
         "b",
         "",
         "a\xEF\xBF\xBD"
         "b"},
        {"a\x98"
         "b",
         "text/plain; charset=windows-1251",
         "a\xEF\xBF\xBD"
         "b"}, // 0x98 is unassigned there
        {"ok", "text/plain; charset=no-such-charset", "ok"},
        {"ok\xFF", "text/plain; charset=../../x", "ok\xEF\xBF\xBD"},
        {"\xEF\xBB\xBFok", "text/plain; charset=windows-1251", "ok"}, // a byte-order mark wins
        {std::string_view("\xFF\xFEo\0k\0", 6), "", "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(network::decode_text(c.bytes, c.content_type), c.expected) << c.content_type;
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_text(scenario_.path() / "files" / "cp1251.txt", PRIVET_CP1251);
        test::write_text(scenario_.path() / "files" / "five.bin", "01234");
        test::write_text(scenario_.path() / "content-types.json",
                         R"({"/cp1251.txt": "text/plain; charset=windows-1251"})");
        test::write_text(scenario_.path() / "redirects.json", R"({"/old.txt": "/cp1251.txt"})");
        test::write_text(scenario_.path() / "meta.json", R"({"errorState": false})");
        server_ = std::make_unique<test::DevServer>(scenario_.path());
        if (!server_->started()) GTEST_SKIP() << server_->error();
    }

    test::TempDir scenario_;
    std::unique_ptr<test::DevServer> server_;
};

TEST_F(HttpTest, TextFollowsRedirectsAndDecodesTheAnnouncedCharset) {
    auto answer = network::get_text(server_->https("/old.txt"));
    ASSERT_TRUE(answer) << answer.error().detail;
    EXPECT_EQ(answer->head.status, 200);
    EXPECT_EQ(answer->body, PRIVET_UTF8);
    EXPECT_EQ(answer->head.effective_url, server_->https("/cp1251.txt"));
    EXPECT_EQ(answer->head.content_length, PRIVET_CP1251.size());

    auto status = network::get_text(server_->http("/meta"));
    ASSERT_TRUE(status) << status.error().detail;
    EXPECT_EQ(status->body, R"({"errorState": false})");
}

TEST_F(HttpTest, RequestsNameTheLauncherItsVersionAndPlatform) {
    auto answer = network::get_text(server_->https("/_agent"));
    ASSERT_TRUE(answer) << answer.error().detail;
    EXPECT_EQ(answer->body, "VelmoraLauncher/" + std::string(appcore::endpoints::LAUNCHER_VERSION) + " (" +
                                platform::platform_key() + ")");
}

TEST_F(HttpTest, ErrorPagesAreAnswersNotTransportFailures) {
    auto missing = network::get_text(server_->https("/nothing-here"));
    ASSERT_TRUE(missing) << missing.error().detail;
    EXPECT_EQ(missing->head.status, 404);
    EXPECT_NE(missing->body.find("404"), std::string::npos);
}

TEST_F(HttpTest, PeerWithUnknownAuthorityIsRefused) {
    unsetenv("VELMORA_CA_FILE");
    auto answer = network::get_text(server_->https("/five.bin"));
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().detail.find("certificate"), std::string::npos) << answer.error().detail;
    EXPECT_TRUE(server_->requests().empty()); // nothing was asked of the server
}

TEST_F(HttpTest, StreamReportsRangeAnswerAndCanStopAtTheHead) {
    network::RequestOptions options;
    options.range = "bytes=2-";
    std::string body;
    network::StreamHandlers handlers;
    network::ResponseHead head;
    handlers.on_head = [&](const network::ResponseHead& h) {
        head = h;
        return true;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        body += chunk;
        return true;
    };
    auto result = network::get_stream(server_->https("/five.bin"), options, handlers);
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_FALSE(result->stopped_by_caller);
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.content_range, "bytes 2-4/5");
    EXPECT_EQ(head.content_length, 3u);
    EXPECT_EQ(body, "234");

    body.clear();
    handlers.on_head = [](const network::ResponseHead&) { return false; };
    result = network::get_stream(server_->https("/five.bin"), {}, handlers);
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_TRUE(result->stopped_by_caller);
    EXPECT_EQ(result->head.status, 200);
    EXPECT_TRUE(body.empty());
}

TEST_F(HttpTest, SilentPeersBecomeTransportErrorsAfterTheStallLimit) {
    struct Case {
        const char* fault;
        const char* path;
        bool plain;
    };
    const Case cases[] = {
        {"stall", "/five.bin", false}, // headers and half the body, then silence
        {"hang", "/meta", true},       // a status server that accepts and never answers
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(server_->fault(c.fault, c.path));
        network::RequestOptions options;
        options.stall_limit = 1s;
        auto answer = network::get_text(c.plain ? server_->http(c.path) : server_->https(c.path), options);
        EXPECT_FALSE(answer) << c.fault;
        ASSERT_TRUE(server_->fault("none"));
    }
}

TEST_F(HttpTest, CancellationAbortsAWaitingTransfer) {
    ASSERT_TRUE(server_->fault("hang", "/meta"));
    CancelToken cancel;
    network::RequestOptions options;
    options.cancel = &cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel.cancel();
    });
    auto started = std::chrono::steady_clock::now();
    auto answer = network::get_text(server_->http("/meta"), options);
    auto waited = std::chrono::steady_clock::now() - started;
    canceller.join();
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().detail.find("cancel"), std::string::npos);
    // The stall limit is a minute: only the cancellation can have ended it this soon.
    EXPECT_LT(waited, 10s);
}

} // namespace

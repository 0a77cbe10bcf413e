#include "network/picture_loader.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "support/devserver.hpp"
#include "support/scoped_env.hpp"
#include "support/test_images.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
using velmora::CancelToken;
using velmora::TaskRuntime;
using namespace velmora::network;
namespace test = velmora::test;

namespace {

class PictureLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        pixels_ = test::gradient_rgba(6, 4);
        file("img/ok.png", test::encode_png(6, 4, pixels_));
        file("img/ok.jpg", test::encode_jpeg(32, 16, 0, 128, 255));
        file("img/big.png", test::png_header_claiming(4096, 4096));
        file("img/text.txt", "not a picture");
        file("img/wide.png", test::encode_png(2000, 500, std::vector<std::uint8_t>(2000u * 500u * 4u, 90)));
        std::string huge = test::encode_png(6, 4, pixels_);
        huge.resize((8u << 20) + 1024, '\0');
        file("img/huge.png", huge);
        test::write_text(scenario_.path() / "redirects.json",
                         R"({"/moved.png": "/img/ok.png", "/to-foreign.png": "{HTTPS}/img/ok.png",
                             "/to-plain.png": "{HTTP}/img/ok.png"})");
        ASSERT_TRUE(velmora::appcore::log::open(work_.str("launcher.log")));
        server_ = std::make_unique<test::DevServer>(scenario_.path());
        if (!server_->started()) GTEST_SKIP() << server_->error();
    }
    void TearDown() override { velmora::appcore::log::close(); }
    std::string log_text() const { return test::read_text(work_.path() / "launcher.log"); }

    void file(std::string_view rel, std::string_view content) const {
        test::write_text(scenario_.path() / "files" / rel, content);
    }
    std::size_t requests_for(std::string_view prefix) const {
        std::size_t n = 0;
        for (const auto& line : server_->requests())
            if (line.find(prefix) != std::string::npos) ++n;
        return n;
    }
    // Takes pictures from the loader the way the frame loop does, until `count` arrived.
    static std::map<std::string, Picture> take(PictureLoader& loader, std::size_t count) {
        std::map<std::string, Picture> out;
        for (int i = 0; i < 3000 && out.size() < count; ++i) {
            if (auto p = loader.try_take())
                out.emplace(p->url, std::move(*p));
            else
                std::this_thread::sleep_for(5ms);
        }
        return out;
    }

    // The tests fetch from 127.0.0.1: any HTTPS host is allowed unless a test says otherwise.
    test::ScopedEnv trusted_{"VELMORA_TRUSTED_DOWNLOAD_HOSTS", nullptr};
    std::vector<std::uint8_t> pixels_;
    test::TempDir scenario_;
    test::TempDir work_;
    std::unique_ptr<test::DevServer> server_;
};

TEST_F(PictureLoaderTest, PicturesArriveDecodedAndFailuresAreReported) {
    TaskRuntime runtime;
    PictureLoader loader(runtime);
    std::atomic<int> wakes{0};
    loader.set_wake([&] { ++wakes; });
    const std::vector<std::string> urls = {
        server_->https("/img/ok.png"),   server_->https("/img/ok.jpg"),   server_->http("/img/ok.png"),
        server_->https("/img/big.png"),  server_->https("/img/huge.png"), server_->https("/img/text.txt"),
        server_->https("/img/none.png"), "file:///etc/hostname",
    };
    for (const auto& url : urls) EXPECT_TRUE(loader.request(url));
    EXPECT_FALSE(loader.request(urls[0])); // asked for once per run

    auto got = take(loader, urls.size());
    ASSERT_EQ(got.size(), urls.size());
    EXPECT_EQ(wakes.load(), static_cast<int>(urls.size()));
    for (const auto& url : urls) {
        const auto& picture = got.at(url);
        const bool ok = url.starts_with("https:") && (url.ends_with("/ok.png") || url.ends_with("/ok.jpg"));
        EXPECT_EQ(picture.image.has_value(), ok) << url;
    }
    EXPECT_EQ(got.at(urls[0]).image->rgba, pixels_);
    EXPECT_EQ(got.at(urls[1]).image->width, 32u);
    // A body announced larger than the cap is not received at all.
    ASSERT_FALSE(got.at(urls[4]).image);
    EXPECT_NE(got.at(urls[4]).image.error().detail.find("larger than"), std::string::npos);
    // A picture too large once decoded is refused from its header, with a line in the log.
    EXPECT_NE(log_text().find("Cannot show the picture " + urls[3] +
                              ": the picture is 4096x4096, larger than the allowed 2048x2048"),
              std::string::npos)
        << log_text();
    EXPECT_EQ(runtime.shutdown(), 0u);
}

// The catalogue names the addresses, and whoever writes the catalogue's answers could point them
// anywhere: pictures come over HTTPS from the site's host or a trusted download host only, and
// every redirect is judged the same way. Here the site is "localhost"; {HTTPS} names the same
// server as 127.0.0.1, a host of its own that is not trusted.
TEST_F(PictureLoaderTest, PicturesComeOnlyOverHttpsFromTheSiteOrATrustedHost) {
    const std::string site = "https://localhost:" + std::to_string(server_->https_port());
    test::ScopedEnv site_env("VELMORA_SITE_BASE_URL", site);
    test::ScopedEnv trusted_env("VELMORA_TRUSTED_DOWNLOAD_HOSTS", "updates.example");
    struct Case {
        std::string url;
        const char* refused; // what the detail says, or nothing when the picture arrives
    };
    const Case cases[] = {
        {site + "/img/ok.png", nullptr},
        {site + "/moved.png", nullptr},
        {"http://localhost:" + std::to_string(server_->http_port()) + "/img/ok.png", "is not https"},
        {server_->https("/img/ok.png"), "host 127.0.0.1 is not a trusted download host"},
        {site + "/to-foreign.png", "host 127.0.0.1 is not a trusted download host"},
        {site + "/to-plain.png", "scheme \"http\" not allowed"},
    };
    TaskRuntime runtime;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto picture = fetch_picture(c.url, PictureOptions{}, runtime.token());
        if (!c.refused) {
            EXPECT_TRUE(picture) << picture.error().detail;
            continue;
        }
        EXPECT_FALSE(picture);
        if (!picture)
            EXPECT_NE(picture.error().detail.find(c.refused), std::string::npos) << picture.error().detail;
    }
    // Neither the plain nor the foreign address was asked for: only the two allowed fetches reached it.
    for (const auto& line : server_->requests()) EXPECT_FALSE(line.starts_with("HTTP ")) << line;
    EXPECT_EQ(requests_for("/img/ok.png"), 2u);

    // A trusted download host serves pictures too.
    test::ScopedEnv trusted_local("VELMORA_TRUSTED_DOWNLOAD_HOSTS", "127.0.0.1");
    auto trusted = fetch_picture(server_->https("/img/ok.png"), PictureOptions{}, runtime.token());
    EXPECT_TRUE(trusted) << trusted.error().detail;
}

// What reaches the page is no larger than it is drawn.
TEST_F(PictureLoaderTest, LargePicturesArriveShrunkToTheLargestSizeDrawn) {
    TaskRuntime runtime;
    auto picture = fetch_picture(server_->https("/img/wide.png"), PictureOptions{}, runtime.token());
    ASSERT_TRUE(picture) << picture.error().detail;
    EXPECT_EQ(picture->width, 1024u);
    EXPECT_EQ(picture->height, 256u);
}

TEST_F(PictureLoaderTest, TheCapHoldsForABodyWithoutAnnouncedLength) {
    ASSERT_TRUE(server_->fault("no-length", "/img/huge.png"));
    TaskRuntime runtime;
    auto picture = fetch_picture(server_->https("/img/huge.png"), PictureOptions{}, runtime.token());
    ASSERT_FALSE(picture);
    EXPECT_NE(picture.error().detail.find("larger than"), std::string::npos) << picture.error().detail;
}

TEST_F(PictureLoaderTest, NoMoreFetchesRunAtOnceThanAllowed) {
    ASSERT_TRUE(server_->fault("stall"));
    TaskRuntime runtime;
    PictureOptions options;
    options.max_parallel = 2;
    PictureLoader loader(runtime, options);
    for (int i = 0; i < 5; ++i) loader.request(server_->https("/img/ok.png?n=" + std::to_string(i)));
    for (int i = 0; i < 400 && requests_for("/img/ok.png") < 2; ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(requests_for("/img/ok.png"), 2u);

    ASSERT_TRUE(server_->fault("none")); // releases the stalled answers
    auto got = take(loader, 5);
    EXPECT_EQ(got.size(), 5u);
    EXPECT_EQ(requests_for("/img/ok.png"), 5u);
}

TEST_F(PictureLoaderTest, DroppingTheLoaderAbandonsItsFetches) {
    ASSERT_TRUE(server_->fault("stall"));
    TaskRuntime runtime;
    {
        PictureLoader loader(runtime);
        for (int i = 0; i < 8; ++i) loader.request(server_->https("/img/ok.png?n=" + std::to_string(i)));
        for (int i = 0; i < 4000 && requests_for("/img/ok.png") < 4; ++i) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(server_->fault("none"));
    // The stalled fetches end at their next chunk; the queued ones never start. The bounds only
    // keep a broken build from hanging: a loaded machine may take seconds.
    for (int i = 0; i < 6000 && runtime.running() > 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(runtime.running(), 0u);
    EXPECT_EQ(requests_for("/img/ok.png"), 4u);
}

} // namespace

#include "network/url_policy.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace network = velmora::network;

namespace {

TEST(UrlPolicy, OnlyHttpsAndTrustedHosts) {
    using Hosts = std::vector<std::string>;
    struct Case {
        const char* url;
        Hosts trusted;
        bool allowed;
    };
    const Case cases[] = {
        {"https://files.example/patches/1.zip", {}, true},
        {"http://files.example/patches/1.zip", {}, false},
        {"HTTPS://Files.Example/a.zip", {"files.example"}, true},
        {"https://files.example:8443/a.zip", {"files.example"}, true},
        {"https://files.example./a.zip", {"FILES.example"}, true},
        {"https://other.example/a.zip", {"files.example"}, false},
        {"https://files.example.evil.test/a.zip", {"files.example"}, false},
        {"https://files.example@evil.test/a.zip", {"files.example"}, false},
        {"https://evil.test/files.example/a.zip", {"files.example"}, false},
        {"https://evil.test/a.zip", {"a.example", "evil.test"}, true},
        {"https://[::1]:8443/a.zip", {"::1"}, true},
        {"https://127.0.0.1/a.zip", {"127.0.0.1"}, true},
        {"ftp://files.example/a.zip", {}, false},
        {"file:///etc/passwd", {}, false},
        {"files.example/a.zip", {}, false},
        {"//files.example/a.zip", {}, false},
        {"javascript:alert(1)", {}, false},
        {"https://", {}, false},
        {"https://:443/a.zip", {}, false},
        {"", {}, false},
        {"null", {}, false},
    };
    for (const auto& c : cases) {
        auto verdict = network::check_download_url(c.url, c.trusted);
        EXPECT_EQ(verdict.has_value(), c.allowed) << c.url;
        if (!verdict) {
            EXPECT_FALSE(verdict.error().detail.empty()) << c.url;
        }
    }
}

TEST(UrlPolicy, UpdateAddressIsABareHostWithAnOptionalPort) {
    for (const char* host :
         {"updates.example.org", "127.0.0.1:47443", "[::1]:443", "[::1]", "xn--80a.example", "обновления.рф"})
        EXPECT_TRUE(network::check_bare_host(host)) << host;
    for (const char* host : {"127.0.0.1:47443/old/v1.0", "h/", "user@h", "h?x", "h#x", "h:", "h:0", "h:65536",
                             "h:80x", "", ":443", "h h", "[::1", "[::1]x", "https://h", "h\\x", ".h"})
        EXPECT_FALSE(network::check_bare_host(host)) << host;
}

TEST(UrlPolicy, DeploymentListComesFromTheEnvironment) {
    setenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS", " a.example , B.example ", 1);
    EXPECT_TRUE(network::check_download_url("https://b.example/x.zip"));
    EXPECT_FALSE(network::check_download_url("https://c.example/x.zip"));
    setenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS", "", 1);
    EXPECT_TRUE(network::check_download_url("https://c.example/x.zip"));
    EXPECT_FALSE(network::check_download_url("http://c.example/x.zip"));
    unsetenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS");
}

} // namespace

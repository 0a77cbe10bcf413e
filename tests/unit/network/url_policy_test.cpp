#include "network/url_policy.hpp"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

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

// Every address the status record steers is built on this host: bare (no folder of older releases)
// and trusted; without "updateAddress" the built-in host is under the same rule.
TEST(UrlPolicy, SteeredUpdateHostIsABareTrustedHost) {
    using Hosts = std::vector<std::string>;
    velmora::test::ScopedEnv builtin("VELMORA_UPDATE_HOST", "updates.example");
    struct Case {
        std::optional<std::string> named;
        Hosts trusted;
        std::optional<std::string> host; // nothing: refused
    };
    const Case cases[] = {
        {std::nullopt, {}, "updates.example"},
        {std::nullopt, {"updates.example"}, "updates.example"},
        {std::nullopt, {"files.example"}, std::nullopt},
        {"files.example:8443", {"files.example"}, "files.example:8443"},
        {"files.example", {}, "files.example"},
        {"[::1]:8443", {"::1"}, "[::1]:8443"},
        {"files.example/old", {"files.example"}, std::nullopt},
        {"files.example:8443/old/client", {"files.example"}, std::nullopt},
        {"files.example/old", {}, std::nullopt},
        {"other.example", {"files.example"}, std::nullopt},
        {"files.example.other.example", {"files.example"}, std::nullopt},
        {"files.example@other.example", {"files.example"}, std::nullopt},
        {"", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto host = network::steered_update_host(c.named, c.trusted);
        EXPECT_EQ(host.has_value(), c.host.has_value()) << c.named.value_or("(none)");
        if (host && c.host) {
            EXPECT_EQ(*host, *c.host);
        }
        if (!host) {
            EXPECT_EQ(host.error().kind, velmora::ErrorKind::Network) << c.named.value_or("(none)");
        }
    }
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

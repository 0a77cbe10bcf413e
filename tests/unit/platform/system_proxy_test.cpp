/*
 * Tests how the system proxy settings become curl settings: the proxy list picks one entry per
 * scheme, and the bypass list becomes a no-proxy list with loopback always direct.
 */
#include "platform/system_proxy.hpp"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

TEST(SystemProxy, TheEntryOfTheSchemeWinsAndOthersAreNotUsed) {
    struct Case {
        const char* list;
        const char* scheme;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"proxy.lan:3128", "https", "proxy.lan:3128"},
        {"proxy.lan:3128", "http", "proxy.lan:3128"},
        {"http=a:1;https=b:2", "https", "b:2"},
        {"http=a:1;https=b:2", "http", "a:1"},
        {"HTTPS=b:2 ftp=c:3", "https", "b:2"},
        {"http=http://a:1; https=https://b:2", "https", "https://b:2"},
        // A proxy for other schemes only: the connection is direct, as Windows makes it.
        {"http=a:1;ftp=c:3", "https", std::nullopt},
        {"socks=s:1080", "https", std::nullopt},
        {"https=", "https", std::nullopt},
        {"", "https", std::nullopt},
        {" ; ", "http", std::nullopt},
    };
    // A bare entry serves every scheme. Named entries are matched without regard to case and split
    // at ";" or a space, and the value is kept as written, scheme prefix included.
    for (const auto& c : cases)
        EXPECT_EQ(platform::proxy_for_scheme(c.list, c.scheme), c.expected) << c.list << " / " << c.scheme;
}

TEST(SystemProxy, BypassListBecomesLibcurlsFormWithLoopbackAlwaysDirect) {
    // Loopback names lead the list even when the bypass list is empty.
    EXPECT_EQ(platform::no_proxy_from_bypass(""), "localhost,127.0.0.1,::1");
    // The "*." prefix is dropped, "<local>" and the "10.*" wildcard yield nothing, and plain names
    // and addresses pass through in order.
    EXPECT_EQ(platform::no_proxy_from_bypass("*.example.org;intranet <local>;10.*;192.168.1.5"),
              "localhost,127.0.0.1,::1,example.org,intranet,192.168.1.5");
}

} // namespace

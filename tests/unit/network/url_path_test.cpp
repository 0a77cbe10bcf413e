#include "network/url_path.hpp"

#include <gtest/gtest.h>

namespace network = velmora::network;

namespace {

// Every spelling a server reads as the same file gives the same id.
TEST(UrlPathId, OneSpellingPerFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://h/patches/base.zip", "patches/base.zip"},
        {"https://h/patches/./base.zip", "patches/base.zip"},
        {"https://h/x/../patches/%64emo-1.zip", "patches/demo-1.zip"},
        {"https://h//patches///base.zip", "patches/base.zip"},
        {"https://h/../../patches/base.zip", "patches/base.zip"},
        {"https://h/patches/%2E%2E/patches%2Fbase.zip", "patches/base.zip"},
        {"https://h:8443/patches/base.zip#part", "patches/base.zip"},
        {"https://h/get?file=a%20b.zip", "get?file=a%20b.zip"}, // the query is the application's
        {"https://h/p%zz.zip", "p%zz.zip"},                     // not an escape: kept
        {"https://h/a%20b.zip ", "a b.zip"},
        {"https://h", "h"},
        {"a/b", "b"},
    };
    for (auto [url, id] : cases) EXPECT_EQ(network::url_path_id(url), id) << url;
    EXPECT_EQ(network::normalise_url_path("patches/%64emo-1.zip"), "patches/demo-1.zip");
}

TEST(UrlFileName, LastSegmentAsTheServerReadsIt) {
    EXPECT_EQ(network::url_file_name("https://h/Velmora%20Launcher%20x32.exe"), "Velmora Launcher x32.exe");
    EXPECT_EQ(network::url_file_name("https://h/patches/x/../a.zip?v=2"), "a.zip");
    EXPECT_EQ(network::url_file_name("https://h/a.zip/"), "a.zip");
}

} // namespace

#include "install/mod_install.hpp"

#include <gtest/gtest.h>

using namespace velmora::install;

namespace {

TEST(PlainName, WhatMayBeOneNameInsideMods) {
    const std::pair<std::string_view, bool> cases[] = {
        {"Rain", true},         {"Big Rain Pack", true}, {"Дождь.zip", true},  {"..zip", true},
        {"CONSOLE.zip", true},  {"COM10", true},         {"", false},          {".", false},
        {"..", false},          {"a.", false},           {"a ", false},        {"a/b", false},
        {"a\\b", false},        {"C:", false},           {"a*b", false},       {"a?b", false},
        {"a\"b", false},        {"a<b>", false},         {"a|b", false},       {"a\x7f", false},
        {"a\x01", false},       {"con", false},          {"Nul.txt", false},   {"AUX .zip", false},
        {"com1.tar.gz", false}, {"LPT¹", false},         {"CONIN$", false},    {"\xff\xfe", false},
        {"COM¹.txt", false},    {"lpt²", false},         {"Com³ .zip", false},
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

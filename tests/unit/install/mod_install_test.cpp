/*
 * Tests the naming rules of mod installs: which strings may be one file or folder name inside
 * MODS, and how archive, folder and staging names come from a mod's address or name.
 */
#include "install/mod_install.hpp"

#include <gtest/gtest.h>

#include "settings/mods_list.hpp"

using namespace velmora::install;

namespace {

TEST(PlainName, WhatMayBeOneNameInsideMods) {
    // Accepted are non-ASCII letters, leading dots and device-like names that are not exactly
    // reserved. Rejected are empty and dot-only names, a trailing dot or space, separators, drive
    // colons, forbidden and control characters and invalid UTF-8. Reserved device names are also
    // rejected in any case, with an extension, with a space before it or with a superscript digit.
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
    // 256 bytes is too long.
    EXPECT_FALSE(check_plain_name(std::string(256, 'a')));
}

TEST(OnlineModNames, FolderAndArchiveNamesFromTheAddress) {
    EXPECT_EQ(archive_file_name("https://h/m/Big_Rain%20Pack.zip"), "Big_Rain%20Pack.zip");
    // The folder name decodes %20, turns the underscore into a space and drops .zip; the archive
    // name keeps the last part as is.
    EXPECT_EQ(online_mod_folder_name("https://h/m/Big_Rain%20Pack.zip"), "Big Rain Pack");
    EXPECT_EQ(pack_folder_name("Sky"), "Sky_pack");
    // Lines split on CRLF with no trailing empty entry; empty text gives none.
    EXPECT_EQ(pack_archive_urls("a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(pack_archive_urls(""), std::vector<std::string>{});
}

// Archives and unpacking folders are named by the whole address (the whole folder name): short,
// plain names that never meet for two addresses ending alike, nor a folder a mod unpacks to.
TEST(OnlineModNames, ArchiveAndUnpackingFolderNamesAreKeyedByTheWholeName) {
    const std::string a = mod_archive_path("https://h/mods/1/download.zip");
    const std::string b = mod_archive_path("https://h/mods/2/download.zip");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, mod_archive_path("https://h/mods/1/download.zip"));
    for (const auto& path : {a, b}) {
        EXPECT_TRUE(path.starts_with("MODS/download-")) << path;
        EXPECT_TRUE(path.ends_with(".zip")) << path;
        // 14 bytes of prefix, a 16-character key and .zip: 34 bytes.
        EXPECT_EQ(path.size(), std::string("MODS/download-").size() + 16 + 4) << path;
        EXPECT_TRUE(check_plain_name(path.substr(5))) << path;
    }
    // A long name keeps 40 bytes of whole characters before the key.
    const std::string long_name = mod_archive_path("https://h/" + std::string(39, 'a') + "Дождь.zip");
    EXPECT_TRUE(long_name.starts_with("MODS/" + std::string(39, 'a') + "-")) << long_name;

    const std::string staging = staging_path("Big Rain Pack");
    ASSERT_TRUE(staging.starts_with("MODS/")) << staging;
    const std::string staging_name = staging.substr(5);
    // The mods list must recognise the staging folder as one, and must not take a plain mod folder
    // for one.
    EXPECT_TRUE(velmora::settings::is_install_staging_name(staging_name)) << staging;
    EXPECT_TRUE(check_plain_name(staging_name)) << staging;
    EXPECT_NE(staging, staging_path("Big Rain Pack2"));
    EXPECT_FALSE(velmora::settings::is_install_staging_name("Big Rain Pack"));
}

} // namespace

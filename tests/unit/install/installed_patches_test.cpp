/*
 * Tests patch_id, which turns a patch address into the id kept in the installed-patches file. It
 * also tests reading that file, including the conversion of old lines that hold whole addresses,
 * appending to it, and the error kind of each failure.
 */
#include "install/installed_patches.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora::install;
namespace test = velmora::test;

namespace {

TEST(PatchId, Table) {
    // The scheme and host, port included, are dropped, and so are trailing spaces. Without a path
    // the host is the id; a string with no scheme keeps what follows its first slash, or all of
    // it.
    const std::pair<const char*, const char*> cases[] = {
        {"https://host/patches/2024-05.zip", "patches/2024-05.zip"},
        {"https://host:8443/a/b/c.zip", "a/b/c.zip"},
        {"https://host/p.zip ", "p.zip"},
        {"https://host", "host"},
        {"no-slashes", "no-slashes"},
        {"a/b", "b"},
    };
    for (auto [url, id] : cases) EXPECT_EQ(patch_id(url), id) << url;
}

TEST(InstalledPatches, OldFormatLinesAreConvertedAndRewritten) {
    test::TempDir dir;
    auto path = dir.str("updateId");
    // Two hosts give the same id patches/a.zip and the CR of the CRLF line is dropped; the
    // rewritten file holds that id once.
    test::write_text(path, "\nhttps://h/patches/a.zip\r\npatches/b.zip\nhttps://other/patches/a.zip\n\n");
    auto ids = read_installed_patches(path);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<std::string>{"", "patches/a.zip", "patches/b.zip", ""}));
    EXPECT_EQ(test::read_text(path), "\npatches/a.zip\npatches/b.zip\n");
    // Nothing to convert: the file is left alone.
    test::write_text(path, "x\n");
    ASSERT_TRUE(read_installed_patches(path));
    EXPECT_EQ(test::read_text(path), "x\n");
}

TEST(InstalledPatches, FailuresGiveTheirKinds) {
    test::TempDir dir;
    test::write_text(dir.path() / "bad", "patch\xff\n");
    test::write_text(dir.path() / "locked", "patches/a.zip\n");
    // Readable but not writable: the read fails with ReadOnly though this content needs no
    // conversion.
    std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_read);
    const std::pair<const char*, velmora::ErrorKind> cases[] = {
        {"missing", velmora::ErrorKind::NotFound},
        {"locked", velmora::ErrorKind::ReadOnly},
        {"bad", velmora::ErrorKind::Invalid},
    };
    for (auto [name, kind] : cases) {
        auto read = read_installed_patches(dir.str(name));
        ASSERT_FALSE(read) << name;
        EXPECT_EQ(read.error().kind, kind) << name;
    }
}

TEST(InstalledPatches, AppendAddsLineFeedIdLineFeed) {
    test::TempDir dir;
    auto path = dir.str("updateId");
    // Each append writes a line feed, the id and a line feed, so two appends leave a blank line
    // between ids. A missing parent folder gives NotFound.
    ASSERT_TRUE(append_installed_patch(path, "patches/a.zip"));
    ASSERT_TRUE(append_installed_patch(path, "patches/b.zip"));
    EXPECT_EQ(test::read_text(path), "\npatches/a.zip\n\npatches/b.zip\n");
    auto failed = append_installed_patch(dir.str("missing/updateId"), "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, velmora::ErrorKind::NotFound);
}

} // namespace

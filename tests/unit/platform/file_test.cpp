#include "platform/file.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora;
using platform::File;
namespace stdfs = std::filesystem;

namespace {

TEST(PlatformFile, ModesCreateAppendAndRefuseAsTheWritersNeed) {
    test::TempDir dir;
    const std::string path = dir.str("f.bin");

    auto fresh = File::open(path, File::Mode::CreateNew);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->write("abc"));
    EXPECT_EQ(fresh->seek_end(), 3);
    ASSERT_TRUE(fresh->truncate());
    ASSERT_TRUE(fresh->write("xy"));
    ASSERT_TRUE(fresh->sync());
    ASSERT_TRUE(fresh->close());
    EXPECT_EQ(test::read_text(path), "xy");

    // Anything at the path, a symbolic link to a missing file too, refuses a new file.
    stdfs::create_symlink(dir.path() / "missing", dir.path() / "link");
    for (const auto& taken : {path, dir.str("link")}) {
        auto refused = File::open(taken, File::Mode::CreateNew);
        ASSERT_FALSE(refused) << taken;
        EXPECT_EQ(refused.error().kind, ErrorKind::Exists) << taken;
    }
    EXPECT_FALSE(stdfs::exists(dir.path() / "missing"));

    auto more = File::open(path, File::Mode::Append);
    ASSERT_TRUE(more && more->write("z") && more->close());
    EXPECT_EQ(test::read_text(path), "xyz");
    auto replaced = File::open(path, File::Mode::Replace);
    ASSERT_TRUE(replaced && replaced->write("new") && replaced->close());
    EXPECT_EQ(test::read_text(path), "new");

    auto nowhere = File::open(dir.str("no/such/folder/f"), File::Mode::Replace);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, ErrorKind::NotFound);
}

} // namespace

/*
 * Tests the platform file layer against real files under a TempDir. It covers File opened in
 * CreateNew, Append or Replace mode, and the retry helper that re-runs an action while another
 * program holds a file. It also covers the rename, remove, copy and write-probe helpers. Failures
 * come back as Error values, and the tests check their kind (Exists, NotFound, Locked, ReadOnly)
 * and, where it matters, that the detail names the path.
 */
#include "platform/file.hpp"

#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora;
using platform::File;
using std::chrono::milliseconds;
namespace stdfs = std::filesystem;

namespace {

TEST(PlatformFile, ModesCreateAppendAndRefuseAsTheWritersNeed) {
    test::TempDir dir;
    const std::string path = dir.str("f.bin");

    auto fresh = File::open(path, File::Mode::CreateNew);
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->write("abc"));
    // seek_end returns the new position, which is the file's size: 3 after writing "abc".
    EXPECT_EQ(fresh->seek_end(), 3);
    // Truncating empties the file and the next write starts at its beginning: "abc", then
    // truncate, then "xy" leaves only "xy".
    ASSERT_TRUE(fresh->truncate());
    ASSERT_TRUE(fresh->write("xy"));
    ASSERT_TRUE(fresh->sync());
    ASSERT_TRUE(fresh->close());
    EXPECT_EQ(test::read_text(path), "xy");

    // Anything at the path, a symbolic link to a missing file too, refuses a new file.
    stdfs::create_symlink(dir.path() / "missing", dir.path() / "link");
    // A regular file and a link whose target does not exist both count as taken, so CreateNew
    // fails with Exists for each.
    for (const auto& taken : {path, dir.str("link")}) {
        auto refused = File::open(taken, File::Mode::CreateNew);
        ASSERT_FALSE(refused) << taken;
        EXPECT_EQ(refused.error().kind, ErrorKind::Exists) << taken;
    }
    // The refused open did not follow the dangling link, so its target was never created.
    EXPECT_FALSE(stdfs::exists(dir.path() / "missing"));

    auto more = File::open(path, File::Mode::Append);
    ASSERT_TRUE(more && more->write("z") && more->close());
    EXPECT_EQ(test::read_text(path), "xyz");
    auto replaced = File::open(path, File::Mode::Replace);
    ASSERT_TRUE(replaced && replaced->write("new") && replaced->close());
    EXPECT_EQ(test::read_text(path), "new");

    // Missing parent folders are not created for the file; the open fails with NotFound.
    auto nowhere = File::open(dir.str("no/such/folder/f"), File::Mode::Replace);
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, ErrorKind::NotFound);
}

// 50 ms doubling to 1 s, about 5 s in all: a scanner's moment is waited out, a game that keeps a file
// open is not waited for long.
TEST(HeldFileRetries, PausesDoubleToOneSecondWithinFiveSeconds) {
    // The pauses add up exactly to the budget: 50+100+200+400+800 = 1550, three capped pauses of
    // 1000 bring it to 4550, and the last pause is cut to the remaining 450 to reach 5000.
    EXPECT_EQ(platform::retry_pauses(),
              (std::vector<milliseconds>{milliseconds(50), milliseconds(100), milliseconds(200),
                                         milliseconds(400), milliseconds(800), milliseconds(1000),
                                         milliseconds(1000), milliseconds(1000), milliseconds(450)}));
    // With a zero budget there is no pause at all, so the action runs only once.
    EXPECT_TRUE(platform::retry_pauses({.budget = milliseconds(0)}).empty());
}

TEST(HeldFileRetries, OnlyAHeldFileIsTriedAgain) {
    struct Case {
        const char* what;
        std::vector<ErrorKind> failures; // one per attempt before success; all attempts fail when `held`
        bool held;
        // Pauses expected before the final attempt; the attempt count is always one more than
        // this.
        std::size_t pauses;
        // std::nullopt means the action is expected to end in success.
        std::optional<ErrorKind> outcome;
    };
    const Case cases[] = {
        {"free at once", {}, false, 0, std::nullopt},
        {"let go after three tries",
         {ErrorKind::Locked, ErrorKind::Locked, ErrorKind::Locked},
         false,
         3,
         std::nullopt},
        {"no right to write is not waited for", {ErrorKind::ReadOnly}, false, 0, ErrorKind::ReadOnly},
        {"held, then refused for good",
         {ErrorKind::Locked, ErrorKind::NotFound},
         false,
         1,
         ErrorKind::NotFound},
        {"held for the whole budget", {}, true, platform::retry_pauses().size(), ErrorKind::Locked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t attempts = 0;
        std::vector<milliseconds> paused;
        auto result = platform::retry_while_locked(
            [&]() -> Result<> {
                const std::size_t i = attempts++;
                if (c.held) return std::unexpected(Error{"held", ErrorKind::Locked, "game.esp"});
                // Only Locked errors are tried again; ReadOnly or NotFound ends the loop at once
                // with that error, even after an earlier Locked.
                if (i < c.failures.size()) return fail(c.failures[i], "attempt " + std::to_string(i));
                return {};
            },
            {}, [&](milliseconds pause) { paused.push_back(pause); });
        EXPECT_EQ(paused.size(), c.pauses);
        // One attempt comes before the first pause and one after each pause: the held case makes
        // nine pauses and ten attempts.
        EXPECT_EQ(attempts, c.pauses + 1);
        ASSERT_EQ(result.has_value(), !c.outcome);
        if (c.outcome) {
            EXPECT_EQ(result.error().kind, *c.outcome);
        }
        if (c.held) {
            // When the budget runs out, the last attempt's error is returned whole, path included.
            EXPECT_EQ(result.error().path, "game.esp");
        }
    }
}

TEST(HeldFileRetries, RenameReplacesAndRemoveTakesAMissingFileAsGone) {
    test::TempDir dir;
    test::write_text(dir.path() / "new", "new");
    test::write_text(dir.path() / "old", "old");
    // Renaming onto an existing file replaces it rather than failing.
    ASSERT_TRUE(platform::rename_path(dir.str("new"), dir.str("old")));
    EXPECT_EQ(test::read_text(dir.path() / "old"), "new");
    EXPECT_FALSE(stdfs::exists(dir.path() / "new"));
    ASSERT_TRUE(platform::remove_path(dir.str("old")));
    // Removing a path that is already gone still counts as success.
    EXPECT_TRUE(platform::remove_path(dir.str("old"))) << "already gone";

    auto missing = platform::rename_path(dir.str("missing"), dir.str("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    // The error detail names the source path that was missing.
    EXPECT_NE(missing.error().detail.find(dir.str("missing")), std::string::npos) << missing.error().detail;
}

// A folder goes with all it holds, never through a link: what a link inside points at stays. A
// missing path counts as removed.
TEST(HeldFileRetries, TreeRemovalStopsAtLinks) {
    test::TempDir dir;
    test::write_text(dir.path() / "outside/keep.dds", "keep");
    test::write_text(dir.path() / "tree/sub/a.dds", "a");
    test::write_text(dir.path() / "tree/b.dds", "b");
    // The tree holds a link to a folder outside it, which removal must not descend into.
    stdfs::create_directory_symlink(dir.path() / "outside", dir.path() / "tree/sub/link");
    ASSERT_TRUE(platform::remove_tree(dir.str("tree")));
    EXPECT_FALSE(stdfs::exists(dir.path() / "tree"));
    EXPECT_EQ(test::read_text(dir.path() / "outside/keep.dds"), "keep");
    EXPECT_TRUE(platform::remove_tree(dir.str("tree"))) << "already gone";
    // remove_tree also accepts a plain file and removes just that file.
    ASSERT_TRUE(platform::remove_tree(dir.str("outside/keep.dds"))) << "a file";
    EXPECT_TRUE(stdfs::is_empty(dir.path() / "outside"));
}

TEST(HeldFileRetries, CopyReplacesTheTarget) {
    test::TempDir dir;
    test::write_text(dir.path() / "engine.xml", "engine");
    test::write_text(dir.path() / "copy.xml", "a mod's longer text");
    ASSERT_TRUE(platform::copy_file_replacing(dir.str("engine.xml"), dir.str("copy.xml")));
    EXPECT_EQ(test::read_text(dir.path() / "copy.xml"), "engine");
    auto missing = platform::copy_file_replacing(dir.str("missing"), dir.str("copy.xml"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    // A failed copy leaves the existing target's contents as they were.
    EXPECT_EQ(test::read_text(dir.path() / "copy.xml"), "engine");
}

// A real write probe, not an attribute: it leaves nothing behind where it may write, and tells a
// folder it may not write from a missing one.
TEST(WriteProbe, CreatesWritesAndDeletesOrSaysWhyNot) {
    test::TempDir dir;
    stdfs::create_directory(dir.path() / "locked");
    test::write_text(dir.path() / "locked/kept.txt", "x");
    ASSERT_TRUE(platform::probe_writable(dir.str()));
    // A trailing slash names the same folder and probes just as well.
    ASSERT_TRUE(platform::probe_writable(dir.str() + "/"));
    // Only the "locked" folder remains, so both probes removed whatever they created.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);

    auto missing = platform::probe_writable(dir.str("missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);

    test::UnwritableFolder unwritable(dir.path() / "locked");
    // Where the helper cannot make a folder unwritable, the checks that follow are skipped rather
    // than failed.
    if (!unwritable.active()) GTEST_SKIP() << "no way to make a folder unwritable here";
    auto refused = platform::probe_writable(dir.str("locked"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::ReadOnly);
    // The refusal's detail names the folder that could not be written.
    EXPECT_NE(refused.error().detail.find(dir.str("locked")), std::string::npos) << refused.error().detail;
    // Nor can anything in it be replaced or deleted; that is refused at once, not waited for.
    auto kept = platform::remove_path(dir.str("locked/kept.txt"));
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error().kind, ErrorKind::ReadOnly);
}

} // namespace

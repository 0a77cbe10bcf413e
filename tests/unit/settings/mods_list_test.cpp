/*
 * Tests the mods page's list model: rows built from openmw.cfg and the MODS folder, reordering by
 * drag or by top and bottom moves, rescans that append new folders, rows added by an install, and
 * deletion. Deletion happens in two steps: delete_mod_folder does the disk half and
 * remove_deleted_mod does the list half, and the second finds its row by path. Each test runs in a
 * fresh temporary folder that is also the working directory, so MODS and tes3mp/openmw.cfg resolve
 * inside it. List edits reach the file only through apply_mods_list or save_after_folder_deletion
 * followed by a save, and the tests compare the exact saved text.
 */
#include "settings/mods_list.hpp"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using namespace velmora::settings;
using velmora::test::read_text;
using velmora::test::write_text;
namespace stdfs = std::filesystem;

namespace {

// A launcher folder with MODS and a client openmw.cfg; the log is captured.
class ModsListTest : public testing::Test {
protected:
    // cwd_ can use dir_ here because members are initialised in declaration order, and dir_ is
    // declared before cwd_ below.
    ModsListTest() : cwd_(dir_.path()) { appcore::log::open(dir_.str("launcher.log")); }
    ~ModsListTest() override { appcore::log::close(); }

    stdfs::path at(std::string_view rel) const { return dir_.path() / rel; }
    void mod(std::string_view folder) const { stdfs::create_directories(at("MODS") / folder); }
    std::string log_text() const {
        // The log is closed before the file is read, so call this only after the launcher calls
        // under test have finished logging.
        appcore::log::close();
        return read_text(at("launcher.log"));
    }
    static std::string data_line(std::string_view folder, bool enabled = true) {
        // Disabled rows are saved as commented-out data lines, so data_line("B", false) gives
        // #data="<MODS path of B>" followed by a newline.
        return std::string(enabled ? "data=\"" : "#data=\"") + mods_folder_path(folder) + "\"\n";
    }
    // The mods page's "Да" on row `index`: its folder is deleted, then its row leaves the list.
    static DeleteOutcome delete_row(ModsList& list, std::size_t index) {
        // The path is copied because remove_deleted_mod finds the row by path and erases it, which
        // would leave a reference into entries dangling.
        const std::string path = list.entries[index].path;
        const DeleteOutcome outcome = delete_mod_folder(path);
        // EXPECT rather than ASSERT, so a missing row is reported but the outcome still reaches
        // the caller's own check.
        EXPECT_TRUE(remove_deleted_mod(list, path, outcome)) << path;
        return outcome;
    }
    static std::vector<std::string> names(const ModsList& list) {
        std::vector<std::string> out;
        for (const auto& e : list.entries) out.push_back(e.display_name);
        return out;
    }

    test::TempDir dir_;
    test::ScopedCwd cwd_;
};

TEST_F(ModsListTest, ThirdRowDroppedAboveTheFirstIsSavedInTheNewOrder) {
    for (auto name : {"A", "B", "C"}) mod(name);
    write_text(at("tes3mp/openmw.cfg"),
               "fallback=Water_Map_Alpha,0.4\n" + data_line("A") + data_line("B", false) + data_line("C"));
    auto cfg = load_openmw_config();
    auto list = make_mods_list(cfg);
    ASSERT_EQ(names(list), (std::vector<std::string>{"A", "B", "C"}));

    // The second argument is a drop gap, not a row: gap 0 lies before row 0, so row 2 (C) becomes
    // the first row.
    ASSERT_TRUE(move_mod(list, 2, 0));
    EXPECT_TRUE(list.list_changed);
    // apply_mods_list copies the row order and ticks into cfg and clears list_changed, so the save
    // below writes C, A, then B still commented out.
    apply_mods_list(list, cfg);
    EXPECT_FALSE(list.list_changed);
    ASSERT_TRUE(save_openmw_config(cfg));
    EXPECT_EQ(read_text(at("tes3mp/openmw.cfg")),
              "fallback=Water_Map_Alpha,0.4\n" + data_line("C") + data_line("A") + data_line("B", false));
}

TEST_F(ModsListTest, MovesBetweenRowsToTopAndToBottom) {
    struct Case {
        std::size_t from, drop;
        bool moved;
        std::vector<std::string> order;
    };
    // Drops are gaps 0 to 4 on a four-row list. From 0 to gap 2 lands A between B and C, giving B
    // A C D. From 1 to gap 1 or gap 2 leaves B where it is and returns false. Row 4 and gap 5 are
    // out of range and are refused without a change.
    const Case cases[] = {
        {0, 2, true, {"B", "A", "C", "D"}},  {0, 4, true, {"B", "C", "D", "A"}},
        {3, 1, true, {"A", "D", "B", "C"}},  {1, 1, false, {"A", "B", "C", "D"}},
        {1, 2, false, {"A", "B", "C", "D"}}, {4, 0, false, {"A", "B", "C", "D"}},
        {0, 5, false, {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        ModsList list;
        for (auto name : {"A", "B", "C", "D"}) list.entries.push_back(ModEntry{.display_name = name});
        EXPECT_EQ(move_mod(list, c.from, c.drop), c.moved) << c.from << "->" << c.drop;
        EXPECT_EQ(names(list), c.order) << c.from << "->" << c.drop;
        // list_changed is set only by a move that really changed the order.
        EXPECT_EQ(list.list_changed, c.moved);
    }
    ModsList list;
    for (auto name : {"A", "B", "C"}) list.entries.push_back(ModEntry{.display_name = name});
    // A B C becomes B C A. Then row 1 (C) goes to the top, giving C B A. Row 0 is already at the
    // top, so the last call returns false.
    EXPECT_TRUE(move_mod_to_bottom(list, 0));
    EXPECT_TRUE(move_mod_to_top(list, 1));
    EXPECT_FALSE(move_mod_to_top(list, 0));
    EXPECT_EQ(names(list), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(ModsListTest, RescanAddsANewFolderOnceWithThePackRule) {
    mod("Known");
    // No openmw.cfg is written, so Known comes only from the MODS merge.
    auto list = make_mods_list(load_openmw_config());
    ASSERT_EQ(list.entries.size(), 1u);
    mod("Rain");
    mod("Sky_pack");
    mod("Odd_pack_Name");
    write_text(at("MODS/Sky_pack/mod.txt"), "Небо");

    // read_mods_folder returns all four folders each time, Known included. The first append adds
    // the three whose paths are not listed yet, and the second adds none.
    for (std::size_t expected_new : {3u, 0u}) {
        auto found = read_mods_folder();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->size(), 4u);
        EXPECT_EQ(append_new_mods(list.entries, std::move(*found)), expected_new);
    }
    ASSERT_EQ(list.entries.size(), 4u);
    // Appended in name order whatever order the file system lists them in, case aside.
    EXPECT_EQ(names(list), (std::vector<std::string>{"Known", "Odd_Name", "Rain", "Sky"}));
    // Appending scanned folders is not a user change to the order, so it leaves list_changed
    // false.
    EXPECT_FALSE(list.list_changed);
    for (const auto& e : list.entries) {
        // Every row found by the merge or the rescan starts unticked, because none has a data line
        // in openmw.cfg.
        EXPECT_FALSE(e.enabled);
        if (e.display_name == "Rain") {
            EXPECT_FALSE(e.is_pack);
            EXPECT_EQ(e.description, std::nullopt);
            EXPECT_EQ(e.path, mods_folder_path("Rain"));
        } else if (e.display_name == "Sky") {
            EXPECT_TRUE(e.is_pack);
            EXPECT_EQ(e.description, "Небо");
        } else if (e.display_name == "Odd_Name") {
            // The row names the folder that is really there, not one rebuilt from the display name.
            EXPECT_TRUE(e.is_pack);
            EXPECT_EQ(e.path, mods_folder_path("Odd_pack_Name"));
        } else {
            EXPECT_EQ(e.display_name, "Known");
        }
    }
    // Both "_pack" pieces are removed here, as "_pack" was removed from the middle of
    // "Odd_pack_Name" above.
    EXPECT_EQ(display_name_of("A_packB_pack"), "AB");
}

// An install's unpacking folder (a running one, or one a killed run left) is never a mod: neither the
// start-up merge nor a rescan lists it, while a folder merely named alike is a mod like any other.
TEST_F(ModsListTest, UnpackingFoldersAreNeverListed) {
    mod("Rain");
    mod(".Rain-0123456789abcdef.partial");
    mod(".Sky_pack-fedcba9876543210.partial");
    mod("Notes.partial");
    mod(".partial");
    // Only the two names of the form dot, name, dash, hex tag, ".partial" are left out; ".partial"
    // and "Notes.partial" lack that shape and are listed.
    auto merged = names(make_mods_list(load_openmw_config()));
    std::ranges::sort(merged); // the start-up merge keeps the file system's order
    EXPECT_EQ(merged, (std::vector<std::string>{".partial", "Notes.partial", "Rain"}));
    auto found = read_mods_folder();
    ASSERT_TRUE(found);
    std::vector<std::string> rescanned;
    for (const auto& e : *found) rescanned.push_back(e.display_name);
    // No sort is needed here: the rescan already yields names in order, and '.' sorts before 'N'
    // and 'R'.
    EXPECT_EQ(rescanned, (std::vector<std::string>{".partial", "Notes.partial", "Rain"}));
}

TEST_F(ModsListTest, RescanOfAMissingOrBrokenModsFolderChangesNothing) {
    stdfs::remove_all(at("MODS"));
    // Both a missing MODS and a file in its place give nullopt, so the caller keeps its list as it
    // is.
    EXPECT_EQ(read_mods_folder(), std::nullopt);
    write_text(at("MODS"), "a file where the folder belongs");
    EXPECT_EQ(read_mods_folder(), std::nullopt);
    EXPECT_NE(log_text().find("Not rescanning MODS"), std::string::npos);
}

TEST_F(ModsListTest, AddingAFolderTheListAlreadyNamesEnablesItsRow) {
    mod("Sky_pack");
    write_text(at("MODS/Sky_pack/mod.txt"), "Небо");
    auto list = make_mods_list(load_openmw_config()); // listed by the MODS merge, unticked
    ASSERT_EQ(list.entries.size(), 1u);
    // installed_packs holds the display names of pack rows, "Sky" rather than the folder name
    // "Sky_pack".
    EXPECT_EQ(list.installed_packs, (std::vector<std::string>{"Sky"}));

    // An install's row: read from its folder, then ticked as it joins the list.
    auto installed = [](std::string_view display_name, bool is_pack) {
        // installed_mod_entry finds the folder from the display name and the pack flag, so ("Sky",
        // true) resolves to MODS/Sky_pack and reads mod.txt for the description.
        ModEntry entry = installed_mod_entry(display_name, is_pack);
        EXPECT_FALSE(entry.enabled);
        entry.enabled = true;
        return entry;
    };
    const ModEntry sky = installed("Sky", true);
    EXPECT_EQ(sky.path, mods_folder_path("Sky_pack"));
    EXPECT_EQ(sky.display_name, "Sky");
    EXPECT_TRUE(sky.is_pack);
    EXPECT_EQ(sky.description, "Небо");
    // The path is already listed, so add_mod_entry returns that row's index 0 and takes the new
    // tick instead of appending a duplicate.
    EXPECT_EQ(add_mod_entry(list.entries, sky), 0u);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_TRUE(list.entries[0].enabled);

    mod("Big Rain Pack");
    // A new path is appended at the end. The pack flag comes from the caller, so a name ending in
    // "Pack" is still a plain mod.
    EXPECT_EQ(add_mod_entry(list.entries, installed("Big Rain Pack", false)), 1u);
    const auto& added = list.entries[1];
    EXPECT_EQ(added.path, mods_folder_path("Big Rain Pack"));
    EXPECT_EQ(added.display_name, "Big Rain Pack");
    EXPECT_TRUE(added.enabled);
    EXPECT_FALSE(added.is_pack);
    EXPECT_FALSE(added.delete_pending);
    EXPECT_EQ(added.description, std::nullopt);
}

TEST_F(ModsListTest, DeleteAskedThenNoKeepsEverythingAndYesRemovesFolderAndRow) {
    mod("Rain");
    mod("Sky_pack");
    write_text(at("MODS/Sky_pack/textures/a.dds"), "dds");
    write_text(at("tes3mp/openmw.cfg"), data_line("Rain") + data_line("Sky_pack"));
    auto cfg = load_openmw_config();
    auto list = make_mods_list(cfg);

    // request_delete only marks the row; cancel_delete clears the mark, and neither one touches
    // the list size or the disk.
    request_delete(list, 1);
    EXPECT_TRUE(list.entries[1].delete_pending);
    cancel_delete(list, 1);
    EXPECT_FALSE(list.entries[1].delete_pending);
    EXPECT_EQ(list.entries.size(), 2u);
    EXPECT_TRUE(stdfs::exists(at("MODS/Sky_pack/textures/a.dds")));

    request_delete(list, 1);
    const std::string sky = list.entries[1].path;
    // The whole tree goes, nested textures included.
    EXPECT_EQ(delete_mod_folder(sky), DeleteOutcome::FolderDeleted);
    EXPECT_EQ(list.entries.size(), 2u); // the disk half leaves the list alone
    EXPECT_TRUE(remove_deleted_mod(list, sky, DeleteOutcome::FolderDeleted));
    // The row is found by path, so a second call finds nothing and returns false.
    EXPECT_FALSE(remove_deleted_mod(list, sky, DeleteOutcome::FolderDeleted)); // no such row any more
    EXPECT_EQ(names(list), (std::vector<std::string>{"Rain"}));
    EXPECT_FALSE(stdfs::exists(at("MODS/Sky_pack")));
    // A removed folder sets folder_changed rather than list_changed, and the row also leaves
    // installed_packs.
    EXPECT_TRUE(list.folder_changed);
    EXPECT_FALSE(list.list_changed);
    EXPECT_TRUE(list.installed_packs.empty());

    // Closing without a list change still takes the deleted folder out of openmw.cfg.
    ASSERT_TRUE(save_after_folder_deletion(list, cfg));
    EXPECT_FALSE(list.folder_changed);
    EXPECT_EQ(read_text(at("tes3mp/openmw.cfg")), data_line("Rain"));
}

TEST_F(ModsListTest, DeletedRowIsRemovedEvenAfterTheListMoved) {
    mod("A");
    mod("B");
    auto list = make_mods_list(load_openmw_config());
    // The merge keeps the file system's order, so B's index is looked up rather than assumed.
    const std::size_t b = list.entries[0].display_name == "B" ? 0 : 1;
    const std::string path = list.entries[b].path;
    ASSERT_EQ(delete_mod_folder(path), DeleteOutcome::FolderDeleted);
    // B moves to the other end: from 0 to gap 2, or from 1 to gap 0. Either way the order really
    // changes, so the move succeeds.
    ASSERT_TRUE(move_mod(list, b, b == 0 ? 2 : 0)); // a drag while the folder went moved the row
    // The row is still found at its new index, because removal matches the path copied before the
    // move.
    ASSERT_TRUE(remove_deleted_mod(list, path, DeleteOutcome::FolderDeleted));
    EXPECT_EQ(names(list), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(stdfs::exists(at("MODS/A")));
    EXPECT_FALSE(stdfs::exists(at("MODS/B")));
}

TEST_F(ModsListTest, FoldersOutsideModsAreNeverDeletedFromDisk) {
    const test::TempDir outside;
    write_text(outside.path() / "GameData" / "Morrowind.esm", "esm");
    write_text(outside.path() / "Linked" / "keep.txt", "keep");
    write_text(outside.path() / "Inner" / "keep.txt", "keep");
    mod("Real");
    write_text(at("MODS/Real/own.txt"), "mod file");
    // MODS/Linked is a link to a folder outside MODS. MODS/Real/link is a link from inside a real
    // mod to another outside folder.
    stdfs::create_directory_symlink(outside.path() / "Linked", at("MODS/Linked"));
    stdfs::create_directory_symlink(outside.path() / "Inner", at("MODS/Real/link"));
    write_text(at("tes3mp/openmw.cfg"), "data=\"" + outside.str("GameData") + "\"\n" + data_line("Real"));
    auto cfg = load_openmw_config();
    auto list = make_mods_list(cfg);
    ASSERT_EQ(list.entries.size(), 3u); // GameData, Real, and the link found in MODS
    ASSERT_EQ(list.entries[2].display_name, "Linked");

    // Outside paths and links are not inside MODS. Names that resolve to MODS itself, such as "."
    // or a parent step back out of Real, are refused too.
    EXPECT_FALSE(lies_inside_mods(list.entries[0].path));
    EXPECT_FALSE(lies_inside_mods(list.entries[2].path));
    EXPECT_TRUE(lies_inside_mods(list.entries[1].path));
    EXPECT_FALSE(lies_inside_mods(mods_folder_path(".")));
    EXPECT_FALSE(lies_inside_mods(mods_folder_path("Real\\..")));

    // Rows outside MODS only leave the list: their folders stay on disk. list_changed is set so
    // the next save also drops their data lines.
    EXPECT_EQ(delete_row(list, 2), DeleteOutcome::RemovedFromList);
    EXPECT_EQ(delete_row(list, 0), DeleteOutcome::RemovedFromList);
    EXPECT_TRUE(list.list_changed);
    EXPECT_FALSE(list.folder_changed);
    // Real is now row 0 and lies inside MODS, so its folder is deleted. The link inside it goes
    // without the outside folder it points to being touched, as the checks below show.
    EXPECT_EQ(delete_row(list, 0), DeleteOutcome::FolderDeleted);
    EXPECT_TRUE(list.entries.empty());

    EXPECT_TRUE(stdfs::exists(outside.path() / "GameData" / "Morrowind.esm"));
    EXPECT_TRUE(stdfs::exists(outside.path() / "Linked" / "keep.txt"));
    EXPECT_TRUE(stdfs::exists(outside.path() / "Inner" / "keep.txt"));
    EXPECT_FALSE(stdfs::exists(at("MODS/Real")));
    // The MODS/Linked link itself stays, because its row was only removed from the list.
    EXPECT_TRUE(stdfs::is_symlink(at("MODS/Linked")));

    // The list change carries the dropped outside folder out of openmw.cfg at the next save.
    apply_mods_list(list, cfg);
    ASSERT_TRUE(save_openmw_config(cfg));
    EXPECT_EQ(read_text(at("tes3mp/openmw.cfg")), "");
}

} // namespace

/*
 * Tests how tes3mp/openmw.cfg is read and written back. Each line is either kept as read,
 * rewritten in a trimmed form, or dropped, and data and fallback-archive lines are regenerated
 * from cfg.mods after the other lines. The tests also cover fallback lookups and edits, rows found
 * by scanning MODS, a save that fails partway, merging of openmw.cfg.patch, and copying of mod
 * resources into tes3mp/vmresources. A save writes only when cfg.modified is set and clears it on
 * success. Two tests read /etc/openmw/openmw.cfg and need the installed openmw-data package.
 */
#include "settings/openmwcfg.hpp"

#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using namespace velmora::settings;
using velmora::test::read_text;
using velmora::test::write_text;
namespace stdfs = std::filesystem;

namespace {

// The system-wide engine config serves as a real input of realistic size.
const stdfs::path ENGINE_CFG = "/etc/openmw/openmw.cfg";
const std::string BOM = "\xEF\xBB\xBF"; // UTF-8 byte-order mark

// A client folder in a fresh working folder, with the launcher log captured.
class OpenMwCfgTest : public testing::Test {
protected:
    OpenMwCfgTest() : cwd_(dir_.path()) { appcore::log::open(dir_.str("launcher.log")); }
    ~OpenMwCfgTest() override { appcore::log::close(); }

    stdfs::path at(std::string_view rel) const { return dir_.path() / rel; }
    void write(std::string_view rel, std::string_view content) const { write_text(at(rel), content); }
    std::string read(std::string_view rel) const { return read_text(at(rel)); }
    std::string cfg_text() const { return read("tes3mp/openmw.cfg"); }
    std::string log_text() const {
        appcore::log::close();
        return read("launcher.log");
    }
    // The data line of a MODS folder as the launcher writes it.
    static std::string mod_line(std::string_view folder, bool enabled = true) {
        return std::string(enabled ? "data=\"" : "#data=\"") + mods_folder_path(folder) + "\"\n";
    }
    // Loads, marks changed and saves: what any page save does to the file.
    OpenMwConfig load_and_save() const {
        auto cfg = load_openmw_config();
        // Without this flag the save writes nothing, as the first test shows for an unchanged
        // config.
        cfg.modified = true;
        EXPECT_TRUE(save_openmw_config(cfg));
        return cfg;
    }

    test::TempDir dir_;
    test::ScopedCwd cwd_;
};

TEST_F(OpenMwCfgTest, EngineConfigRoundTripsAndRegeneratesModLines) {
    ASSERT_TRUE(stdfs::exists(ENGINE_CFG)) << "openmw-data is not installed";
    const std::string engine = read_text(ENGINE_CFG);
    // The engine's own data folders are not installed here, so its data lines name missing folders.
    ASSERT_FALSE(stdfs::exists("/usr/share/games/openmw/data"));

    // Only a regular file ending in ".bsa" counts as an archive; "Rain.bsa.txt" and the folder
    // "folder.bsa" give no fallback-archive line.
    write("MODS/Rain/Rain.bsa", "bsa");
    write("MODS/Rain/Rain.esp", "esp");
    write("MODS/Rain/Rain.bsa.txt", "not an archive");
    stdfs::create_directories(at("MODS/Rain/folder.bsa"));
    write("MODS/Off/Off.bsa", "bsa");
    write("MODS/Fresh_pack/mod.txt", "Лучшие текстуры");
    // The archive line for Morrowind.bsa and the data line for the missing "gone" folder both
    // disappear on save. Rain and Off are read from their data lines.
    write("tes3mp/openmw.cfg", engine + "fallback-archive=Morrowind.bsa\n" + "data=\"" + dir_.str("gone") +
                                   "\"\n" + mod_line("Rain") + "fallback-archive=Rain.bsa\n" +
                                   mod_line("Off", false));

    auto cfg = load_openmw_config();
    EXPECT_FALSE(cfg.modified);
    // Rain and Off come from their lines in the file; Fresh_pack has no line, so the MODS scan
    // appends it unticked with the "_pack" removed from its name.
    ASSERT_EQ(cfg.mods.size(), 3u);
    EXPECT_EQ(cfg.mods[0].path, mods_folder_path("Rain"));
    EXPECT_TRUE(cfg.mods[0].enabled);
    EXPECT_EQ(cfg.mods[0].description, std::nullopt);
    EXPECT_FALSE(cfg.mods[1].enabled);
    EXPECT_EQ(cfg.mods[2].display_name, "Fresh");
    EXPECT_TRUE(cfg.mods[2].is_pack);
    EXPECT_FALSE(cfg.mods[2].enabled);
    EXPECT_EQ(cfg.mods[2].description, "Лучшие текстуры");
    // get_fallback returns everything after the first comma, so a value may itself hold commas.
    EXPECT_EQ(get_fallback(cfg, "Weather_Clear_Sky_Sunrise_Color", ""), "117,141,164");

    // Unchanged: nothing is written.
    const std::string before = cfg_text();
    ASSERT_TRUE(save_openmw_config(cfg));
    EXPECT_EQ(cfg_text(), before);

    cfg.modified = true;
    ASSERT_TRUE(save_openmw_config(cfg));
    EXPECT_FALSE(cfg.modified);
    std::string expected;
    std::istringstream lines(engine);
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("data")) expected += line + "\n";
    expected += mod_line("Rain") + "fallback-archive=Rain.bsa\n" + mod_line("Off", false) +
                mod_line("Fresh_pack", false);
    EXPECT_EQ(cfg_text(), expected);
}

struct LineCase {
    const char* name;
    std::string line;    // one line of openmw.cfg, without its line end
    std::string written; // what a save writes for it ("" when the line is dropped)
};

// Lets GoogleTest name each parameter by its case name instead of dumping the strings' bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenMwCfgLines : public OpenMwCfgTest, public testing::WithParamInterface<LineCase> {};

TEST_P(OpenMwCfgLines, SaveWritesLineAsExpected) {
    const auto& c = GetParam();
    // The neighbouring lines check that the tested line neither merges into them nor drops them.
    write("tes3mp/openmw.cfg", "first=1\n" + c.line + "\nlast=2\n");
    load_and_save();
    EXPECT_EQ(cfg_text(), "first=1\n" + c.written + "last=2\n");
    load_and_save(); // and it reads back as the same lines
    EXPECT_EQ(cfg_text(), "first=1\n" + c.written + "last=2\n");
}

// Plain and fallback lines come back trimmed as key=value, and fallbacks as name,value; a
// comma-less fallback line stays as read. Indented data lines and comments stay as read. Carriage
// returns before the line end, and marks at the line start or after its indentation, are removed.
// fallback-archive lines, lines without '=', lines that are not UTF-8, data lines naming missing
// folders and commented data lines without '=' are dropped.
INSTANTIATE_TEST_SUITE_P(
    Rules, OpenMwCfgLines,
    testing::Values(
        LineCase{"fallback", "fallback=Water_Map_Alpha,0.4", "fallback=Water_Map_Alpha,0.4\n"},
        LineCase{"fallback_value_with_commas", "fallback=Weather_Clear_Sky_Sunrise_Color,117,141,164",
                 "fallback=Weather_Clear_Sky_Sunrise_Color,117,141,164\n"},
        LineCase{"fallback_spaced", " fallback = Name, v ", "fallback=Name, v\n"},
        LineCase{"fallback_without_comma", "fallback=Broken", "fallback=Broken\n"},
        LineCase{"fallback_without_comma_spaced", "  fallback = Broken  ", "  fallback = Broken  \n"},
        LineCase{"indented_data_kept_as_read", "  data=\"/nowhere\"", "  data=\"/nowhere\"\n"},
        LineCase{"indented_comment_kept_as_read", " #x=1", " #x=1\n"},
        LineCase{"comment", "#comment", "#comment\n"},
        LineCase{"plain_spaced", " encoding = win1251 ", "encoding=win1251\n"}, LineCase{"blank", "", "\n"},
        LineCase{"whitespace_only", " \t ", "\n"},
        LineCase{"crlf", "content=Velmora.esp\r", "content=Velmora.esp\n"},
        LineCase{"crs_before_line_end", "#comment\r\r", "#comment\n"},
        LineCase{"lone_cr_inside_value_kept", "encoding=win\r1251", "encoding=win\r1251\n"},
        LineCase{"bom_after_indent_is_nothing", " " + BOM + "data=-\r", " data=-\n"},
        LineCase{"boms_around_indent", BOM + "\t" + BOM + BOM + "gamma=1", "gamma=1\n"},
        LineCase{"bom_before_comment", BOM + "#x=1", "#x=1\n"},
        LineCase{"bom_inside_key_kept", "gam" + BOM + "ma=1", "gam" + BOM + "ma=1\n"},
        LineCase{"fallback_archive_dropped", "fallback-archive=Rain.bsa", ""},
        LineCase{"no_equals_dropped", "just words", ""}, LineCase{"not_utf8_dropped", "name=\xff\xfe", ""},
        LineCase{"data_missing_folder_dropped", "data=\"/no/such/folder\"", ""},
        LineCase{"data_local_missing_dropped", "data-local=\"?userdata?data\"", ""},
        LineCase{"disabled_data_without_equals_dropped", "#database", ""}));

TEST_F(OpenMwCfgTest, ByteOrderMarkIsReadAsNothingAndNotWrittenBack) {
    write("tes3mp/openmw.cfg", "\xEF\xBB\xBF#comment\nencoding=win1251\n");
    load_and_save();
    EXPECT_EQ(cfg_text(), "#comment\nencoding=win1251\n");

    // After indentation the mark is nothing too: a name that kept it would be written first in the
    // file and read back without it, here as a data line (found by fuzzing).
    write("tes3mp/openmw.cfg", " " + BOM + "data=-\r");
    auto cfg = load_and_save();
    EXPECT_EQ(cfg_text(), " data=-\n");
    // Reloading the saved text gives as many entries as before, so the line still reads back as
    // one entry.
    EXPECT_EQ(load_openmw_config().entries.size(), cfg.entries.size());
}

TEST_F(OpenMwCfgTest, FallbacksAreFoundAndSetByName) {
    write("tes3mp/openmw.cfg", "encoding=win1251\nfallback=A,1\nfallback=A,2\nfallback=Broken\n");
    auto cfg = load_openmw_config();
    // With duplicate names, lookups use the first line.
    EXPECT_EQ(get_fallback(cfg, "A", "d"), "1");
    EXPECT_EQ(get_fallback(cfg, "B", "d"), "d");
    EXPECT_EQ(get_fallback(cfg, "fallback=Broken", "d"), "d"); // a kept line is nobody's value

    // Only the first "A" line changes; the second keeps its value 2.
    set_fallback(cfg, "A", "9");
    set_fallback(cfg, "encoding", "win1252"); // keeps its kind
    // An unknown name is appended at the end as a fallback line.
    set_fallback(cfg, "B", "x y");
    EXPECT_TRUE(cfg.modified);
    ASSERT_TRUE(save_openmw_config(cfg));
    EXPECT_EQ(cfg_text(), "encoding=win1252\nfallback=A,9\nfallback=A,2\nfallback=Broken\nfallback=B,x y\n");
}

TEST_F(OpenMwCfgTest, RelativeDataPathIsAddedAgainByTheScan) {
    write("MODS/Rain/Rain.bsa", "bsa");
    write("tes3mp/openmw.cfg", "data=\"MODS/Rain\"\n");
    // The relative path stays as written and does not match the scan's absolute path for the same
    // folder, so Rain shows up twice. Only the enabled relative row gets the archive line.
    auto cfg = load_and_save();
    ASSERT_EQ(cfg.mods.size(), 2u);
    EXPECT_EQ(cfg.mods[0].path, "MODS/Rain");
    EXPECT_EQ(cfg.mods[1].path, mods_folder_path("Rain"));
    EXPECT_EQ(cfg_text(), "data=\"MODS/Rain\"\nfallback-archive=Rain.bsa\n" + mod_line("Rain", false));
}

TEST_F(OpenMwCfgTest, ScanCreatesModsAndNamesFoldersSafely) {
    write("tes3mp/openmw.cfg", "");
    // Both "_pack" pieces are removed, giving "Hi_res". A mod.txt that is not readable text leaves
    // the description empty, and the loose file is not a mod.
    write("MODS/Hi_pack_res_pack/mod.txt", "\xff not text");
    write("MODS/loose_file.txt", "ignored: not a folder");
    auto cfg = load_openmw_config();
    ASSERT_EQ(cfg.mods.size(), 1u);
    EXPECT_EQ(cfg.mods[0].display_name, "Hi_res");
    EXPECT_TRUE(cfg.mods[0].is_pack);
    EXPECT_EQ(cfg.mods[0].description, std::nullopt);

    stdfs::remove_all(at("MODS"));
    // Loading creates MODS again when it is missing.
    load_openmw_config();
    EXPECT_TRUE(stdfs::is_directory(at("MODS")));
}

TEST_F(OpenMwCfgTest, ModRemovedBeforeSaveIsLeftOut) {
    stdfs::create_directories(at("MODS/Rain"));
    write("tes3mp/openmw.cfg", mod_line("Rain"));
    auto cfg = load_openmw_config();
    // The folder goes after loading, so the save drops its line even though the row is still
    // enabled in memory.
    stdfs::remove_all(at("MODS/Rain"));
    cfg.modified = true;
    ASSERT_TRUE(save_openmw_config(cfg));
    EXPECT_EQ(cfg_text(), "");
}

TEST_F(OpenMwCfgTest, UnlistableModFolderKeepsItsDataLine) {
    write("MODS/Rain/Rain.bsa", "bsa");
    write("MODS/Rain/resources/mygui/x.layout", "mod");
    stdfs::create_directories(at("tes3mp/vmresources/mygui"));
    write("tes3mp/openmw.cfg", mod_line("Rain"));
    auto cfg = load_openmw_config();
    // The folder turns into a file: it exists but cannot be listed.
    stdfs::remove_all(at("MODS/Rain"));
    // The path still exists, so its line is kept rather than dropped, and the failed listing is
    // logged.
    write("MODS/Rain", "a file now");
    cfg.modified = true;
    ASSERT_TRUE(save_openmw_config(cfg));
    EXPECT_EQ(cfg_text(), mod_line("Rain"));
    EXPECT_NE(log_text().find("Cannot list the mod folder " + mods_folder_path("Rain")), std::string::npos);
}

TEST_F(OpenMwCfgTest, MissingFileIsNeverCreated) {
    auto cfg = load_openmw_config();
    EXPECT_TRUE(cfg.entries.empty());
    set_fallback(cfg, "A", "1");
    // With no file to patch, the save reports success, clears modified and creates nothing.
    EXPECT_TRUE(save_openmw_config(cfg));
    EXPECT_FALSE(cfg.modified);
    EXPECT_FALSE(stdfs::exists(at("tes3mp/openmw.cfg")));
}

// Makes every write past `bytes` fail in this process (EFBIG) and undoes it afterwards; unlike
// permissions, this also holds for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Once the
        // signal is ignored, the write fails with EFBIG instead.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft limit back.
        rlimit limit{bytes, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the limit comes back before the signal's handler does.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST_F(OpenMwCfgTest, WriteFailureKeepsTheOldFileAndThePatch) {
    const std::string original = read_text(ENGINE_CFG);
    write("tes3mp/openmw.cfg", original);
    write("tes3mp/openmw.cfg.patch", "fallback=Water_Map_Alpha,0.9\n");
    auto cfg = load_openmw_config();
    set_fallback(cfg, "Water_Map_Alpha", "0.5");
    {
        // Half the original size, so writing the whole file fails partway through.
        FileSizeLimit limit(original.size() / 2);
        auto saved = save_openmw_config(cfg);
        EXPECT_FALSE(saved);
        EXPECT_TRUE(cfg.modified); // the edit is still pending
        // Under the same limit the patch cannot be merged either, so it stays for a later run.
        EXPECT_FALSE(apply_openmw_patch());
    }
    // The old file is untouched and no .tmp file is left beside it.
    EXPECT_EQ(cfg_text(), original);
    EXPECT_TRUE(stdfs::exists(at("tes3mp/openmw.cfg.patch")));
    for (const auto& e : stdfs::directory_iterator(at("tes3mp")))
        EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
    EXPECT_NE(log_text().find("Error writing tes3mp/openmw.cfg"), std::string::npos);

    ASSERT_TRUE(apply_openmw_patch()); // the next run succeeds
    // The patch's value 0.9 is what reaches the file; the 0.5 edit from the failed save was never
    // written.
    EXPECT_EQ(get_fallback(load_openmw_config(), "Water_Map_Alpha", ""), "0.9");
    EXPECT_FALSE(stdfs::exists(at("tes3mp/openmw.cfg.patch")));
}

struct PatchCase {
    const char* name;
    std::string patch;
    std::string result; // openmw.cfg afterwards
};

void PrintTo(const PatchCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenMwCfgPatch : public OpenMwCfgTest, public testing::WithParamInterface<PatchCase> {};

TEST_P(OpenMwCfgPatch, MergesAndDeletesThePatch) {
    const auto& c = GetParam();
    // Every case starts from a fallback line, a plain key and a comment.
    write("tes3mp/openmw.cfg", "fallback=A,1\nkey=v\n# note\n");
    write("tes3mp/openmw.cfg.patch", c.patch);
    ASSERT_TRUE(apply_openmw_patch());
    EXPECT_EQ(cfg_text(), c.result);
    EXPECT_FALSE(stdfs::exists(at("tes3mp/openmw.cfg.patch")));
}

// A patch fallback replaces the first fallback line of the same name or is appended. A plain key
// keeps its key=value form. Any other key is appended as a fallback of that name, and a spaced
// "fallback" key counts as such a key. A comma-less line is added once, however often it repeats.
// Line-start marks and carriage returns are removed, and lines without '=' are ignored.
INSTANTIATE_TEST_SUITE_P(
    Rules, OpenMwCfgPatch,
    testing::Values(
        PatchCase{"replaces_fallback", "fallback=A,2\n", "fallback=A,2\nkey=v\n# note\n"},
        PatchCase{"appends_fallback", "fallback=B,3", "fallback=A,1\nkey=v\n# note\nfallback=B,3\n"},
        PatchCase{"trims_parts", "fallback= A , 5 \r\n", "fallback=A,5\nkey=v\n# note\n"},
        PatchCase{"value_keeps_commas", "fallback=A,1,2,3\n", "fallback=A,1,2,3\nkey=v\n# note\n"},
        PatchCase{"plain_key_keeps_kind", "key = w\n", "fallback=A,1\nkey=w\n# note\n"},
        PatchCase{"unknown_key_becomes_fallback", "other=x\n",
                  "fallback=A,1\nkey=v\n# note\nfallback=other,x\n"},
        PatchCase{"spaced_fallback_key_is_not_fallback", "fallback = A,B\n",
                  "fallback=A,1\nkey=v\n# note\nfallback=fallback,A,B\n"},
        PatchCase{"fallback_without_comma_kept_once", "fallback=Broken \nfallback=Broken \n",
                  "fallback=A,1\nkey=v\n# note\nfallback=Broken \n"},
        PatchCase{"marks_and_crs_are_no_part_of_a_line", BOM + "fallback=A,2\r\r\nfallback=Broken\r\r\n",
                  "fallback=A,2\nkey=v\n# note\nfallback=Broken\n"},
        PatchCase{"lines_without_equals_ignored", "nothing here\n\n", "fallback=A,1\nkey=v\n# note\n"}));

TEST_F(OpenMwCfgTest, PatchAbsentOrUnreadable) {
    write("tes3mp/openmw.cfg", "fallback=A,1\n");
    // With no patch file, there is nothing to merge and the call succeeds.
    EXPECT_TRUE(apply_openmw_patch()); // nothing pending
    write("tes3mp/openmw.cfg.patch", "fallback=A,\xff\n");
    // A patch that is not valid UTF-8 is refused, and both files stay as they were for a later
    // attempt.
    EXPECT_FALSE(apply_openmw_patch());
    EXPECT_EQ(cfg_text(), "fallback=A,1\n");
    EXPECT_TRUE(stdfs::exists(at("tes3mp/openmw.cfg.patch")));
}

// ---- resource sync ------------------------------------------------------------------------------

class ModResourcesTest : public OpenMwCfgTest {
protected:
    // Both engine trees are seeded. tes3mp/resources must stay untouched, as checked below, while
    // vmresources takes the mod's files.
    ModResourcesTest() {
        for (const char* root : {"tes3mp/resources", "tes3mp/vmresources"}) {
            write(std::string(root) + "/mygui/openmw_hud.layout", "engine hud");
            write(std::string(root) + "/shaders/water.frag", "engine water");
        }
        write("MODS/Ui/resources/mygui/openmw_hud.layout", "mod hud");
        write("MODS/Ui/resources/mygui/mod_extra.skin.xml", "mod skin");
        // An empty folder under mygui, which the sync must not copy.
        stdfs::create_directories(at("MODS/Ui/resources/mygui/nested"));
        write("MODS/Ui/resources/shaders/water.frag", "mod water");
        write("MODS/Ui/resources/textures/a.dds", "a");
        write("MODS/Ui/resources/textures/sub/b.dds", "b");
        write("tes3mp/openmw.cfg", "");
    }

    // The scan finds exactly one mod, Ui, so this only sets its tick and saves.
    void save_with(bool enabled) {
        auto cfg = load_openmw_config();
        ASSERT_EQ(cfg.mods.size(), 1u);
        cfg.mods[0].enabled = enabled;
        cfg.modified = true;
        ASSERT_TRUE(save_openmw_config(cfg));
    }
};

TEST_F(ModResourcesTest, EnabledModSyncsAndDisabledModRestores) {
    save_with(true);
    // Files under mygui and shaders overwrite the engine's files or join them. Empty subfolders
    // are skipped, but textures are copied with their subfolders.
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_hud.layout"), "mod hud");
    EXPECT_EQ(read("tes3mp/vmresources/mygui/mod_extra.skin.xml"), "mod skin");
    EXPECT_FALSE(stdfs::exists(at("tes3mp/vmresources/mygui/nested")));
    EXPECT_EQ(read("tes3mp/vmresources/shaders/water.frag"), "mod water");
    EXPECT_EQ(read("tes3mp/vmresources/textures/sub/b.dds"), "b");
    EXPECT_EQ(cfg_text(), mod_line("Ui"));

    save_with(false);
    // Disabling puts the engine's files back, removes the files the mod added, and removes the
    // textures folder entirely.
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_hud.layout"), "engine hud");
    EXPECT_FALSE(stdfs::exists(at("tes3mp/vmresources/mygui/mod_extra.skin.xml")));
    EXPECT_EQ(read("tes3mp/vmresources/shaders/water.frag"), "engine water");
    EXPECT_FALSE(stdfs::exists(at("tes3mp/vmresources/textures")));
    EXPECT_EQ(read("tes3mp/resources/mygui/openmw_hud.layout"), "engine hud"); // never touched
    EXPECT_EQ(cfg_text(), mod_line("Ui", false));
}

// The client finds names without regard to case, on Windows and under Wine alike: a mod's
// "Resources/MyGUI/OpenMW_HUD.layout" replaces the engine's "openmw_hud.layout" instead of landing
// beside it unread, and "Sky.BSA" is one of its archives.
TEST_F(ModResourcesTest, NamesMatchTheEngineFilesInAnyCase) {
    stdfs::remove_all(at("MODS/Ui/resources"));
    write("MODS/Ui/Resources/MyGUI/OpenMW_HUD.layout", "mod hud");
    write("MODS/Ui/Resources/Shaders/Water.FRAG", "mod water");
    write("MODS/Ui/Sky.BSA", "bsa");
    save_with(true);
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_hud.layout"), "mod hud");
    EXPECT_EQ(read("tes3mp/vmresources/shaders/water.frag"), "mod water");
    std::vector<std::string> mygui;
    for (const auto& e : stdfs::directory_iterator(at("tes3mp/vmresources/mygui")))
        mygui.push_back(e.path().filename().string());
    EXPECT_EQ(mygui, std::vector<std::string>{"openmw_hud.layout"});
    EXPECT_EQ(cfg_text(), mod_line("Ui") + "fallback-archive=Sky.BSA\n");

    save_with(false);
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_hud.layout"), "engine hud");
    EXPECT_EQ(read("tes3mp/vmresources/shaders/water.frag"), "engine water");
}

TEST_F(ModResourcesTest, FirstEnabledModWithTexturesWins) {
    write("MODS/Zz/resources/textures/a.dds", "second");
    // Zz comes first in the file, so its textures are used; none of Ui's textures, sub/b.dds
    // included, are copied.
    write("tes3mp/openmw.cfg", mod_line("Zz") + mod_line("Ui"));
    load_and_save();
    EXPECT_EQ(read("tes3mp/vmresources/textures/a.dds"), "second");
    EXPECT_FALSE(stdfs::exists(at("tes3mp/vmresources/textures/sub")));
}

TEST_F(ModResourcesTest, DisabledModWithoutTexturesStillClearsThem) {
    // Old textures are removed even when no enabled mod has any textures.
    write("tes3mp/vmresources/textures/old.dds", "old");
    stdfs::remove_all(at("MODS/Ui/resources/textures"));
    save_with(false);
    EXPECT_FALSE(stdfs::exists(at("tes3mp/vmresources/textures")));
}

} // namespace

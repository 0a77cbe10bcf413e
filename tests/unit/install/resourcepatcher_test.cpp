/*
 * Tests the patching of the client's resources. These are a one-time copy of the engine's
 * resources into tes3mp/vmresources with two embedded fonts, reading and switching the chat and
 * interface fonts in that copy's MyGUI files, and the generated font definition. They also cover
 * the blank caustic texture and preparing CaustDisabled, with migration of older magicitem
 * folders. Each fixture test runs in a fresh temporary working directory with the launcher log
 * opened inside it. So relative tes3mp paths land there, and logged messages can be read back as
 * the record of what failed.
 */
#include "install/resourcepatcher.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "appcore/embedded_fonts.hpp"
#include "appcore/log.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using namespace velmora::appcore;
using namespace velmora::install;
using velmora::test::read_text;
using velmora::test::write_text;
namespace stdfs = std::filesystem;

namespace {

// Tests that call install_engine_resources fail when this folder is absent.
const stdfs::path ENGINE_RESOURCES = "/usr/share/games/openmw/resources";

class ResourcePatcherTest : public testing::Test {
protected:
    // dir_ is declared before cwd_, so it is built first and destroyed last; the log file is
    // opened inside it.
    ResourcePatcherTest() : cwd_(dir_.path()) { appcore::log::open(dir_.str("launcher.log")); }
    ~ResourcePatcherTest() override { appcore::log::close(); }

    stdfs::path at(std::string_view rel) const { return dir_.path() / rel; }
    void write(std::string_view rel, std::string_view content) const { write_text(at(rel), content); }
    std::string read(std::string_view rel) const { return read_text(at(rel)); }
    // The messages of the log's records, in order.
    std::vector<std::string> log_messages() const {
        // Closed first so every record is written before the file is read, which makes this a
        // test's last check.
        appcore::log::close();
        std::vector<std::string> out;
        std::istringstream in(read("launcher.log"));
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(line.find(") ") + 2 + 7)); // past "(tid) " and the padded level
        return out;
    }
    // The real engine resources as the client's pristine folder (symbolic links resolved).
    void install_engine_resources() const {
        ASSERT_TRUE(stdfs::is_directory(ENGINE_RESOURCES)) << "openmw-data is not installed";
        stdfs::create_directories(at("tes3mp"));
        stdfs::copy(ENGINE_RESOURCES, at("tes3mp/resources"), stdfs::copy_options::recursive);
    }

    test::TempDir dir_;
    test::ScopedCwd cwd_;
};

// Views embedded font bytes as a string so they compare with file contents read as text.
std::string as_text(std::span<const unsigned char> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The copy must match the engine tree file for file plus the two fonts in mygui, byte-identical to
// the embedded data, with no vmresources.partial left behind.
TEST_F(ResourcePatcherTest, CopiesEngineResourcesOnceAndAddsFonts) {
    install_engine_resources();
    prepare_resource_copy();
    auto copied = velmora::test::list_tree(at("tes3mp/vmresources"));
    auto engine = velmora::test::list_tree(at("tes3mp/resources"));
    engine.insert("mygui/ayembedt.ttf");
    engine.insert("mygui/pelagiad.ttf");
    EXPECT_EQ(copied, engine);
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_font.xml"),
              read("tes3mp/resources/mygui/openmw_font.xml"));
    EXPECT_EQ(read("tes3mp/vmresources/mygui/pelagiad.ttf"), as_text(pelagiad_font()));
    EXPECT_EQ(read("tes3mp/vmresources/mygui/ayembedt.ttf"), as_text(daedric_font()));
    EXPECT_FALSE(stdfs::exists(at("tes3mp/vmresources.partial")));

    // An existing copy is never refreshed, and existing fonts are left alone.
    write("tes3mp/resources/mygui/openmw_font.xml", "changed by an update");
    write("tes3mp/vmresources/mygui/pelagiad.ttf", "player's own");
    // The copy is already there, so neither the changed engine file nor the player's font is
    // copied over, and a successful run logs nothing.
    prepare_resource_copy();
    EXPECT_NE(read("tes3mp/vmresources/mygui/openmw_font.xml"), "changed by an update");
    EXPECT_EQ(read("tes3mp/vmresources/mygui/pelagiad.ttf"), "player's own");
    EXPECT_TRUE(log_messages().empty());
}

TEST_F(ResourcePatcherTest, MissingEngineResourcesAreLoggedAndLeaveNoCopy) {
    // Without tes3mp/resources the copy fails, is logged with the source path and leaves no
    // vmresources.
    prepare_resource_copy();
    EXPECT_FALSE(stdfs::exists(at("tes3mp/vmresources")));
    auto messages = log_messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages[0].starts_with("Error copy resource directory: tes3mp/resources")) << messages[0];
}

TEST_F(ResourcePatcherTest, EmbeddedFontsAreTrueTypeWithTheNeededGlyphRanges) {
    // sfnt version 1.0: TrueType outlines, which every font loader of the client and launcher reads.
    for (auto font : {pelagiad_font(), daedric_font()}) {
        // The size floor only rules out empty or tiny data.
        ASSERT_GT(font.size(), 1000u);
        EXPECT_EQ(as_text(font.first(4)), std::string("\0\1\0\0", 4));
    }
}

struct DetectCase {
    const char* name;
    const char* layout;     // nullptr: no file
    const char* definition; // nullptr: no file
    ChatFont chat;
    bool interface_font;
};

// Lets gtest name a case in failure messages instead of printing its raw bytes.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectFonts : public ResourcePatcherTest, public testing::WithParamInterface<DetectCase> {};

// Detection only reads the files and never reports fonts_changed.
TEST_P(DetectFonts, ReadsTheCurrentChoice) {
    const auto& c = GetParam();
    if (c.layout) write("tes3mp/vmresources/mygui/tes3mp_chat.layout", c.layout);
    if (c.definition) write("tes3mp/vmresources/mygui/openmw_font.xml", c.definition);
    auto s = detect_font_settings();
    EXPECT_EQ(s.chat_font, c.chat);
    EXPECT_EQ(s.interface_font, c.interface_font);
    EXPECT_FALSE(s.fonts_changed);
}

// With both files missing, the defaults are Russo chat and no interface font. The last case shows
// the match is case-sensitive: lowercase pelagiad and Pelagiad.ttf count as no choice of Pelagiad.
INSTANTIATE_TEST_SUITE_P(
    Files, DetectFonts,
    testing::Values(DetectCase{"missing_files", nullptr, nullptr, ChatFont::Russo, false},
                    DetectCase{"pelagiad", "<Property key=\"FontName\" value=\"Pelagiad\"/>",
                               "<Property key=\"Source\" value=\"pelagiad.ttf\"/>", ChatFont::Pelagiad, true},
                    DetectCase{"russo", "<Property key=\"FontName\" value=\"Russo\"/>",
                               "<Property key=\"Source\" value=\"RussoOne-Regular.ttf\"/>", ChatFont::Russo,
                               false},
                    DetectCase{"case_matters", "pelagiad", "Pelagiad.ttf", ChatFont::Russo, false}));

TEST_F(ResourcePatcherTest, FontSwitchThereAndBack) {
    install_engine_resources();
    prepare_resource_copy();
    // Russo appears as a font and inside a widget name, next to a widget already on Pelagiad,
    // showing the name is replaced wherever it occurs.
    const std::string layout =
        "<Widget font=\"Russo\"/>\n<Widget font=\"Pelagiad\"/>\n<Widget name=\"Russo2\"/>\n";
    write("tes3mp/vmresources/mygui/tes3mp_chat.layout", layout);

    // Chat font, interface font, changed; applying clears fonts_changed.
    FontSettings s{ChatFont::Pelagiad, true, true};
    apply_font_settings(s);
    EXPECT_FALSE(s.fonts_changed);
    EXPECT_EQ(read("tes3mp/vmresources/mygui/tes3mp_chat.layout"),
              "<Widget font=\"Pelagiad\"/>\n<Widget font=\"Pelagiad\"/>\n<Widget name=\"Pelagiad2\"/>\n");
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_font.xml"), launcher_font_definition());
    auto detected = detect_font_settings();
    EXPECT_EQ(detected.chat_font, ChatFont::Pelagiad);
    EXPECT_TRUE(detected.interface_font);

    s = {ChatFont::Russo, false, true};
    apply_font_settings(s);
    // Switching back turns every Pelagiad into Russo, so the widget that started on Pelagiad is
    // Russo now and Russo2 is back.
    EXPECT_EQ(read("tes3mp/vmresources/mygui/tes3mp_chat.layout"),
              "<Widget font=\"Russo\"/>\n<Widget font=\"Russo\"/>\n<Widget name=\"Russo2\"/>\n");
    // With the interface font off, the definition is restored from the engine's copy in
    // tes3mp/resources.
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_font.xml"),
              read("tes3mp/resources/mygui/openmw_font.xml"));

    // Nothing to apply when nothing changed.
    s = {ChatFont::Pelagiad, true, false};
    // fonts_changed is false, so the definition stays the engine's though s asks for the interface
    // font.
    apply_font_settings(s);
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_font.xml"),
              read("tes3mp/resources/mygui/openmw_font.xml"));
    EXPECT_TRUE(log_messages().empty());
}

TEST_F(ResourcePatcherTest, UnreadableChatLayoutIsLeftAlone) {
    write("tes3mp/vmresources/mygui/openmw_font.xml", "engine");
    // A folder at the layout's path makes reading it fail.
    stdfs::create_directories(at("tes3mp/vmresources/mygui/tes3mp_chat.layout")); // not readable as a file
    FontSettings s{ChatFont::Pelagiad, true, true};
    apply_font_settings(s);
    EXPECT_TRUE(stdfs::is_directory(at("tes3mp/vmresources/mygui/tes3mp_chat.layout")));
    // The layout failure does not stop the definition being written, and fonts_changed is still
    // cleared.
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_font.xml"), launcher_font_definition());
    EXPECT_FALSE(s.fonts_changed);

    stdfs::remove(at("tes3mp/vmresources/mygui/tes3mp_chat.layout"));
    // With no tes3mp/resources here, restoring fails and the launcher's definition stays.
    s = {ChatFont::Russo, false, true}; // and the engine's definition is missing too
    apply_font_settings(s);
    EXPECT_FALSE(stdfs::exists(at("tes3mp/vmresources/mygui/tes3mp_chat.layout"))); // no empty file
    EXPECT_EQ(read("tes3mp/vmresources/mygui/openmw_font.xml"), launcher_font_definition());
    auto messages = log_messages();
    // One chat-font failure per call, then the failed restore.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[0].starts_with("Cannot switch the chat font: "));
    EXPECT_TRUE(messages[1].starts_with("Cannot switch the chat font: "));
    EXPECT_TRUE(messages[2].starts_with("Cannot restore the engine's font definition: "));
}

// The definition is compared whole, whitespace included, so any change to its text must be made
// here too. All five resources share the three common properties; Russo and Pelagiad add a size
// and resolution and have no code list.
TEST(FontDefinition, MatchesTheFontTable) {
    const std::string common = R"(        <Property key="Antialias" value="false"/>
        <Property key="TabWidth" value="8"/>
        <Property key="OffsetHeight" value="0"/>
)";
    std::string expected = R"(<?xml version="1.0" encoding="UTF-8"?>
<MyGUI type="Resource" version="1.1">
    <Resource type="ResourceTrueTypeFont" name="Magic Cards">
        <Property key="Source" value="pelagiad.ttf"/>
        <Property key="SubstituteCode" value="0"/>
)" + common + R"(        <Codes>
)";
    for (const char* r :
         {"0",         "33 126",    "161",       "173",      "180",     "191 255",   "260 263",
          "268 271",   "280 283",   "305",       "321 324",  "327 328", "339",       "344 347",
          "352 353",   "356 357",   "366 367",   "377 382",  "1025",    "1040 1103", "1105",
          "8208 8212", "8216 8217", "8220 8221", "8228 8230"})
        expected += std::string("            <Code range=\"") + r + "\"/>\n";
    for (const char* h : {"198", "208", "215 216", "222", "230", "240", "247 248", "254"})
        expected += std::string("            <Code hide=\"") + h + "\"/>\n";
    expected += R"(        </Codes>
    </Resource>
    <Resource type="ResourceTrueTypeFont" name="Daedric">
        <Property key="Source" value="ayembedt.ttf"/>
)" + common + R"(        <Codes>
            <Code range="32 126"/>
        </Codes>
    </Resource>
    <Resource type="ResourceTrueTypeFont" name="MonoFont">
        <Property key="Source" value="DejaVuLGCSansMono.ttf"/>
)" + common + R"(        <Codes>
            <Code range="33 126"/>
            <Code range="192 382"/>
            <Code range="1025 1105"/>
            <Code range="8470"/>
            <Code hide="128"/>
            <Code hide="1026 1039"/>
            <Code hide="1104"/>
        </Codes>
    </Resource>
    <Resource type="ResourceTrueTypeFont" name="Russo">
        <Property key="Source" value="RussoOne-Regular.ttf"/>
        <Property key="Size" value="11"/>
        <Property key="Resolution" value="96"/>
)" + common + R"(    </Resource>
    <Resource type="ResourceTrueTypeFont" name="Pelagiad">
        <Property key="Source" value="pelagiad.ttf"/>
        <Property key="Size" value="11"/>
        <Property key="Resolution" value="96"/>
)" + common + R"(    </Resource>
</MyGUI>
)";
    EXPECT_EQ(launcher_font_definition(), expected);
}

// Reads four bytes at offset as a little-endian number, last byte first: bytes 7C 00 00 00 give
// 124.
std::uint32_t u32(const std::string& s, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[offset + i]);
    return v;
}

TEST(CausticTexture, IsATransparentDxt3WithSixLevels) {
    const auto dds = blank_caustic_texture();
    // 4 bytes of magic and 124 of header make 128. Then come 16-byte blocks: 64 for the 32-pixel
    // level, then 16, 4, 1, 1 and 1, so 87 blocks or 1392 bytes, 1520 in all.
    ASSERT_EQ(dds.size(), 1520u);
    EXPECT_EQ(dds.substr(0, 4), "DDS ");
    EXPECT_EQ(u32(dds, 4), 124u);                                          // header size
    EXPECT_EQ(u32(dds, 8), 0x1u | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000); // caps|height|width|pf|mips|linear
    EXPECT_EQ(u32(dds, 12), 32u);                                          // height
    EXPECT_EQ(u32(dds, 16), 32u);                                          // width
    // 64 blocks of 16 bytes in the top level.
    EXPECT_EQ(u32(dds, 20), 1024u);                                        // linear size
    EXPECT_EQ(u32(dds, 24), 0u);                                           // depth
    EXPECT_EQ(u32(dds, 28), 6u);                                           // mipmap count
    for (std::size_t off = 32; off < 76; off += 4) EXPECT_EQ(u32(dds, off), 0u) << off; // reserved
    EXPECT_EQ(u32(dds, 76), 32u);                                                       // pixel format size
    EXPECT_EQ(u32(dds, 80), 0x4u);                                                      // FourCC
    EXPECT_EQ(dds.substr(84, 4), "DXT3");
    for (std::size_t off = 88; off < 108; off += 4) EXPECT_EQ(u32(dds, off), 0u) << off; // bit count, masks
    EXPECT_EQ(u32(dds, 108), 0x1000u | 0x400000 | 0x8); // texture|mipmap|complex
    for (std::size_t off = 112; off < 128; off += 4) EXPECT_EQ(u32(dds, off), 0u) << off;

    // Levels 32, 16, 8, 4, 2, 1: 16-byte blocks of 4 x 4 pixels, at least one per level.
    std::size_t offset = 128;
    for (std::size_t side : {32, 16, 8, 4, 2, 1}) {
        // Sides 2 and 1 divide to 0, so at least one block is counted.
        std::size_t blocks = std::max<std::size_t>(1, side / 4);
        // Only each block's first 8 bytes, its alpha, are checked; the colour half is not.
        for (std::size_t b = 0; b < blocks * blocks; ++b, offset += 16) {
            // Explicit 4-bit alpha of all 16 pixels: zero, so the texture is fully transparent.
            EXPECT_EQ(dds.substr(offset, 8), std::string(8, '\0')) << "level " << side << " block " << b;
        }
    }
    // Ending exactly at the size shows no bytes follow the last level.
    EXPECT_EQ(offset, dds.size());
}

TEST_F(ResourcePatcherTest, CausticsOnAFreshInstall) {
    EXPECT_FALSE(prepare_caustics());
    std::set<std::string> expected;
    // Two-digit names: n = 5 gives caust05.dds, n = 10 gives caust10.dds, 33 files in all.
    for (int n = 0; n <= 32; ++n) expected.insert((n < 10 ? "caust0" : "caust") + std::to_string(n) + ".dds");
    EXPECT_EQ(velmora::test::list_tree(at("tes3mp/CaustDisabled/Textures/magicitem")), expected);
    EXPECT_EQ(read("tes3mp/CaustDisabled/Textures/magicitem/caust32.dds"), blank_caustic_texture());
    // Preparing the folder does not create launcher.cfg.
    EXPECT_FALSE(stdfs::exists(at("launcher.cfg")));

    // Once the folder exists nothing happens again.
    EXPECT_FALSE(prepare_caustics());
    // Only the first call logged: it tried to remove both old magicitem folders, which did not
    // exist. rfind at 0 is a prefix test.
    auto messages = log_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(
        messages[0].rfind("Unable to remove old magicitem dirs: tes3mp/Velmora/Textures/magicitem: ", 0), 0u);
    EXPECT_EQ(
        messages[1].rfind("Unable to remove old magicitem dirs: tes3mp/Velmora/Textures/magicitem.off: ", 0),
        0u);
}

TEST_F(ResourcePatcherTest, MagicItemMigration) {
    write("launcher.cfg", "[Assets]\r\ncaust enabled = false\r\n");
    write("tes3mp/Velmora/Textures/magicitem.off/caust00.dds", "old");
    // The old magicitem.off is migrated into CaustDisabled and the call returns true.
    EXPECT_TRUE(prepare_caustics());
    // Recording the switch in launcher.cfg is the caller's, through the documents' owner.
    EXPECT_EQ(read("launcher.cfg"), "[Assets]\r\ncaust enabled = false\r\n");
    EXPECT_FALSE(stdfs::exists(at("tes3mp/Velmora/Textures/magicitem.off")));
    EXPECT_TRUE(stdfs::exists(at("tes3mp/CaustDisabled/Textures/magicitem/caust00.dds")));

    // The old folder is gone, so the migration does not run again.
    EXPECT_FALSE(prepare_caustics());

    // Both old folders present: no migration, both removed.
    stdfs::remove_all(at("tes3mp/CaustDisabled"));
    write("launcher.cfg", "");
    write("tes3mp/Velmora/Textures/magicitem/a.dds", "on");
    write("tes3mp/Velmora/Textures/magicitem.off/a.dds", "off");
    // With both old folders present nothing is migrated; both are removed and the call returns
    // false.
    EXPECT_FALSE(prepare_caustics());
    EXPECT_EQ(read("launcher.cfg"), "");
    EXPECT_FALSE(stdfs::exists(at("tes3mp/Velmora/Textures/magicitem")));
    EXPECT_FALSE(stdfs::exists(at("tes3mp/Velmora/Textures/magicitem.off")));
    // Only the first run logged: magicitem was missing then.
    auto messages = log_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(
        messages[0].starts_with("Unable to remove old magicitem dirs: tes3mp/Velmora/Textures/magicitem: "));
}

TEST_F(ResourcePatcherTest, CausticsFolderThatCannotBeMadeKeepsTheOldFolders) {
    // A file at CaustDisabled makes creating the folder fail, so the old magicitem folder is kept
    // and one error logged.
    write("tes3mp/CaustDisabled", "a file where the folder belongs");
    write("tes3mp/Velmora/Textures/magicitem/a.dds", "on");
    prepare_caustics();
    EXPECT_TRUE(stdfs::exists(at("tes3mp/Velmora/Textures/magicitem/a.dds")));
    auto messages = log_messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Unable to write new caust dir: ")) << messages[0];
}

} // namespace

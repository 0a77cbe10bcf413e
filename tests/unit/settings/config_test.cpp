/*
 * Tests INI parsing, INI writing, typed reads and saving for the settings config. parse_ini turns
 * text into a map of section to key to optional value, or returns an error with a kind and a
 * line-numbered detail. serialize_ini writes that map back with CRLF line endings, and keys under
 * "default" come first with no header. config_from_text and load_config wrap a document with
 * modified and invalid flags that the getters and setters use. save_config writes only when
 * modified and refuses to touch a file that failed to parse.
 */
#include "settings/config.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora::settings;
using velmora::test::TempDir;

namespace {

// One row of the parse table: the text to parse, plus the section and key whose stored value must
// equal value.
struct ParseCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> value; // nullopt: key present without value
};

// Lets gtest print a failing case by its name rather than as raw struct bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class IniParse : public testing::TestWithParam<ParseCase> {};

// Comparing optionals keeps the empty_value case ("") apart from the no_delimiter case (nullopt).
TEST_P(IniParse, ReadsValue) {
    const auto& c = GetParam();
    auto doc = parse_ini(c.text);
    ASSERT_TRUE(doc);
    auto s = doc->find(c.section);
    ASSERT_NE(s, doc->end());
    auto k = s->second.find(c.key);
    ASSERT_NE(k, s->second.end());
    EXPECT_EQ(k->second, c.value);
}

// The table pins the parser's rules. "a:b=c" splits at the first delimiter, giving key a and value
// "b=c". Both "#" and ";" cut the value, and trailing space is trimmed, so "1.0 # red" gives
// "1.0". Keys before any header go to "default". "[a]b]" closes at the last ']'. Each instance is
// named after its case, so the names must stay unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, IniParse,
    testing::Values(ParseCase{"spaces", "[S]\nkey = value\n", "S", "key", "value"},
                    ParseCase{"nospaces", "[S]\r\nkey=value\r\n", "S", "key", "value"},
                    ParseCase{"hash_comment", "[S]\ncolor = 1.0 # red", "S", "color", "1.0"},
                    ParseCase{"semicolon_cuts", "[S]\nv=a;b", "S", "v", "a"},
                    ParseCase{"colon", "[S]\naddress: 10", "S", "address", "10"},
                    ParseCase{"first_delimiter_wins", "[S]\na:b=c", "S", "a", "b=c"},
                    ParseCase{"no_delimiter", "[S]\nflag", "S", "flag", std::nullopt},
                    ParseCase{"before_header", "top=1\n[S]\nx=2", "default", "top", "1"},
                    ParseCase{"header_trimmed_tail_ignored", "[ Video ] trailing\nx=1", "Video", "x", "1"},
                    ParseCase{"later_value_wins", "[S]\nk=1\nk=2", "S", "k", "2"},
                    ParseCase{"empty_value", "[S]\nk=", "S", "k", ""},
                    ParseCase{"last_bracket", "[a]b]\nk=1", "a]b", "k", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IniParse, InvalidTexts) {
    auto broken_header = parse_ini("[S]\nok=1\n[broken\n");
    ASSERT_FALSE(broken_header);
    EXPECT_EQ(broken_header.error().kind, velmora::ErrorKind::Invalid);
    EXPECT_EQ(broken_header.error().detail, "line 3: section header without ']'");
    auto empty_key = parse_ini("[S]\n = value\n");
    ASSERT_FALSE(empty_key);
    EXPECT_EQ(empty_key.error().detail, "line 2: empty key");
}

// "[Video]" holds no keys, so no section is created for it, and names are compared
// case-sensitively.
TEST(IniParse, EmptyHeaderMakesNoSectionAndCaseMatters) {
    auto doc = parse_ini("[Video]\n[video]\nx=1\n");
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->contains("Video"));
    EXPECT_TRUE(doc->contains("video"));
    EXPECT_EQ(serialize_ini(*doc), "[video]\r\nx=1\r\n");
}

// Sections and keys come out sorted, so "flag" comes before "sound enabled". Spaces around '=' are
// dropped, while spaces inside a key are kept. A key with no value is written bare.
TEST(IniSerialize, DefaultSectionFirstWithoutHeaderAndCrlf) {
    auto doc = parse_ini("[General]\nsound enabled = true\nsound volume=50\nflag\n");
    (*doc)["default"]["top"] = "v";
    EXPECT_EQ(serialize_ini(*doc), "top=v\r\n[General]\r\nflag\r\nsound enabled=true\r\nsound volume=50\r\n");
}

// Each getter returns the caller's default for a missing section or key, a key with no value, or
// text that does not convert. For example, "yes" is not a bool, "1.5" is not an int and "-1" is
// not a uint. A leading '+' is accepted, and bool words match in any case.
TEST(ConfigGets, TypedConversionsAndDefaults) {
    auto cfg = config_from_text("[S]\nb1=TRUE\nb2=False\nb3=yes\ni=-42\ni2=+7\ni3=1.5\nu=+9\nu2=-1\n"
                                "f=2.5\nf2=1e3\nf3=abc\nt=some text\nnovalue\n");
    EXPECT_TRUE(cfg.get_bool("S", "b1", false));
    EXPECT_FALSE(cfg.get_bool("S", "b2", true));
    EXPECT_TRUE(cfg.get_bool("S", "b3", true)); // not a bool: the caller's default
    EXPECT_EQ(cfg.get_int("S", "i", 0), -42);
    EXPECT_EQ(cfg.get_int("S", "i2", 0), 7);
    EXPECT_EQ(cfg.get_int("S", "i3", 5), 5);
    EXPECT_EQ(cfg.get_uint("S", "u", 0), 9u);
    EXPECT_EQ(cfg.get_uint("S", "u2", 3), 3u);
    EXPECT_DOUBLE_EQ(cfg.get_float("S", "f", 0), 2.5);
    EXPECT_DOUBLE_EQ(cfg.get_float("S", "f2", 0), 1000.0);
    EXPECT_DOUBLE_EQ(cfg.get_float("S", "f3", 4.0), 4.0);
    EXPECT_EQ(cfg.get_text("S", "t", ""), "some text");
    EXPECT_EQ(cfg.get_text("S", "novalue", "d"), "d");
    EXPECT_EQ(cfg.get_text("S", "missing", "d"), "d");
    EXPECT_EQ(cfg.get_int("Missing", "i", 11), 11);
}

// from_chars reads these as numbers; a setting never means them ("sound volume=nan" once reached
// an undefined conversion at exit).
TEST(ConfigGets, NonFiniteTextsAreNotNumbers) {
    // Every text must give back the default of 50.0, and the streamed text names the entry that
    // failed.
    for (const char* text : {"nan", "NaN", "-nan", "nan(1)", "inf", "-INF", "infinity", "1e999"}) {
        auto cfg = config_from_text(std::string("[General]\nsound volume=") + text + "\n");
        EXPECT_EQ(cfg.get_float("General", "sound volume", 50.0), 50.0) << text;
    }
}

// The byte order mark is dropped on read, so the file parses as valid with one section. It is not
// written back on save.
TEST(ConfigSave, ByteOrderMarkIsReadAsNothingAndNotWrittenBack) {
    TempDir dir;
    velmora::test::write_text(dir.path() / "settings.cfg", "\xEF\xBB\xBF[Video]\r\nfullscreen=true\r\n");
    auto cfg = load_config(dir.str("settings.cfg"));
    EXPECT_FALSE(cfg.invalid);
    EXPECT_EQ(cfg.document.size(), 1u);
    EXPECT_EQ(cfg.find("Video", "fullscreen"), "true");
    cfg.set_text("Video", "vsync", "false");
    ASSERT_TRUE(save_config(cfg));
    EXPECT_EQ(velmora::test::read_text(dir.path() / "settings.cfg"),
              "[Video]\r\nfullscreen=true\r\nvsync=false\r\n");

    // After leading space the mark is still nothing: a key that kept it would be written at the
    // top of the file and read back without it (found by fuzzing).
    auto doc = parse_ini(" \t\xEF\xBB\xBFgamma=1\r\n");
    ASSERT_TRUE(doc);
    EXPECT_EQ(serialize_ini(*doc), "gamma=1\r\n");
}

// A missing file loads as empty and not invalid. Saving while unmodified returns true and creates
// no file.
TEST(ConfigSave, WritesOnlyWhenModifiedAndCreatesFile) {
    TempDir dir;
    auto cfg = load_config(dir.str("launcher.cfg"));
    EXPECT_TRUE(cfg.document.empty());
    EXPECT_TRUE(save_config(cfg));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "launcher.cfg"));

    // Each set marks the config modified, and a successful save clears the flag.
    cfg.set_bool("General", "sound enabled", true);
    cfg.set_int("General", "sound volume", 50);
    EXPECT_TRUE(cfg.modified);
    EXPECT_TRUE(save_config(cfg));
    EXPECT_FALSE(cfg.modified);
    EXPECT_EQ(velmora::test::read_text(dir.path() / "launcher.cfg"),
              "[General]\r\nsound enabled=true\r\nsound volume=50\r\n");

    // A second save without a set does not touch the file.
    std::filesystem::remove(dir.path() / "launcher.cfg");
    EXPECT_TRUE(save_config(cfg));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "launcher.cfg"));
}

// The unclosed header makes the load return an empty document. Saving then fails, the edit stays
// pending, and the file keeps its original bytes.
TEST(ConfigSave, InvalidFileIsNeverOverwritten) {
    TempDir dir;
    const std::string original = "[Video]\nresolution x = 1920\n[broken\n";
    velmora::test::write_text(dir.path() / "settings.cfg", original);
    auto cfg = load_config(dir.str("settings.cfg"));
    EXPECT_TRUE(cfg.document.empty());
    cfg.set_int("Video", "resolution x", 800);
    EXPECT_FALSE(save_config(cfg));
    EXPECT_TRUE(cfg.modified);
    EXPECT_EQ(velmora::test::read_text(dir.path() / "settings.cfg"), original);
}

// The parent folder does not exist, so the write fails. The folder staying empty shows that no
// partial or temporary file is left behind.
TEST(ConfigSave, FailedWriteKeepsModifiedAndLeavesNoTemporary) {
    TempDir dir;
    auto cfg = load_config(dir.str("missing-folder/launcher.cfg"));
    cfg.set_text("S", "k", "v");
    EXPECT_FALSE(save_config(cfg));
    EXPECT_TRUE(cfg.modified);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A round trip drops the ';' comment and the spaces around '=', keeps the valueless "flag", and
// converts every line ending to CRLF.
TEST(ConfigSave, RoundTripThroughFile) {
    TempDir dir;
    velmora::test::write_text(dir.path() / "a.cfg", "x=1\n[S]\nk = v ; comment\nflag\n");
    auto cfg = load_config(dir.str("a.cfg"));
    cfg.set_text("S", "k", "w");
    ASSERT_TRUE(save_config(cfg));
    EXPECT_EQ(velmora::test::read_text(dir.path() / "a.cfg"), "x=1\r\n[S]\r\nflag\r\nk=w\r\n");
}

} // namespace

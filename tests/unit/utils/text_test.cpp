#include <gtest/gtest.h>

#include "platform/text_encoding.hpp"
#include "utils/text.hpp"

namespace {

TEST(Text, Utf8OfACodePoint) {
    const std::pair<char32_t, std::string> cases[] = {{U'A', "A"},
                                                      {0x7F, "\x7f"},
                                                      {U'П', "\xd0\x9f"},
                                                      {0x7FF, "\xdf\xbf"},
                                                      {U'❌', "\xe2\x9d\x8c"},
                                                      {0xFFFD, "\xef\xbf\xbd"},
                                                      {0x1F600, "\xf0\x9f\x98\x80"},
                                                      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
                                                      // Not characters: nothing is written.
                                                      {0xD800, ""},
                                                      {0xDFFF, ""},
                                                      {0x110000, ""}};
    for (const auto& [cp, bytes] : cases)
        EXPECT_EQ(velmora::utils::text::utf8_of(cp), bytes) << std::hex << static_cast<unsigned>(cp);
}

// A carriage return alone splits a line for readers that take CR, LF and CR LF as line ends.
TEST(Text, LineBreakIsACarriageReturnOrALineFeed) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", false}, {"Rain; Fog", false}, {"a\nb", true}, {"a\rb", true}, {"a\r\n", true}, {"\tend", false}};
    for (const auto& [text, broken] : cases)
        EXPECT_EQ(velmora::utils::text::has_line_break(text), broken) << text;
    EXPECT_FALSE(velmora::utils::text::has_newline("a\rb")); // openmw.cfg's rule: line feeds only
    EXPECT_TRUE(velmora::utils::text::has_newline("a\r\n"));
}

TEST(Text, ReplaceAndRemoveAll) {
    using velmora::utils::text::replace_all;
    EXPECT_EQ(replace_all("Velmora_Launcher_x64", "_", " "), "Velmora Launcher x64");
    EXPECT_EQ(replace_all("aaa", "aa", "a"), "aa"); // left to right, the result is not scanned again
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
    EXPECT_EQ(velmora::utils::text::remove_all("Mod_pack_pack", "_pack"), "Mod");
}

// Every byte of code page 866 against iconv's table of it, and back.
TEST(Text, CodePage866BothWays) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = velmora::utils::text::cp866_to_utf8(byte);
        EXPECT_EQ(utf8, velmora::platform::to_utf8(byte, "CP866")) << b;
        EXPECT_EQ(velmora::utils::text::utf8_to_cp866(utf8), byte) << b;
    }
    EXPECT_EQ(velmora::utils::text::utf8_to_cp866("Моды Велмора ё №1.esp"),
              "\x8c\xae\xa4\xeb \x82\xa5\xab\xac\xae\xe0\xa0 \xf1 \xfc"
              "1.esp");
    // Characters the code page lacks, and bytes that are not UTF-8, have no encoding.
    for (const char* missing : {"Café.esp", "€", "—", "日本", "\xd0", "\xff", "a\xc0\x80"})
        EXPECT_FALSE(velmora::utils::text::utf8_to_cp866(missing)) << missing;
}

TEST(Base64Strict, DecodesAndRejects) {
    EXPECT_EQ(velmora::utils::text::decode_base64_strict(""), "");
    EXPECT_EQ(velmora::utils::text::decode_base64_strict("Zg=="), "f");
    EXPECT_EQ(velmora::utils::text::decode_base64_strict("Zm8="), "fo");
    EXPECT_EQ(velmora::utils::text::decode_base64_strict("Zm9v"), "foo");
    EXPECT_EQ(velmora::utils::text::decode_base64_strict("Zm9vYmFy"), "foobar");
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Zm 9v", "Z===", "Zg==Zg==", "Zh==", "Zm9-", "=Zm9"})
        EXPECT_FALSE(velmora::utils::text::decode_base64_strict(bad)) << bad;
}

} // namespace

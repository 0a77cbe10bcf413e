#include "utils/windows_names.hpp"

#include <gtest/gtest.h>

namespace names = velmora::utils::windows_names;

namespace {

TEST(WindowsNames, DeviceNamesWithSuperscriptDigitsAndExtensions) {
    const std::pair<std::string_view, bool> cases[] = {
        {"CON", true},      {"con.txt", true},  {"Aux .tar.gz", true}, {"nul", true},
        {"PRN.", true},     {"CONIN$", true},   {"conout$.log", true}, {"COM1", true},
        {"lpt9.dds", true}, {"COM¹.txt", true}, {"LPT²", true},        {"com³ .esp", true},
        {"lPt¹", true},     {"com10", false},   {"com0", false},       {"lpt", false},
        {"COM⁴", false},    {"COM¹a", false},   {"console", false},    {"auxiliary.txt", false},
        {" con", false},    {"Моды", false},    {"", false},           {"COM²²", false},
    };
    for (auto [name, device] : cases) EXPECT_EQ(names::is_device_name(name), device) << name;
}

TEST(WindowsNames, WhatKeepsAComponentFromBeingOneWindowsName) {
    const std::pair<std::string_view, bool> cases[] = {
        {"Data Files", true}, {"Велмора.esp", true}, {".hidden", true}, {"a b.c d", true}, {"com0", true},
        {"", false},          {".", false},          {"..", false},     {"a.", false},     {"a ", false},
        {"a:b", false},       {"a/b", false},        {"a\\b", false},   {"a*b", false},    {"a?b", false},
        {"a\"b", false},      {"a<b", false},        {"a>b", false},    {"a|b", false},    {"a\tb", false},
        {"LPT².txt", false},  {"COM¹", false},
    };
    for (auto [name, fine] : cases) EXPECT_EQ(!names::name_problem(name).has_value(), fine) << name;
}

// Pairs Windows takes for one file, beyond ASCII: Latin Extended, the last letter of Latin-1,
// fullwidth forms, Cyrillic, Greek (final sigma too, as the NTFS table folds it), Armenian, circled
// letters. And pairs it keeps apart: the Turkish dotless ı and the long ſ keep their case, ß has no
// upper case of its own, signs that only lower-case to a letter, different letters, and letters
// outside the Basic Multilingual Plane (Windows compares surrogates as they are).
TEST(WindowsNames, CaseIsFoldedAsWindowsFoldsIt) {
    struct Pair {
        std::string_view a, b;
        bool same;
    };
    const Pair cases[] = {
        {"Data/A.esp", "data/a.ESP", true},
        {"ā.txt", "Ā.txt", true},
        {"ÿ", "Ÿ", true},
        {"ａｂｃ", "ＡＢＣ", true},
        {"Моды/я", "мОДЫ/Я", true},
        {"ё", "Ё", true},
        {"ς", "Σ", true},
        {"σ", "ς", true},
        {"ǆ", "Ǆ", true},
        {"ա", "Ա", true},
        {"ⓐ", "Ⓐ", true},
        {"ı", "I", false},
        {"ı", "i", false},
        {"ſ", "S", false},
        {"ß", "ẞ", false},
        {"\u212A", "k", false}, // Kelvin sign
        {"İ", "i", false},
        {"е", "ё", false},
        {"a", "á", false},
        {"a", "b", false},
        {"\U00010428", "\U00010400", false}, // Deseret small and capital long i
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names::same_name(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(names::name_key(c.a) == names::name_key(c.b), c.same) << c.a << " / " << c.b;
    }
}

TEST(WindowsNames, KeyKeepsWhatHasNoCase) {
    EXPECT_EQ(names::name_key("Textures/tx_1.dds"), "TEXTURES/TX_1.DDS");
    EXPECT_EQ(names::name_key("\xff\xfe/\xd0"), "\xff\xfe/\xd0"); // not UTF-8: byte for byte
    EXPECT_EQ(names::name_key("\xed\xa0\x80"), "\xed\xa0\x80");   // an encoded surrogate is not UTF-8
    EXPECT_EQ(names::name_key("\U0001F600"), "\U0001F600");
    EXPECT_EQ(names::name_key("ß"), "ß");
}

// A key is final: folding an upper-case unit again changes nothing, for every unit of the plane, so
// equal keys are an equivalence and not a chain.
TEST(WindowsNames, UpperCaseOfEveryUnitIsFinal) {
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        const unsigned up = names::upcase(static_cast<char16_t>(u));
        ASSERT_EQ(names::upcase(static_cast<char16_t>(up)), up) << std::hex << u;
        const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
        if (surrogate || u < 0x80) {
            ASSERT_EQ(up, u >= 'a' && u <= 'z' ? u - 0x20 : u) << std::hex << u;
        }
    }
}

} // namespace

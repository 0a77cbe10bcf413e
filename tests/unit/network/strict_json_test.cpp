#include "network/strict_json.hpp"

#include <gtest/gtest.h>

using velmora::network::DEFAULT_JSON_LIMITS;
using velmora::network::JsonLimits;
using velmora::network::parse_strict_json;

namespace {

std::string nested(std::size_t depth, std::string_view inner = "0") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string zeros(std::size_t count) {
    std::string s = "[";
    for (std::size_t i = 0; i < count; ++i) s += i ? ",0" : "0";
    return s + "]";
}

// Size, depth and count are judged by a scan before a tree is built; only what passes is parsed.
TEST(StrictJsonLimits, DepthCountAndSize) {
    const JsonLimits small{100, 4, 10};
    struct Case {
        std::string text;
        const char* refused; // nullptr: parsed
    };
    const Case cases[] = {
        {nested(4), nullptr},
        {nested(5), "nested deeper than 4 levels"},
        {R"({"a":{"b":{"c":[0]}}})", nullptr},
        {R"({"a":{"b":{"c":[{}]}}})", "nested deeper than 4 levels"},
        {std::string(99, '['), "nested deeper than 4 levels"}, // stopped long before the end
        {zeros(9), nullptr},                                   // the array and nine values
        {zeros(10), "more than 10 values"},
        {R"({"a":0,"b":0,"c":0,"d":0,"e":0,"f":0,"g":0,"h":0,"i":0})", nullptr}, // members count once
        // brackets, commas and escaped quotes inside strings are text
        {R"(["[[[[[,,,,,,,,,,,\"[[[[[,,,,,,"])", nullptr},
        {R"(["\\",[[[[0]]]]])", "nested deeper than 4 levels"},
        {"\"" + std::string(98, 'x') + "\"", nullptr},
        {"\"" + std::string(99, 'x') + "\"", "more than 100"},
        {"]", "not a single JSON value"},
        {"[0]]", "not a single JSON value"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_strict_json(c.text, small);
        if (!c.refused) {
            EXPECT_TRUE(parsed) << c.text << ": " << parsed.error().detail;
            continue;
        }
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_NE(parsed.error().detail.find(c.refused), std::string::npos)
            << c.text << ": " << parsed.error().detail;
    }
}

// The attack bodies under the limits every caller gets at least: 64 MiB of "[" costs nothing to
// refuse (it took about 84 bytes of tree per byte), a 60 MiB flat array stops at its count.
TEST(StrictJsonLimits, HugeBodiesAreRefusedByTheScan) {
    const std::string deep(64u << 20, '[');
    auto refused = parse_strict_json(deep);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().detail.find("nested deeper than 64 levels"), std::string::npos)
        << refused.error().detail;

    std::string flat = "[0";
    flat.reserve(60u << 20);
    while (flat.size() < (60u << 20) - 1) flat += ",0";
    flat += "]";
    refused = parse_strict_json(flat);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().detail.find("more than 4000000 values"), std::string::npos)
        << refused.error().detail;

    EXPECT_TRUE(parse_strict_json(nested(DEFAULT_JSON_LIMITS.max_depth)));
}

} // namespace

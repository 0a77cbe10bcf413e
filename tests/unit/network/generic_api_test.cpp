/*
 * Tests the catalogue decoders and delivery functions of the generic site API without any network.
 * decode_mods and decode_graphical_packs take a response body and return either a list of records
 * or an error with a detail. Each record may be an object with named string fields or an array of
 * the same strings in order. The deliver functions take a failed fetch or a text response, decode
 * it, log failures and send one result on a channel.
 */
#include "network/generic_api.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "support/test_support.hpp"

using velmora::fail;
using velmora::appcore::make_channel;
using velmora::network::decode_graphical_packs;
using velmora::network::decode_mods;
using velmora::network::GpApiStruct;
using velmora::network::ModsApiStruct;
using velmora::network::TextResponse;

namespace {

// The constructor takes title, description, author, porting, url and image_url in that order, as
// the JSON keys in the cases below show.
const ModsApiStruct ASHLANDS{"Ashlands",
                             "Grass for the Ashlands",
                             "Vality7",
                             "Velmora team",
                             "https://site.example/mods/ashlands.zip",
                             "https://site.example/img/ashlands.png"};
const ModsApiStruct TAVERN{"Таверна", "Описание\nв две строки",     "Автор",
                           "",        "https://site.example/t.zip", "https://site.example/t.jpg"};

TEST(DecodeMods, ObjectsArraysExtraKeysAndOrder) {
    // Empty lists with surrounding whitespace decode to nothing; objects may carry extra keys of
    // any type in any order; array and object records may be mixed in one list, and record order
    // is kept.
    const std::vector<std::pair<std::string, std::vector<ModsApiStruct>>> cases = {
        {"[]", {}},
        {" [ ] \n", {}},
        {R"([{"title":"Ashlands","description":"Grass for the Ashlands","author":"Vality7","porting":"Velmora team",
              "url":"https://site.example/mods/ashlands.zip","image_url":"https://site.example/img/ashlands.png",
              "id":17,"tags":["flora",null]}])",
         {ASHLANDS}},
        {R"([["Таверна","Описание\nв две строки","Автор","","https://site.example/t.zip","https://site.example/t.jpg"],
             {"image_url":"https://site.example/img/ashlands.png","url":"https://site.example/mods/ashlands.zip",
              "porting":"Velmora team","author":"Vality7","description":"Grass for the Ashlands","title":"Ashlands"}])",
         {TAVERN, ASHLANDS}},
    };
    for (const auto& [body, expected] : cases) {
        auto list = decode_mods(body);
        ASSERT_TRUE(list) << body << "\n" << list.error().detail;
        EXPECT_EQ(*list, expected) << body;
    }
}

TEST(DecodeMods, OneBadRecordRejectsTheAnswer) {
    // One valid object; each body below breaks one rule, and a single bad record rejects the whole
    // answer rather than being skipped.
    const std::string good =
        R"({"title":"t","description":"d","author":"a","porting":"p","url":"u","image_url":"i"})";
    // Rejected: a missing field, a null, number or array field, a duplicate key, arrays of five or
    // seven values, a null in an array, a record that is a bare string or null, trailing text, a
    // trailing comma, an object at the top, an empty body and an HTML error page.
    const std::string bodies[] = {
        "[" + good +
            R"(,{"title":"t","description":"d","author":"a","url":"u","image_url":"i"}])", // no "porting"
        R"([{"title":"t","description":"d","author":"a","porting":null,"url":"u","image_url":"i"}])",
        R"([{"title":"t","description":"d","author":"a","porting":7,"url":"u","image_url":"i"}])",
        R"([{"title":"t","description":"d","author":["a"],"porting":"p","url":"u","image_url":"i"}])",
        R"([{"title":"t","title":"t","description":"d","author":"a","porting":"p","url":"u","image_url":"i"}])",
        R"([["t","d","a","p","u"]])",
        R"([["t","d","a","p","u","i","extra"]])",
        R"([["t","d","a","p","u",null]])",
        R"(["t"])",
        "[" + good + ",null]",
        "[" + good + "] trailing",
        "[" + good + ",]",
        R"({"mods":[]})",
        "",
        "<html><body><h1>500 Internal Server Error</h1></body></html>",
    };
    for (const auto& body : bodies) EXPECT_FALSE(decode_mods(body)) << body;
}

// A catalogue is refused by its size or shape before a tree is built, and a long one within the
// limits still decodes.
TEST(DecodeMods, AnswersBeyondTheCatalogueLimitsAreRefused) {
    const std::string record = R"(["t","d","a","p","u","i"])";
    // Builds a JSON list of count copies of the six-string array record.
    auto records = [&](std::size_t count) {
        std::string s = "[";
        for (std::size_t i = 0; i < count; ++i) s += (i ? "," : "") + record;
        return s + "]";
    };
    // Each record counts seven values (itself and its six fields), the list one more.
    auto many = decode_mods(records(131'071 / 7));
    ASSERT_TRUE(many) << many.error().detail;
    EXPECT_EQ(many->size(), 131'071u / 7);
    const std::pair<std::string, const char*> refused[] = {
        {records(131'071 / 7 + 1), "more than 131072 values"},
        {"[" + std::string(31, '[') + record + std::string(32, ']'), "nested deeper than 32 levels"},
        {"[[\"" + std::string(9u << 20, 'x') + "\"]]", "more than 8388608"},
    };
    for (const auto& [body, reason] : refused) {
        auto list = decode_mods(body);
        ASSERT_FALSE(list) << body.substr(0, 60);
        // The detail names which limit was hit, so each case checks its own reason.
        EXPECT_NE(list.error().detail.find(reason), std::string::npos) << list.error().detail;
    }
}

TEST(DecodeGraphicalPacks, FourStringFields) {
    // Packs have four string fields, title, description, urls and image_url; an extra size key is
    // ignored, and urls keeps several addresses separated by CR LF as one string.
    auto list = decode_graphical_packs(
        R"([{"title":"HD","description":"d","urls":"https://s.example/a.zip\r\nhttps://s.example/b.zip","image_url":"i",
             "size":"2 GB"},["Lite","d2","https://s.example/c.zip","i2"]])");
    ASSERT_TRUE(list) << list.error().detail;
    EXPECT_EQ(*list, (std::vector<GpApiStruct>{
                         {"HD", "d", "https://s.example/a.zip\r\nhttps://s.example/b.zip", "i"},
                         {"Lite", "d2", "https://s.example/c.zip", "i2"}}));
    // A urls field given as an array, and an array record with three values, are both refused.
    EXPECT_FALSE(
        decode_graphical_packs(R"([{"title":"HD","description":"d","urls":["a","b"],"image_url":"i"}])"));
    EXPECT_FALSE(decode_graphical_packs(R"([["Lite","d2","https://s.example/c.zip"]])"));
}

TEST(CatalogueUrls, BuiltOnTheSiteBase) {
    // Both addresses are built from the base in VELMORA_SITE_BASE_URL followed by a rest_route
    // query; the variable is removed afterwards so other tests do not see it.
    setenv("VELMORA_SITE_BASE_URL", "https://velmora.example", 1);
    EXPECT_EQ(velmora::network::mods_url(), "https://velmora.example/?rest_route=/vmmp/mods");
    EXPECT_EQ(velmora::network::graphical_packs_url(), "https://velmora.example/?rest_route=/vmmp/gp");
    unsetenv("VELMORA_SITE_BASE_URL");
}

// Every answer sends exactly one result: a failure says whether the site was out of reach or its
// answer was no catalogue, and the log keeps its own texts.
TEST(DeliverCatalogue, OneResultPerAnswerAndTheLogTexts) {
    velmora::test::TempDir dir;
    const auto log_path = dir.path() / "launcher.log";
    ASSERT_TRUE(velmora::appcore::log::open(log_path.string()));

    auto [tx, rx] = make_channel<velmora::network::CatalogueAnswer<ModsApiStruct>>();
    // A failed fetch is delivered as a Network error, and no second message follows it.
    velmora::network::deliver_mods(fail("Couldn't resolve host name"), tx);
    auto unreachable = rx.try_recv();
    ASSERT_TRUE(unreachable && !*unreachable);
    EXPECT_EQ(unreachable->error().kind, velmora::ErrorKind::Network);
    EXPECT_FALSE(rx.try_recv());

    TextResponse error_page;
    error_page.head.status = 500;
    error_page.body = "<html>Internal Server Error</html>";
    // A body that is not a catalogue becomes an Invalid error, which tells it apart from an
    // unreachable site.
    velmora::network::deliver_mods(error_page, tx);
    auto garbled = rx.try_recv();
    ASSERT_TRUE(garbled && !*garbled);
    EXPECT_EQ(garbled->error().kind, velmora::ErrorKind::Invalid);
    EXPECT_FALSE(rx.try_recv());

    TextResponse empty;
    empty.body = "[]";
    // An empty list is delivered as a success with no records.
    velmora::network::deliver_mods(empty, tx);
    auto none = rx.try_recv();
    ASSERT_TRUE(none && *none);
    EXPECT_TRUE((*none)->empty()) << "an empty catalogue is no failure";

    auto [gp_tx, gp_rx] = make_channel<velmora::network::CatalogueAnswer<GpApiStruct>>();
    TextResponse packs;
    packs.body = R"([["HD","d","https://s.example/a.zip","i"]])";
    velmora::network::deliver_graphical_packs(packs, gp_tx);
    auto list = gp_rx.try_recv();
    ASSERT_TRUE(list && *list);
    ASSERT_EQ((*list)->size(), 1u);
    EXPECT_EQ((*list)->front().title, "HD");
    velmora::appcore::log::close();

    // Only the two failures wrote to the log, one line each, with the fetch reason appended to the
    // unreachable message; the successful deliveries wrote nothing, so the file holds exactly two
    // newlines.
    const std::string log = velmora::test::read_text(log_path);
    EXPECT_NE(log.find("ERROR  Unable to get api information: Couldn't resolve host name\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR  Unable to parse api information\n"), std::string::npos) << log;
    std::size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(lines, 2u) << log;
}

} // namespace

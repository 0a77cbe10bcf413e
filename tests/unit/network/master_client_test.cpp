#include "network/launcher_version.hpp"
#include "network/master_client.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "support/devserver.hpp"
#include "support/test_support.hpp"

using velmora::fail;
using velmora::appcore::make_channel;
using velmora::network::Api;
using velmora::network::decode_api;
using velmora::network::deliver_status;
using velmora::network::launcher_update_needed;
using velmora::network::override_update_address;
using velmora::network::request_status;
using velmora::network::TextResponse;

namespace {

using Updates = std::unordered_map<std::string, std::vector<std::string>>;

Api with_error_state(bool state) {
    Api api;
    api.error_state = state;
    return api;
}

TEST(DecodeApi, AcceptsObjectsArraysNullsAndUnknownKeys) {
    Api full;
    full.bsas = std::vector<std::string>{"Morrowind.bsa", "Tribunal.bsa"};
    full.launcher_version = "1.1.7";
    full.plugins = std::vector<std::string>{"Morrowind.esm", "Velmora.esp"};
    full.port = "25565";
    full.updates = Updates{{"win32", {"https://cdn.example/p/1.zip", "null"}}, {"win64", {}}};
    full.update_address = "files.example";

    const std::vector<std::pair<std::string, Api>> cases = {
        {R"({"errorState":false})", with_error_state(false)},
        {" \n{ \"errorState\" : true } \r\n\t", with_error_state(true)},
        {R"({"errorState":false,"motd":{"text":[1,2,{"x":null}]},"players":7})", with_error_state(false)},
        {R"({"bsas":null,"errorState":false,"launcherVersion":null,"plugins":null,"port":null,"updates":null,
             "updateAddress":null})",
         with_error_state(false)},
        {R"({"updateAddress":"files.example","updates":{"win32":["https://cdn.example/p/1.zip","null"],"win64":[]},
             "port":"25565","plugins":["Morrowind.esm","Velmora.esp"],"launcherVersion":"1.1.7",
             "errorState":false,"bsas":["Morrowind.bsa","Tribunal.bsa"]})",
         full},
        {R"([["Morrowind.bsa","Tribunal.bsa"],false,"1.1.7",["Morrowind.esm","Velmora.esp"],"25565",
             {"win32":["https://cdn.example/p/1.zip","null"],"win64":[]},"files.example"])",
         full},
        {R"([null,true,null,null,null,null,null])", with_error_state(true)},
    };
    for (const auto& [body, expected] : cases) {
        auto api = decode_api(body);
        ASSERT_TRUE(api) << body << "\n" << api.error().detail;
        EXPECT_EQ(*api, expected) << body;
    }
}

TEST(DecodeApi, RejectsTheWholeRecord) {
    const char* bodies[] = {
        // repeated keys, also deeper down
        R"({"errorState":false,"errorState":true})",
        R"({"errorState":false,"port":"1","port":"2"})",
        R"({"errorState":false,"updates":{"win32":[],"win32":["https://x/y.zip"]}})",
        R"({"errorState":false,"motd":{"a":1,"a":2}})",
        // wrong types, with no coercion between numbers, booleans and strings
        R"({"errorState":false,"port":25565})",
        R"({"errorState":1})",
        R"({"errorState":"false"})",
        R"({"errorState":null})",
        R"({"errorState":false,"launcherVersion":1.17})",
        R"({"errorState":false,"launcherVersion":true})",
        R"({"errorState":false,"bsas":"Morrowind.bsa"})",
        R"({"errorState":false,"plugins":["a.esp",1]})",
        R"({"errorState":false,"plugins":["a.esp",null]})",
        R"({"errorState":false,"updates":["https://x/y.zip"]})",
        R"({"errorState":false,"updates":{"win32":"https://x/y.zip"}})",
        R"({"errorState":false,"updates":{"win32":null}})",
        R"({"errorState":false,"updateAddress":{"host":"x"}})",
        // "errorState" is required
        R"({})",
        R"({"port":"25565"})",
        // text after the record, malformed JSON
        R"({"errorState":false} x)",
        R"({"errorState":false}{})",
        R"({"errorState":false},)",
        R"({"errorState":false,})",
        R"({"errorState":false /* note */})",
        "",
        "<html><body>404 Not Found</body></html>",
        // not a record at all
        "null",
        "true",
        R"("errorState")",
        "[]",
        // the array form takes exactly seven values of the right types
        R"([null,false,null,null,null,null])",
        R"([null,false,null,null,null,null,null,null])",
        R"([null,null,null,null,null,null,null])",
        R"([null,false,null,null,25565,null,null])",
    };
    for (const char* body : bodies) EXPECT_FALSE(decode_api(body)) << body;
}

// An operator's slip is named in the log: the field, the type found and the type expected.
TEST(DecodeApi, TheRefusalNamesTheFieldAndTheTypeFound) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"errorState":false,"port":25565})", "\"port\" is a number, expected a string"},
        {R"({"errorState":"false"})", "\"errorState\" is a string, expected a boolean"},
        {R"({"errorState":false,"launcherVersion":[1,1,7]})",
         "\"launcherVersion\" is an array, expected a string"},
        {R"({"errorState":false,"bsas":{"a":1}})", "\"bsas\" is an object, expected an array of strings"},
        {R"({"errorState":false,"plugins":["a.esp",true]})",
         "\"plugins\" holds a boolean at index 1, expected an array of strings"},
        {R"({"errorState":false,"updates":{"win32":"https://x/y.zip"}})",
         "\"updates\" \"win32\" is a string, expected an array of strings"},
        {R"({"port":"25565"})", "\"errorState\" is missing"},
        {R"([null,false,null,null,25565,null,null])", "\"port\" is a number, expected a string"},
        {R"("errorState")", "the record is a string, expected an object"},
    };
    for (const auto& [body, detail] : cases) {
        auto api = decode_api(body);
        ASSERT_FALSE(api) << body;
        EXPECT_EQ(api.error().detail, detail) << body;
    }
}

// A body built to cost memory is refused by its size or shape before a tree is built; a record
// within the limits, however padded, still decodes.
TEST(DecodeApi, BodiesBeyondTheStatusLimitsAreNoRecord) {
    const std::string head = R"({"errorState":false,"motd":)";
    auto list = [](std::size_t count) {
        std::string s = "[";
        for (std::size_t i = 0; i < count; ++i) s += i ? ",0" : "0";
        return s + "]";
    };
    struct Case {
        std::string body;
        const char* refused; // nullptr: decoded
    };
    const Case cases[] = {
        {std::string(8u << 20, '['), "more than 1048576"},
        {std::string((1u << 20) - 1, '['), "nested deeper than 32 levels"},
        {head + std::string(31, '[') + std::string(31, ']') + "}", nullptr},
        {head + std::string(32, '[') + std::string(32, ']') + "}", "nested deeper than 32 levels"},
        {head + list(16'381) + "}", nullptr},
        {head + list(16'382) + "}", "more than 16384 values"},
        {head + '"' + std::string((1u << 20) - head.size() - 3, 'x') + "\"}", nullptr},
        {head + '"' + std::string(60u << 20, 'x') + "\"}", "more than 1048576"},
    };
    for (const auto& c : cases) {
        auto api = decode_api(c.body);
        const auto shown = c.body.substr(0, 60) + "… (" + std::to_string(c.body.size()) + " bytes)";
        if (!c.refused) {
            EXPECT_TRUE(api) << shown << ": " << api.error().detail;
            continue;
        }
        ASSERT_FALSE(api) << shown;
        EXPECT_NE(api.error().detail.find(c.refused), std::string::npos)
            << shown << ": " << api.error().detail;
    }
}

TEST(LauncherUpdateNeeded, ComparesDigitStringsAsOneNumber) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"1.1.6", false},      {"1.1.5", false},     {"1.1.7", true},    {"1.10.0", true},
        {"2.0.0", true},       {"1.2", false},       {"0.1.1.6", false}, {"65535", true},
        {"65536", false},      {"6.5.5.3.6", false}, {"", false},        {"...", false},
        {"1.1.7-beta", false}, {" 1.1.7", false},    {"+117", false},    {std::nullopt, false},
    };
    for (const auto& [version, expected] : cases) {
        Api api;
        api.launcher_version = version;
        EXPECT_EQ(launcher_update_needed(api), expected) << version.value_or("(absent)");
    }
}

// The failed-version record and a signature's version compare by the same number as the decision.
TEST(LauncherVersion, OneVersionHowEverItIsSpelled) {
    using velmora::network::newer_launcher_version;
    using velmora::network::same_launcher_version;
    EXPECT_TRUE(same_launcher_version("09.9.9", "9.9.9"));
    EXPECT_TRUE(same_launcher_version("1.1.7", "117"));
    EXPECT_FALSE(same_launcher_version("1.1.7", "1.1.8"));
    EXPECT_FALSE(same_launcher_version("", ""));
    EXPECT_FALSE(same_launcher_version("x", "x"));
    EXPECT_TRUE(newer_launcher_version("1.1.7", "1.1.6"));
    EXPECT_FALSE(newer_launcher_version("01.1.6", "1.1.6"));
    EXPECT_FALSE(newer_launcher_version("1.1.7-beta", "1.1.6"));
}

TEST(UpdateAddress, TakenFromTheLastHttpsPatchOfThisPlatform) {
    struct Case {
        std::optional<Updates> updates;
        std::optional<std::string> expected;
    };
    const std::optional<std::string> kept = "from.server";
    const std::vector<Case> cases = {
        {std::nullopt, kept},
        {Updates{{"win64", {"https://other.example/p.zip"}}}, kept},
        {Updates{{"win32", {}}}, kept},
        {Updates{{"win32", {"https://a.example/1.zip", "http://plain.example/2.zip"}}}, kept},
        {Updates{{"win32", {"https://a.example/1.zip", "null"}}}, kept},
        {Updates{{"win32", {"HTTPS://upper.example/1.zip"}}}, kept},
        {Updates{{"win32", {"https://"}}}, kept},
        {Updates{{"win32", {"https:// bad host/x.zip"}}}, kept},
        {Updates{{"win32", {"http://a.example/1.zip", "https://cdn.example/patches/2024-05.zip"}}},
         "cdn.example"},
        {Updates{{"win32", {"https://cdn.example:8443/patches/2.zip"}}}, "cdn.example:8443"},
        {Updates{{"win32", {"https://user:secret@cdn.example/2.zip"}}}, "cdn.example"},
        {Updates{{"win32", {"https://[::1]:8443/2.zip"}}}, "[::1]:8443"},
        {Updates{{"win32", {"https://cdn.example"}}}, "cdn.example"},
    };
    for (const auto& c : cases) {
        Api api;
        api.update_address = kept;
        api.updates = c.updates;
        override_update_address(api, "win32");
        EXPECT_EQ(api.update_address, c.expected)
            << (c.updates && c.updates->contains("win32") && !c.updates->at("win32").empty()
                    ? c.updates->at("win32").back()
                    : std::string("(no list)"));
    }
    Api absent;
    absent.updates = Updates{{"win64", {"https://cdn.example/p.zip"}}};
    override_update_address(absent, "win64");
    EXPECT_EQ(absent.update_address, "cdn.example");
}

TEST(StatusUrl, MasterHostAndStatusPort) {
    setenv("VELMORA_MASTER_HOST", "master.example", 1);
    setenv("VELMORA_STATUS_PORT", "30000", 1);
    EXPECT_EQ(velmora::network::status_url(), "http://master.example:30000/meta");
    unsetenv("VELMORA_STATUS_PORT");
    EXPECT_EQ(velmora::network::status_url(), "http://master.example:24654/meta");
    unsetenv("VELMORA_MASTER_HOST");
}

// The failure table of the status request: what reaches the main loop and what is logged. A body
// that is no record is met as a failed request, which the player can retry, not as a wait for good.
TEST(DeliverStatus, TransportFailureUndecodableBodyAndGoodRecord) {
    velmora::test::TempDir dir;
    const auto log_path = dir.path() / "launcher.log";
    ASSERT_TRUE(velmora::appcore::log::open(log_path.string()));

    auto [tx, rx] = make_channel<Api>();
    deliver_status(fail("Could not connect to server"), tx, "win32");
    EXPECT_EQ(rx.try_recv(), with_error_state(true));

    TextResponse page;
    page.head.status = 404;
    page.body = "<html><body>Not Found</body></html>";
    deliver_status(page, tx, "win32");
    EXPECT_EQ(rx.try_recv(), with_error_state(true));

    TextResponse slip;
    slip.head.status = 200;
    slip.body = R"({"errorState":false,"port":25565})";
    deliver_status(slip, tx, "win32");
    EXPECT_EQ(rx.try_recv(), with_error_state(true));

    TextResponse good;
    good.head.status = 500; // the status code is not looked at
    good.body = R"({"errorState":false,"updateAddress":"old.example",
                    "updates":{"win32":["https://cdn.example/p/1.zip"],"win64":["https://x64.example/p/1.zip"]}})";
    deliver_status(good, tx, "win64");
    auto api = rx.try_recv();
    ASSERT_TRUE(api);
    EXPECT_EQ(api->update_address, "x64.example");
    velmora::appcore::log::close();

    const std::string log = velmora::test::read_text(log_path);
    EXPECT_NE(log.find("ERROR  Unable get server meta information: Could not connect to server\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR  Status record refused: "), std::string::npos) << log;
    EXPECT_NE(log.find(" (HTTP 404)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR  Status record refused: \"port\" is a number, expected a string\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Not Found"), std::string::npos) << "the body itself is not logged";
}

// The answer is read no further than the record's limit: a longer one is a failed request, not a
// record, whatever it would have decoded to.
TEST(RequestStatus, AnAnswerLongerThanTheLimitIsAFailedRequest) {
    velmora::test::TempDir scenario;
    velmora::test::write_text(scenario.path() / "meta.json",
                              R"({"errorState":false,"motd":")" + std::string(2u << 20, 'x') + "\"}");
    velmora::test::DevServer server(scenario.path());
    if (!server.started()) GTEST_SKIP() << server.error();
    setenv("VELMORA_MASTER_HOST", "127.0.0.1", 1);
    setenv("VELMORA_STATUS_PORT", std::to_string(server.http_port()).c_str(), 1);
    velmora::test::TempDir dir;
    const auto log_path = dir.path() / "launcher.log";
    ASSERT_TRUE(velmora::appcore::log::open(log_path.string()));

    auto [tx, rx] = make_channel<Api>();
    request_status(std::move(tx), velmora::CancelToken());
    EXPECT_EQ(rx.try_recv(), with_error_state(true));
    velmora::appcore::log::close();
    unsetenv("VELMORA_MASTER_HOST");
    unsetenv("VELMORA_STATUS_PORT");
    const std::string log = velmora::test::read_text(log_path);
    EXPECT_NE(log.find("Unable get server meta information: answer body larger than 1048576 bytes"),
              std::string::npos)
        << log;
}

} // namespace

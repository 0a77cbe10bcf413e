#include "main/update_flow.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/devserver.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
namespace test = velmora::test;

namespace {

struct StatusAnswer {
    const char* name;
    const char* meta_json; // null: the server has no status record (an HTML 404 page)
    bool record;
};

class StatusHandledTest : public testing::TestWithParam<StatusAnswer> {};

// A launcher started by a self-update confirms once the status is handled. That must happen for a
// record (an error state too) and for an answer that is no record at all: then the request's end
// closes the channel and wakes an idle frame loop, or a working launcher would be rolled back.
TEST_P(StatusHandledTest, AfterTheDecisionOrTheRequestsEnd) {
    test::TempDir scenario;
    if (GetParam().meta_json) test::write_text(scenario.path() / "meta.json", GetParam().meta_json);
    test::DevServer server(scenario.path());
    if (!server.started()) GTEST_SKIP() << server.error();
    test::ScopedEnv host("VELMORA_MASTER_HOST", "127.0.0.1");
    test::ScopedEnv port("VELMORA_STATUS_PORT", std::to_string(server.http_port()));

    velmora::TaskRuntime runtime;
    velmora::app::AppState state(velmora::make_channel<velmora::network::Api>(),
                                 velmora::make_channel<velmora::TaskStatus>(),
                                 velmora::make_channel<velmora::appcore::AudioCommand>().first);
    std::atomic<int> wakes{0};
    state.status_rx.set_wake([&] { ++wakes; });
    for (int i = 0; i < 1000 && !state.status_handled; ++i) {
        velmora::app::drive_update_flow(state, runtime, "launcher");
        if (!state.status_handled) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(state.status_handled);
    EXPECT_EQ(state.last_status.has_value(), GetParam().record);
    EXPECT_GE(wakes.load(), 1);
    EXPECT_FALSE(state.launcher_update_started);
}

INSTANTIATE_TEST_SUITE_P(UpdateFlow, StatusHandledTest,
                         testing::Values(StatusAnswer{"error_state", R"({"errorState": true})", true},
                                         StatusAnswer{"no_record", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// When a launcher started by a self-update confirms its start to the old launcher waiting for it.
#include <chrono>

#include <gtest/gtest.h>

#include "main/frame_loop.hpp"

using namespace velmora;

namespace {

// Once its first frame is shown and the status is asked for, the new launcher has come up: it
// confirms while the status server has not answered yet (a slow server must not roll a good
// launcher back). Before either, it does not.
TEST(StartConfirmation, FollowsTheFirstFrameAndTheStatusRequestNotTheAnswer) {
    auto audio = make_channel<appcore::AudioCommand>();
    flows::UpdateSettings settings{"win32", "launcher", /*started_by_self_update=*/true, std::nullopt};
    // A server that answers only when the run ends.
    settings.request_status = [](Sender<network::Api>, const CancelToken& cancel) {
        while (!cancel.wait_for(std::chrono::milliseconds(50))) {}
    };
    TaskRuntime runtime;
    app::AppState state{runtime, settings, audio.first};

    EXPECT_FALSE(app::start_confirmable(state, /*first_frame_shown=*/false));
    EXPECT_FALSE(app::start_confirmable(state, true)) << "the status is not asked for yet";
    state.update.start();
    EXPECT_FALSE(app::start_confirmable(state, false)) << "nothing shown yet";
    for (int frame = 0; frame < 5; ++frame) app::drive_flows(state, runtime, {});
    EXPECT_FALSE(state.update.status_handled()) << "the answer has not come";
    EXPECT_TRUE(app::start_confirmable(state, true));
}

} // namespace

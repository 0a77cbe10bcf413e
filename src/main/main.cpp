// The launcher's entry: start-up, the frame loop until the window closes, shutdown, and after a
// self-update the hand-over to the new executable.
#include "install/self_update.hpp"
#include "main/frame_loop.hpp"
#include "main/startup.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
    namespace app = velmora::app;
    velmora::platform::limit_heaps(); // before any thread starts
    auto launcher = app::start_launcher(velmora::install::start_reason(argc, argv));
    if (!launcher) return 0; // another launcher runs in this folder and was asked to the front
    app::run_frame_loop(*launcher);
    const auto hand_over = launcher->hand_over;
    app::shut_down(std::move(launcher));
    if (hand_over)
        velmora::install::hand_over_to_new_launcher(hand_over->own_path, hand_over->own_name,
                                                    hand_over->version);
    return 0;
}

// The launcher's entry: start-up, the frame loop until the window closes, shutdown.
#include "main/frame_loop.hpp"
#include "main/startup.hpp"

int main() {
    auto launcher = velmora::app::start_launcher();
    velmora::app::run_frame_loop(*launcher);
    velmora::app::shut_down(std::move(launcher));
    return 0;
}

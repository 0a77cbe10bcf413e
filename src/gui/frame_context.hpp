#pragma once
// What a page may use besides its state: the task runtime to spawn work, the texture sink, the
// translated input of this frame, and the waker that makes an idle loop draw again.
#include <functional>

#include "appcore/task_runtime.hpp"
#include "gui_backend/input.hpp"
#include "gui_backend/textures.hpp"

namespace velmora::app {

struct FrameContext {
    TaskRuntime& runtime;
    gui_backend::TextureSink& textures;
    const gui_backend::InputState& input;
    std::function<void()> wake;
};

} // namespace velmora::app

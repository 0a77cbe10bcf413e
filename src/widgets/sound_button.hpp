#pragma once
// The sound button: a click toggles the music (the page does it), the wheel over it sets the
// volume in steps of a tenth, and a tooltip shows the volume.
#include <string>
#include <vector>

#include "appcore/audiomanager.hpp"
#include "appcore/channel.hpp"
#include "gui_backend/input.hpp"
#include "widgets/widget_support.hpp"

namespace velmora::widgets {

inline constexpr float VOLUME_STEP = 0.1f;

// "Громкость: 50%\nОтключить звук. ..." for a volume of 0.5.
std::string volume_tooltip(float volume);

// The volume after this frame's wheel: the first wheel event counts, down lowers by a step,
// anything else raises; clamped to 0..1. Nothing when no wheel event came.
std::optional<float> wheel_volume(float volume, const std::vector<gui_backend::InputEvent>& frame_events);

struct SoundButton {
    TextureSlot& slot;
    ImVec2 pos;
    const appcore::Sender<appcore::AudioCommand>& audio;
    float& volume;

    Response draw(gui_backend::TextureSink& textures,
                  const std::vector<gui_backend::InputEvent>& frame_events) const;
};

} // namespace velmora::widgets

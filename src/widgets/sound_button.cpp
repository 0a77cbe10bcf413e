/*
 * Draws the sound button. While it is hovered, it applies the frame's wheel to the shared volume,
 * sends the new volume to the audio channel and shows the volume tooltip.
 */
#include "widgets/sound_button.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::widgets {

std::string volume_tooltip(float volume) {
    return "Громкость: " + std::to_string(appcore::volume_percent(volume)) +
           "%\nОтключить звук. Колесо вверх-вниз\nсделать музыку громче или тише.";
}

std::optional<float> wheel_volume(float volume, const std::vector<gui_backend::InputEvent>& frame_events) {
    auto wheel = std::find_if(frame_events.begin(), frame_events.end(), [](const gui_backend::InputEvent& e) {
        return e.kind == gui_backend::InputEvent::Kind::Scroll;
    });
    if (wheel == frame_events.end()) return std::nullopt;
    // Only the sign of the first scroll counts: 0.95 raised by one step clamps to 1.0.
    const float step = wheel->delta.y < 0 ? -VOLUME_STEP : VOLUME_STEP;
    return std::clamp(volume + step, 0.0f, 1.0f);
}

Response SoundButton::draw(gui_backend::TextureSink& textures,
                           const std::vector<gui_backend::InputEvent>& frame_events) const {
    if (!ensure_texture(slot, "sound_button", textures)) return {};
    Response r = sense_area("sound_button", pos, sprite_size(slot));
    paint_sprite(slot, pos, r.hovered, NORMAL_TINT);
    if (!r.hovered) return r;
    if (std::optional<float> v = wheel_volume(volume, frame_events)) {
        // volume is a reference, so this const draw still changes the caller's value; the tooltip
        // below then shows the new volume.
        volume = *v;
        audio.send(appcore::AudioCommand::set_volume(volume));
    }
    ImGui::SetTooltip("%s", volume_tooltip(volume).c_str());
    return r;
}

} // namespace velmora::widgets

/*
 * Mixes the music queue and the clicks into one interleaved stereo buffer per render call. Music
 * is written first, the rest is zero-filled, and the clicks are added on top. Ended tracks move to
 * ended_, where take_ended collects them away from the output's thread.
 */
#include "appcore/audio_mix.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::appcore {

namespace {
// Fixed-point unity for gain_: volume 0.5 gives 32768, so a sample of 1000 becomes
// (1000*32768)>>16 = 500.
constexpr std::int32_t UNITY_GAIN = 1 << 16;

std::int16_t clamp16(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}
} // namespace

AudioMix::AudioMix() {
    // The output's thread only moves into these: no allocation while it renders.
    ended_.reserve(8);
    voices_.reserve(MAX_CLICKS);
}

std::vector<Mp3Stream> AudioMix::take_ended() {
    std::vector<Mp3Stream> out;
    out.swap(ended_);
    // The swap took the capacity away, so it is reserved again here, keeping pushes in
    // render_music free of allocation.
    ended_.reserve(8);
    return out;
}

void AudioMix::set_volume(float volume) {
    // A NaN or infinite volume becomes 0, which is silence.
    const float v = std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f);
    gain_ = static_cast<std::int32_t>(std::lround(v * UNITY_GAIN));
}

void AudioMix::click(std::shared_ptr<const StereoSamples> sound) {
    if (!sound || sound->empty() || voices_.size() >= MAX_CLICKS) return;
    voices_.push_back({std::move(sound), 0});
}

void AudioMix::render(std::int16_t* out, std::size_t frames) {
    const std::size_t music = paused_ ? 0 : render_music(out, frames);
    // The frames after the music, or all of them when paused or the queue is empty, become silence
    // before the clicks are added.
    std::fill(out + music * 2, out + frames * 2, std::int16_t{0});
    mix_clicks(out, frames * 2);
}

// Fills from the playing track and, where it ends, straight on from the next one.
std::size_t AudioMix::render_music(std::int16_t* out, std::size_t frames) {
    std::size_t done = 0;
    while (done < frames && !tracks_.empty()) {
        done += tracks_.front().read(out + done * 2, frames - done);
        // A short read means the track has run out: it leaves the queue, and the loop continues
        // from the next track in the same buffer.
        if (done < frames || tracks_.front().ended()) {
            if (ended_.size() < ended_.capacity()) // else closed here, at the cost of a free
                ended_.push_back(std::move(tracks_.front()));
            tracks_.pop_front();
        }
    }
    if (gain_ != UNITY_GAIN)
        for (std::size_t i = 0; i < done * 2; ++i) out[i] = static_cast<std::int16_t>((out[i] * gain_) >> 16);
    // fade_done_ persists across calls. Frame 128 of the fade is scaled by 128/256, which is half
    // amplitude.
    for (std::size_t f = 0; f < done && fade_done_ < FADE_FRAMES; ++f, ++fade_done_) {
        const auto step = static_cast<std::int32_t>(fade_done_);
        out[f * 2] = static_cast<std::int16_t>(out[f * 2] * step / std::int32_t{FADE_FRAMES});
        out[f * 2 + 1] = static_cast<std::int16_t>(out[f * 2 + 1] * step / std::int32_t{FADE_FRAMES});
    }
    return done;
}

void AudioMix::mix_clicks(std::int16_t* out, std::size_t samples) {
    for (Voice& v : voices_) {
        // Counts samples, not frames. A click longer than the buffer resumes from position on the
        // next call.
        const std::size_t n = std::min(samples, v.sound->size() - v.position);
        const std::int16_t* src = v.sound->data() + v.position;
        for (std::size_t i = 0; i < n; ++i) out[i] = clamp16(std::int32_t{out[i]} + src[i]);
        v.position += n;
    }
    std::erase_if(voices_, [](const Voice& v) { return v.position >= v.sound->size(); });
}

} // namespace velmora::appcore

#pragma once
// The one stream the audio output plays: the music queue (tracks back to back, with a volume and a
// paused flag) and the interface clicks mixed over it. A track's first sample follows the last
// sample of the one before it inside the same buffer, so no buffer size adds a pause between
// tracks. Not thread-safe: the owner serialises all calls (the audio device's lock).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "appcore/mp3_stream.hpp"

namespace velmora::appcore {

// Interleaved 16-bit stereo at the output's rate.
using StereoSamples = std::vector<std::int16_t>;

class AudioMix {
public:
    // Clicks that may sound at once; a click beyond them is dropped.
    static constexpr std::size_t MAX_CLICKS = 16;

    AudioMix();

    // Queues an opened track after those already queued.
    void append(Mp3Stream track) { tracks_.push_back(std::move(track)); }
    // Tracks queued and not yet ended, the playing one included.
    std::size_t tracks_queued() const { return tracks_.size(); }
    // Tracks that ended, to be closed away from the output's thread.
    std::vector<Mp3Stream> take_ended();

    void set_volume(float volume); // 0..1, music only
    void set_paused(bool paused) { paused_ = paused; }
    // The music's next FADE_FRAMES frames rise from silence: resuming mid-track starts softly
    // instead of with a step.
    static constexpr std::size_t FADE_FRAMES = 256;
    void fade_in() { fade_done_ = 0; }
    // Whether a click is still sounding.
    bool clicks_sounding() const { return !voices_.empty(); }
    // Plays `sound` once from its start, at full volume, over the music (paused or not).
    void click(std::shared_ptr<const StereoSamples> sound);

    // Writes the next `frames` stereo frames of the mix.
    void render(std::int16_t* out, std::size_t frames);

private:
    struct Voice {
        std::shared_ptr<const StereoSamples> sound;
        std::size_t position = 0; // in samples
    };
    std::size_t render_music(std::int16_t* out, std::size_t frames);
    void mix_clicks(std::int16_t* out, std::size_t samples);

    std::deque<Mp3Stream> tracks_; // the front one plays
    std::vector<Mp3Stream> ended_;
    std::vector<Voice> voices_;
    std::int32_t gain_ = 1 << 16;         // volume in 1/65536
    std::size_t fade_done_ = FADE_FRAMES; // frames of the fade-in played
    bool paused_ = false;
};

} // namespace velmora::appcore

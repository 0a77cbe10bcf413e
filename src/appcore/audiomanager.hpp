#pragma once
// Music and interface sounds on their own thread. The interface only sends small commands over a
// channel; the audio thread owns the output devices and the music queue (the title track first,
// then the exploration tracks in a fresh random order, each played once).
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "appcore/channel.hpp"

namespace velmora::appcore {

struct AudioCommand {
    enum class Tag : std::uint8_t { StartMusic = 0, SetVolume = 1, Resume = 2, Pause = 3, Click = 4 };
    Tag tag = Tag::StartMusic;
    float volume = 0; // SetVolume only, 0..1

    static AudioCommand start_music() { return {Tag::StartMusic, 0}; }
    static AudioCommand set_volume(float v) { return {Tag::SetVolume, v}; }
    static AudioCommand resume() { return {Tag::Resume, 0}; }
    static AudioCommand pause() { return {Tag::Pause, 0}; }
    static AudioCommand click() { return {Tag::Click, 0}; }
};

// The volume (0..1) as the whole percent the player sees in the tooltip and finds saved in
// launcher.cfg: rounded down, after a bias far below one percent, so that a volume that is a whole
// percent in decimal (29 read from the file is 0.28999999f; 0.9f stepped down by the wheel is
// 0.79999995f) keeps that percent instead of the one below it.
int volume_percent(float volume);

struct AudioFiles {
    std::string title_track; // played first
    std::string explore_dir; // its ".mp3" files follow, shuffled
    std::string click;       // the interface click
};
// "tes3mp/Velmora/Music/Special/morrowind title.mp3", "tes3mp/Velmora/Music/Explore",
// "tes3mp/Velmora/Sound/Fx/menu click.wav".
AudioFiles default_audio_files();

// Files of `dir` whose extension is exactly "mp3" (lower case), sorted by name; empty when the
// folder is missing.
std::vector<std::string> list_music_files(const std::string& dir);
// The playlist of one launcher run: `list_music_files` in a uniformly random order.
std::vector<std::string> build_playlist(const std::string& dir, std::mt19937_64& rng);

// Output device names; empty for the default device. SDL's disk driver takes a file name here.
struct AudioOutputs {
    std::string music;
    std::string clicks;
};

// Starts the audio thread with the receiving end of the command channel. Without SDL audio it ends
// at once and later sends are dropped. It keeps an output open only while it has something to
// play: one for the music while it plays (not while paused or when no track is left), with a long
// buffer, and one for clicks with a short buffer, from a click until some seconds after the last.
// It handles at most one command every 100 ms, in order, sleeps while there is nothing to do, and
// ends when every sender is gone (the launcher keeps its sender for the whole run and does not
// join the thread). Queued tracks follow each other without a gap.
std::thread start_audio_thread(Receiver<AudioCommand> commands, AudioFiles files = default_audio_files(),
                               AudioOutputs outputs = {});

} // namespace velmora::appcore

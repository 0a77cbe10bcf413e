#include "appcore/audiomanager.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <system_error>

#include <SDL.h>
#include <SDL_mixer.h>

#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "platform/platform.hpp"

namespace velmora::appcore {

namespace {

constexpr std::string_view LOG_TARGET = "launcher::appcore::audiomanager";
constexpr auto POLL_INTERVAL = std::chrono::milliseconds(100);
constexpr int MIX_CHANNELS_FOR_CLICKS = 16;

// Set by SDL_mixer's audio thread when a track ends; the audio loop acts on it (no Mix_* call may
// run inside the hook).
std::atomic<bool> g_track_finished{false};
void on_music_finished() {
    g_track_finished.store(true, std::memory_order_release);
}

bool open_output() {
    const int flags = SDL_AUDIO_ALLOW_ANY_CHANGE;
    if (Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048, nullptr, flags) == 0)
        return true;
    log::warn(LOG_TARGET, "Default audio output failed: {}", SDL_GetError());
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name &&
            Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 2048, name, flags) == 0) {
            return true;
        }
    }
    return false;
}

// SDL serves only the audio thread: once audio is closed, SDL itself goes (its hints and
// per-thread error buffers with it).
void close_sdl() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

class AudioThread {
public:
    AudioThread(Receiver<AudioCommand> rx, AudioFiles files) : rx_(std::move(rx)), files_(std::move(files)) {}

    void run() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log::warn(LOG_TARGET, "No audio: {}", SDL_GetError());
            close_sdl();
            return;
        }
        Mix_Init(MIX_INIT_MP3);
        if (!open_output()) {
            log::warn(LOG_TARGET, "No audio output device could be opened; running without sound");
            Mix_Quit();
            close_sdl();
            return;
        }
        Mix_AllocateChannels(MIX_CHANNELS_FOR_CLICKS);
        Mix_VolumeMusic(MIX_MAX_VOLUME);
        g_track_finished.store(false);
        Mix_HookMusicFinished(on_music_finished);
        std::mt19937_64 rng(std::random_device{}());
        playlist_ = build_playlist(files_.explore_dir, rng);

        for (;;) {
            if (auto cmd = rx_.try_recv()) {
                handle(*cmd);
            } else if (rx_.is_closed()) {
                break;
            }
            if (g_track_finished.exchange(false, std::memory_order_acq_rel)) {
                release_track();
                if (!paused_) play_next();
            }
            std::this_thread::sleep_for(POLL_INTERVAL);
        }
        shutdown();
    }

private:
    void handle(const AudioCommand& cmd) {
        switch (cmd.tag) {
        case AudioCommand::Tag::StartMusic:
            if (started_) return;
            started_ = true;
            queue_.push_back(files_.title_track);
            queue_.insert(queue_.end(), playlist_.begin(), playlist_.end());
            if (!paused_) play_next();
            return;
        case AudioCommand::Tag::SetVolume: {
            float v = std::clamp(std::isfinite(cmd.volume) ? cmd.volume : 0.0f, 0.0f, 1.0f);
            Mix_VolumeMusic(static_cast<int>(std::lround(v * MIX_MAX_VOLUME)));
            return;
        }
        case AudioCommand::Tag::Resume:
            paused_ = false;
            if (current_) {
                Mix_ResumeMusic();
            } else {
                play_next(); // the queue waited while paused
            }
            return;
        case AudioCommand::Tag::Pause:
            paused_ = true;
            if (current_) Mix_PauseMusic();
            return;
        case AudioCommand::Tag::Click:
            play_click();
            return;
        }
    }

    // Opens the next track of the queue that can be decoded; each track is streamed as it plays.
    void play_next() {
        while (!current_ && !queue_.empty()) {
            std::string path = std::move(queue_.front());
            queue_.pop_front();
            Mix_Music* music = Mix_LoadMUS(path.c_str()); // UTF-8, also on Windows
            if (!music) continue;
            if (Mix_PlayMusic(music, 1) != 0) {
                Mix_FreeMusic(music);
                continue;
            }
            current_ = music;
        }
    }

    void release_track() {
        if (!current_) return;
        Mix_FreeMusic(current_);
        current_ = nullptr;
    }

    // The click plays on its own mixer channel at full volume, over the music (paused or not);
    // clicks in quick succession overlap. SDL_mixer converts it to the output's format.
    void play_click() {
        if (!click_) click_ = Mix_LoadWAV(files_.click.c_str());
        if (click_) Mix_PlayChannel(-1, click_, 0);
    }

    void shutdown() {
        Mix_HookMusicFinished(nullptr);
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        release_track();
        if (click_) Mix_FreeChunk(click_);
        click_ = nullptr;
        Mix_CloseAudio();
        Mix_Quit();
        close_sdl();
    }

    Receiver<AudioCommand> rx_;
    AudioFiles files_;
    std::vector<std::string> playlist_;
    std::deque<std::string> queue_;
    Mix_Music* current_ = nullptr;
    Mix_Chunk* click_ = nullptr;
    bool started_ = false;
    bool paused_ = false;
};

} // namespace

int volume_percent(float volume) {
    if (!(volume > 0.0f)) return 0; // NaN too
    return static_cast<int>(std::floor(static_cast<double>(std::min(volume, 1.0f)) * 100.0 + 1e-4));
}

AudioFiles default_audio_files() {
    return {paths::client_path("Velmora/Music/Special/morrowind title.mp3"),
            paths::client_path("Velmora/Music/Explore"),
            paths::client_path("Velmora/Sound/Fx/menu click.wav")};
}

std::vector<std::string> list_music_files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(platform::to_path(dir), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const auto& p = it->path();
        if (p.extension() != ".mp3") continue; // exactly lower case
        if (!it->is_regular_file(ec)) continue;
        out.push_back(platform::from_path(p));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> build_playlist(const std::string& dir, std::mt19937_64& rng) {
    auto list = list_music_files(dir);
    std::shuffle(list.begin(), list.end(), rng);
    return list;
}

std::thread start_audio_thread(Receiver<AudioCommand> commands, AudioFiles files) {
    return std::thread([rx = std::move(commands), files = std::move(files)]() mutable {
        AudioThread(std::move(rx), std::move(files)).run();
    });
}

} // namespace velmora::appcore

#include "appcore/audiomanager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <SDL.h>
#include <SDL_mixer.h>

#include "appcore/log.hpp"
#include "appcore/paths.hpp"
#include "platform/platform.hpp"

namespace velmora::appcore {

namespace {

constexpr std::string_view LOG_TARGET = "launcher::appcore::audiomanager";
// Commands are applied at most ten per second, in order: after one, the loop rests this long.
constexpr auto COMMAND_INTERVAL = std::chrono::milliseconds(100);
// While music is queued or plays, the loop looks after it this often (it frees the finished track
// and loads the one after the next); otherwise it sleeps until a command comes.
constexpr auto MUSIC_CARE_INTERVAL = std::chrono::milliseconds(1000);
constexpr auto IDLE_WAIT = std::chrono::hours(1);
constexpr int MIX_CHANNELS_FOR_CLICKS = 16;
// 2048 frames (46 ms at 44.1 kHz). SDL_mixer pads the buffer in which a track ends with silence
// and reports the end at the next one, so this is also the longest pause between two tracks.
constexpr int OUTPUT_FRAMES = 2048;

// The hand-over between tracks. SDL_mixer calls the finished hook from its own audio thread, with
// the output locked, at the very sample the track ended; starting the next (already loaded) track
// there is the documented way to play tracks back to back without a gap. Loading and freeing stay
// on the audio loop's thread: the hook only moves pointers and starts what is ready. The loop never
// calls Mix_* while it holds `mutex` (the hook takes `mutex` with the output locked).
struct Handover {
    std::mutex mutex;
    Mix_Music* playing = nullptr;     // started, not yet finished
    Mix_Music* next = nullptr;        // loaded, started by the hook when `playing` ends
    std::vector<Mix_Music*> finished; // to be freed by the loop
};
// Never destroyed: the audio thread is not joined at shutdown, so SDL's thread may still run the
// hook, and the loop its own shutdown, while the process exits and runs static destructors.
Handover& g_handover = *new Handover;

void on_music_finished() {
    std::lock_guard lock(g_handover.mutex);
    if (g_handover.playing) g_handover.finished.push_back(g_handover.playing);
    g_handover.playing = nullptr;
    if (Mix_Music* next = std::exchange(g_handover.next, nullptr)) {
        if (Mix_PlayMusic(next, 1) == 0)
            g_handover.playing = next;
        else
            g_handover.finished.push_back(next);
    }
}

bool open_output() {
    const int flags = SDL_AUDIO_ALLOW_ANY_CHANGE;
    if (Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, OUTPUT_FRAMES, nullptr, flags) == 0)
        return true;
    appcore::log::warn(LOG_TARGET, "Default audio output failed: {}", SDL_GetError());
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, OUTPUT_FRAMES, name,
                                        flags) == 0) {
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
            appcore::log::warn(LOG_TARGET, "No audio: {}", SDL_GetError());
            close_sdl();
            return;
        }
        Mix_Init(MIX_INIT_MP3);
        if (!open_output()) {
            appcore::log::warn(LOG_TARGET, "No audio output device could be opened; running without sound");
            Mix_Quit();
            close_sdl();
            return;
        }
        Mix_AllocateChannels(MIX_CHANNELS_FOR_CLICKS);
        Mix_VolumeMusic(MIX_MAX_VOLUME);
        Mix_HookMusicFinished(on_music_finished);
        std::mt19937_64 rng(std::random_device{}());
        playlist_ = build_playlist(files_.explore_dir, rng);

        for (;;) {
            const bool music_pending = !queue_.empty() || has_music();
            std::optional<AudioCommand> cmd = rx_.recv_for(music_pending ? MUSIC_CARE_INTERVAL : IDLE_WAIT);
            if (cmd)
                handle(*cmd);
            else if (rx_.is_closed())
                break;
            care_for_music();
            if (cmd) std::this_thread::sleep_for(COMMAND_INTERVAL);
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
            return; // care_for_music starts it unless paused
        case AudioCommand::Tag::SetVolume: {
            float v = std::clamp(std::isfinite(cmd.volume) ? cmd.volume : 0.0f, 0.0f, 1.0f);
            Mix_VolumeMusic(static_cast<int>(std::lround(v * MIX_MAX_VOLUME)));
            return;
        }
        case AudioCommand::Tag::Resume:
            paused_ = false;
            Mix_ResumeMusic(); // nothing playing yet: care_for_music starts the queue
            return;
        case AudioCommand::Tag::Pause:
            paused_ = true;
            Mix_PauseMusic();
            return;
        case AudioCommand::Tag::Click:
            play_click();
            return;
        }
    }

    static bool has_music() {
        std::lock_guard lock(g_handover.mutex);
        return g_handover.playing || g_handover.next || !g_handover.finished.empty();
    }

    // Frees what the hook retired, starts the queue when nothing plays (the first track, or after a
    // hand-over that found nothing ready) and keeps the track after the current one loaded.
    void care_for_music() {
        std::vector<Mix_Music*> finished;
        bool playing = false, next_ready = false;
        {
            std::lock_guard lock(g_handover.mutex);
            finished.swap(g_handover.finished);
            playing = g_handover.playing != nullptr;
            next_ready = g_handover.next != nullptr;
        }
        for (Mix_Music* m : finished) Mix_FreeMusic(m);
        if (!playing && !paused_) start_next();
        if (!next_ready) load_next();
    }

    // Opens the next track of the queue that can be decoded; each track is streamed as it plays.
    Mix_Music* open_next() {
        while (!queue_.empty()) {
            std::string path = std::move(queue_.front());
            queue_.pop_front();
            if (Mix_Music* music = Mix_LoadMUS(path.c_str())) // UTF-8, also on Windows
                return music;
        }
        return nullptr;
    }

    void load_next() {
        Mix_Music* music = open_next();
        if (!music) return;
        std::lock_guard lock(g_handover.mutex);
        g_handover.next = music;
    }

    void start_next() {
        for (;;) {
            Mix_Music* music = nullptr;
            {
                std::lock_guard lock(g_handover.mutex);
                music = std::exchange(g_handover.next, nullptr);
            }
            if (!music) music = open_next();
            if (!music) return;
            {
                std::lock_guard lock(g_handover.mutex);
                g_handover.playing = music;
            }
            if (Mix_PlayMusic(music, 1) == 0) return;
            {
                std::lock_guard lock(g_handover.mutex);
                g_handover.playing = nullptr;
            }
            Mix_FreeMusic(music);
        }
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
        std::vector<Mix_Music*> music;
        {
            std::lock_guard lock(g_handover.mutex);
            music.swap(g_handover.finished);
            for (Mix_Music* m :
                 {std::exchange(g_handover.playing, nullptr), std::exchange(g_handover.next, nullptr)})
                if (m) music.push_back(m);
        }
        for (Mix_Music* m : music) Mix_FreeMusic(m);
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
    return {appcore::paths::client_path("Velmora/Music/Special/morrowind title.mp3"),
            appcore::paths::client_path("Velmora/Music/Explore"),
            appcore::paths::client_path("Velmora/Sound/Fx/menu click.wav")};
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

#include "appcore/audiomanager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <SDL.h>

#include "appcore/audio_mix.hpp"
#include "appcore/log.hpp"
#include "appcore/mp3_stream.hpp"
#include "appcore/paths.hpp"
#include "platform/platform.hpp"

namespace velmora::appcore {

namespace {

constexpr std::string_view LOG_TARGET = "launcher::appcore::audiomanager";
// Commands are applied at most ten per second, in order: after one, the loop rests this long.
constexpr auto COMMAND_INTERVAL = std::chrono::milliseconds(100);
// While music is queued, the loop looks after it this often: it closes the tracks that ended and
// opens the ones after the playing track ahead of time; otherwise it sleeps until a command comes.
constexpr auto MUSIC_CARE_INTERVAL = std::chrono::milliseconds(1000);
constexpr auto IDLE_WAIT = std::chrono::hours(1);
// Opened tracks kept queued in the mix, the playing one included: the next track is ready well
// before the playing one ends, even when the loop looks only once a second.
constexpr std::size_t TRACKS_AHEAD = 3;
constexpr int OUTPUT_RATE = 44100;
// The output buffer: 2048 frames, 46 ms. A click is mixed into the next buffer rendered, so it waits
// at most about that long; each buffer is one wake-up of the output's thread, which is most of
// what the launcher costs while idle with music. Tracks join without a pause at any size.
constexpr Uint16 OUTPUT_FRAMES = 2048;

// SDL serves only the audio thread: once audio is closed, SDL itself goes (its hints and
// per-thread error buffers with it).
void close_sdl() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

// The output's thread asks for each buffer here; SDL holds the device's lock meanwhile, which is
// the lock every other use of the mix takes.
void render_callback(void* mix, Uint8* stream, int len) {
    static_cast<AudioMix*>(mix)->render(reinterpret_cast<std::int16_t*>(stream),
                                        static_cast<std::size_t>(len) / (2 * sizeof(std::int16_t)));
}

// 16-bit stereo at OUTPUT_RATE; SDL converts to whatever the device itself plays.
SDL_AudioDeviceID open_output(AudioMix* mix) {
    SDL_AudioSpec want{};
    want.freq = OUTPUT_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = OUTPUT_FRAMES;
    want.callback = render_callback;
    want.userdata = mix;
    SDL_AudioSpec have{};
    if (SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0)) return dev;
    appcore::log::warn(LOG_TARGET, "Default audio output failed: {}", SDL_GetError());
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (!name) continue;
        if (SDL_AudioDeviceID dev = SDL_OpenAudioDevice(name, 0, &want, &have, 0)) return dev;
    }
    return 0;
}

// The click file in the output's format, or null when it is missing or not a WAV SDL reads.
std::shared_ptr<const StereoSamples> load_click(const std::string& path) {
    SDL_AudioSpec wav_format{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &wav_format, &data, &length)) return nullptr; // UTF-8, also on Windows
    SDL_AudioCVT cvt{};
    std::shared_ptr<StereoSamples> out;
    if (SDL_BuildAudioCVT(&cvt, wav_format.format, wav_format.channels, wav_format.freq, AUDIO_S16SYS, 2,
                          OUTPUT_RATE) >= 0) {
        std::vector<Uint8> work(static_cast<std::size_t>(length) * std::max(cvt.len_mult, 1));
        std::copy(data, data + length, work.begin());
        cvt.buf = work.data();
        cvt.len = static_cast<int>(length);
        if (SDL_ConvertAudio(&cvt) == 0) {
            const auto bytes = static_cast<std::size_t>(cvt.len_cvt) & ~std::size_t{3}; // whole frames
            out = std::make_shared<StereoSamples>(bytes / sizeof(std::int16_t));
            std::memcpy(out->data(), work.data(), bytes);
        }
    }
    SDL_FreeWAV(data);
    return out;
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
        device_ = open_output(&mix_);
        if (!device_) {
            appcore::log::warn(LOG_TARGET, "No audio output device could be opened; running without sound");
            close_sdl();
            return;
        }
        std::mt19937_64 rng(std::random_device{}());
        playlist_ = build_playlist(files_.explore_dir, rng);
        SDL_PauseAudioDevice(device_, 0);

        for (;;) {
            std::optional<AudioCommand> cmd = rx_.recv_for(music_pending() ? MUSIC_CARE_INTERVAL : IDLE_WAIT);
            if (cmd)
                handle(*cmd);
            else if (rx_.is_closed())
                break;
            care_for_music();
            if (cmd) std::this_thread::sleep_for(COMMAND_INTERVAL);
        }
        SDL_CloseAudioDevice(device_); // the output's thread has stopped when this returns
        close_sdl();
    }

private:
    // Runs `f` on the mix while the output's thread is kept out of it.
    template <class F> auto with_mix(F&& f) {
        SDL_LockAudioDevice(device_);
        struct Unlock {
            SDL_AudioDeviceID d;
            ~Unlock() { SDL_UnlockAudioDevice(d); }
        } unlock{device_};
        return f(mix_);
    }

    void handle(const AudioCommand& cmd) {
        switch (cmd.tag) {
        case AudioCommand::Tag::StartMusic:
            if (started_) return;
            started_ = true;
            queue_.push_back(files_.title_track);
            queue_.insert(queue_.end(), playlist_.begin(), playlist_.end());
            return; // care_for_music opens the first tracks
        case AudioCommand::Tag::SetVolume:
            with_mix([&](AudioMix& m) { m.set_volume(cmd.volume); });
            return;
        case AudioCommand::Tag::Resume:
        case AudioCommand::Tag::Pause:
            with_mix([&](AudioMix& m) { m.set_paused(cmd.tag == AudioCommand::Tag::Pause); });
            return;
        case AudioCommand::Tag::Click:
            if (!click_) click_ = load_click(files_.click);
            if (click_) with_mix([&](AudioMix& m) { m.click(click_); });
            return;
        }
    }

    bool music_pending() {
        return !queue_.empty() || with_mix([](AudioMix& m) { return m.tracks_queued() > 0; });
    }

    // Closes the tracks that ended and keeps the mix TRACKS_AHEAD tracks deep. Files are opened
    // and closed here, outside the device's lock.
    void care_for_music() {
        std::size_t queued = 0;
        std::vector<Mp3Stream> ended = with_mix([&](AudioMix& m) {
            queued = m.tracks_queued();
            return m.take_ended();
        });
        ended.clear();
        for (; queued < TRACKS_AHEAD && !queue_.empty(); ++queued) {
            std::optional<Mp3Stream> track = open_next();
            if (!track) break;
            with_mix([&](AudioMix& m) { m.append(std::move(*track)); });
        }
    }

    // The next track of the queue that opens; one that cannot be opened or decoded is skipped.
    std::optional<Mp3Stream> open_next() {
        while (!queue_.empty()) {
            std::string path = std::move(queue_.front());
            queue_.pop_front();
            auto track = Mp3Stream::open(path, OUTPUT_RATE);
            if (track) return std::move(*track);
            appcore::log::debug(LOG_TARGET, "Skipping a track: {}", track.error().detail);
        }
        return std::nullopt;
    }

    Receiver<AudioCommand> rx_;
    AudioFiles files_;
    AudioMix mix_;
    SDL_AudioDeviceID device_ = 0;
    std::vector<std::string> playlist_;
    std::deque<std::string> queue_;
    std::shared_ptr<const StereoSamples> click_;
    bool started_ = false;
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

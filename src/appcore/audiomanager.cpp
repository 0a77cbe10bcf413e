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
// While music plays, the loop looks after it this often: it closes the tracks that ended and
// opens the ones after the playing track ahead of time; otherwise it sleeps until a command comes.
constexpr auto MUSIC_CARE_INTERVAL = std::chrono::milliseconds(3000);
constexpr auto IDLE_WAIT = std::chrono::hours(1);
// Opened tracks kept queued in the mix, the playing one included: the next track is ready well
// before the playing one ends, even when the loop looks only every few seconds.
constexpr std::size_t TRACKS_AHEAD = 3;
// The music's buffer: the largest power of two of frames within a third of a second (8192 at
// 32-48 kHz). Each buffer is one wake-up of the output's thread, which is most of what the
// launcher costs while idle with music; a volume change or a pause is heard at most this late.
// Tracks join without a pause at any size.
constexpr int MUSIC_BUFFER_DIVISOR = 3;
// Clicks have their own output with a short buffer (512 frames, 12 ms), so one is heard within a
// buffer or two of the command. It opens at a click and closes this long after the last one,
// so the idle page wakes only for the music.
constexpr int CLICK_RATE = 44100;
constexpr Uint16 CLICK_FRAMES = 512;
constexpr auto CLICK_OUTPUT_LINGER = std::chrono::seconds(5);

using Clock = std::chrono::steady_clock;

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

Uint16 music_buffer_frames(int rate) {
    Uint16 frames = 256;
    while (frames < 16384 && frames * 2 <= rate / MUSIC_BUFFER_DIVISOR)
        frames = static_cast<Uint16>(frames * 2);
    return frames;
}

// One output device with the mix it plays, open only while it has something to play. 16-bit
// stereo at the rate asked for; SDL converts to whatever the device itself plays.
class Output {
public:
    explicit Output(std::string device) : device_name_(std::move(device)) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { close(); }

    // Opens the output (the named device, else the default one or the first that opens) and
    // starts it once `before_start` has run on the mix.
    template <class F> bool open(int rate, Uint16 frames, F&& before_start) {
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = frames;
        want.callback = render_callback;
        want.userdata = &mix_;
        SDL_AudioSpec have{};
        const char* name = device_name_.empty() ? nullptr : device_name_.c_str();
        device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (!device_ && !name) {
            appcore::log::debug(LOG_TARGET, "Default audio output failed: {}", SDL_GetError());
            const int count = SDL_GetNumAudioDevices(0);
            for (int i = 0; i < count && !device_; ++i)
                if (const char* other = SDL_GetAudioDeviceName(i, 0))
                    device_ = SDL_OpenAudioDevice(other, 0, &want, &have, 0);
        }
        if (!device_) return false;
        rate_ = rate;
        before_start(mix_); // until the start, SDL's thread plays silence (at most a buffer of it)
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }
    // The output's thread has stopped when this returns; what it had not yet played is dropped.
    void close() {
        if (device_) SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    bool is_open() const { return device_ != 0; }
    int rate() const { return rate_; }

    // Runs `f` on the mix while the output's thread is kept out of it.
    template <class F> auto with_mix(F&& f) {
        if (device_) SDL_LockAudioDevice(device_);
        struct Unlock {
            SDL_AudioDeviceID d;
            ~Unlock() {
                if (d) SDL_UnlockAudioDevice(d);
            }
        } unlock{device_};
        return f(mix_);
    }

private:
    std::string device_name_;
    AudioMix mix_;
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0;
};

// The click file at `rate`, or null when it is missing or not a WAV SDL reads.
std::shared_ptr<const StereoSamples> load_click(const std::string& path, int rate) {
    SDL_AudioSpec wav_format{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &wav_format, &data, &length)) return nullptr; // UTF-8, also on Windows
    SDL_AudioCVT cvt{};
    std::shared_ptr<StereoSamples> out;
    if (SDL_BuildAudioCVT(&cvt, wav_format.format, wav_format.channels, wav_format.freq, AUDIO_S16SYS, 2,
                          rate) >= 0) {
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

// The output's rate for the music: the highest of the tracks' own rates, so that no track loses
// its highs to downsampling, and the usual tracks that share one rate play without resampling.
// Each file is opened once for it, when the music starts.
int highest_rate(const std::deque<std::string>& tracks) {
    long rate = 0;
    for (const std::string& path : tracks)
        if (auto track = Mp3Stream::open(path, 0)) rate = std::max(rate, track->rate());
    return static_cast<int>(rate);
}

class AudioThread {
public:
    AudioThread(Receiver<AudioCommand> rx, AudioFiles files, const AudioOutputs& outputs)
        : rx_(std::move(rx)), files_(std::move(files)), music_(outputs.music), clicks_(outputs.clicks) {}

    void run() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            appcore::log::warn(LOG_TARGET, "No audio: {}", SDL_GetError());
            close_sdl();
            return;
        }
        std::mt19937_64 rng(std::random_device{}());
        playlist_ = build_playlist(files_.explore_dir, rng);

        for (;;) {
            std::optional<AudioCommand> cmd = rx_.recv_for(wait_time());
            if (cmd)
                handle(*cmd);
            else if (rx_.is_closed())
                break;
            care_for_music();
            care_for_clicks();
            if (cmd) std::this_thread::sleep_for(COMMAND_INTERVAL);
        }
        music_.close();
        clicks_.close();
        close_sdl();
    }

private:
    void handle(const AudioCommand& cmd) {
        switch (cmd.tag) {
        case AudioCommand::Tag::StartMusic:
            if (started_) return;
            started_ = true;
            queue_.push_back(files_.title_track);
            queue_.insert(queue_.end(), playlist_.begin(), playlist_.end());
            music_rate_ = highest_rate(queue_);
            music_failed_ = false;
            return; // care_for_music opens the first tracks and the output
        case AudioCommand::Tag::SetVolume:
            music_.with_mix([&](AudioMix& m) { m.set_volume(cmd.volume); });
            return;
        case AudioCommand::Tag::Resume:
            if (paused_) music_.with_mix([](AudioMix& m) { m.fade_in(); });
            paused_ = false;
            music_failed_ = false; // the player asks again: the output is tried again
            return;
        case AudioCommand::Tag::Pause:
            paused_ = true; // care_for_music closes the output
            return;
        case AudioCommand::Tag::Click:
            click();
            return;
        }
    }

    bool music_playing() {
        if (paused_ || music_failed_) return false;
        return !queue_.empty() || music_.with_mix([](AudioMix& m) { return m.tracks_queued() > 0; });
    }

    std::chrono::milliseconds wait_time() {
        using std::chrono::milliseconds;
        milliseconds wait = music_playing() ? milliseconds(MUSIC_CARE_INTERVAL) : milliseconds(IDLE_WAIT);
        if (clicks_.is_open()) {
            const auto left =
                std::chrono::ceil<milliseconds>(last_click_ + CLICK_OUTPUT_LINGER - Clock::now());
            wait = std::min(wait, std::max(left, milliseconds(COMMAND_INTERVAL)));
        }
        return wait;
    }

    // Closes the tracks that ended, keeps the mix TRACKS_AHEAD tracks deep, and keeps the output
    // open exactly while music plays. Files are opened and closed here, outside the device's lock.
    void care_for_music() {
        std::size_t queued = 0;
        std::vector<Mp3Stream> ended = music_.with_mix([&](AudioMix& m) {
            queued = m.tracks_queued();
            return m.take_ended();
        });
        ended.clear();
        for (; queued < TRACKS_AHEAD && !queue_.empty(); ++queued) {
            std::optional<Mp3Stream> track = open_next();
            if (!track) break;
            // A file that had no readable rate when the music started plays at its own.
            if (music_rate_ == 0) music_rate_ = static_cast<int>(track->rate());
            music_.with_mix([&](AudioMix& m) { m.append(std::move(*track)); });
        }
        const bool play = music_playing();
        if (play && !music_.is_open() &&
            !music_.open(music_rate_, music_buffer_frames(music_rate_), [](AudioMix&) {})) {
            appcore::log::warn(LOG_TARGET, "No audio output for the music: {}", SDL_GetError());
            music_failed_ = true;
        }
        if (!play && music_.is_open()) music_.close();
    }

    void click() {
        if (!click_) click_ = load_click(files_.click, CLICK_RATE);
        if (!click_) return;
        auto play = [&](AudioMix& m) { m.click(click_); };
        if (clicks_.is_open() ? (clicks_.with_mix(play), true)
                              : clicks_.open(CLICK_RATE, CLICK_FRAMES, play)) {
            last_click_ = Clock::now();
            return;
        }
        // A device that takes only one stream at a time: the click joins the music, a buffer late.
        if (!click_output_warned_)
            appcore::log::warn(LOG_TARGET, "No audio output of its own for clicks: {}", SDL_GetError());
        click_output_warned_ = true;
        if (!music_.is_open()) return;
        if (!music_click_ || music_click_rate_ != music_.rate()) {
            music_click_ = load_click(files_.click, music_.rate());
            music_click_rate_ = music_.rate();
        }
        if (music_click_) music_.with_mix([&](AudioMix& m) { m.click(music_click_); });
    }

    void care_for_clicks() {
        if (!clicks_.is_open() || Clock::now() - last_click_ < CLICK_OUTPUT_LINGER) return;
        if (!clicks_.with_mix([](AudioMix& m) { return m.clicks_sounding(); })) clicks_.close();
    }

    // The next track of the queue that opens; one that cannot be opened or decoded is skipped.
    std::optional<Mp3Stream> open_next() {
        while (!queue_.empty()) {
            std::string path = std::move(queue_.front());
            queue_.pop_front();
            auto track = Mp3Stream::open(path, music_rate_);
            if (track) return std::move(*track);
            appcore::log::debug(LOG_TARGET, "Skipping a track: {}", track.error().detail);
        }
        return std::nullopt;
    }

    Receiver<AudioCommand> rx_;
    AudioFiles files_;
    Output music_;
    Output clicks_;
    std::vector<std::string> playlist_;
    std::deque<std::string> queue_;
    std::shared_ptr<const StereoSamples> click_;       // at CLICK_RATE
    std::shared_ptr<const StereoSamples> music_click_; // at music_click_rate_, for the fallback
    int music_click_rate_ = 0;
    int music_rate_ = 0; // 0 until the music starts
    Clock::time_point last_click_;
    bool started_ = false;
    bool paused_ = false;
    bool music_failed_ = false;
    bool click_output_warned_ = false;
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

std::thread start_audio_thread(Receiver<AudioCommand> commands, AudioFiles files, AudioOutputs outputs) {
    return std::thread(
        [rx = std::move(commands), files = std::move(files), outputs = std::move(outputs)]() mutable {
            AudioThread(std::move(rx), std::move(files), outputs).run();
        });
}

} // namespace velmora::appcore

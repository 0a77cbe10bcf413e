#include "appcore/audiomanager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora::appcore;
using velmora::appcore::make_channel;
using velmora::test::TempDir;
using velmora::test::write_text;

namespace {

// 16-bit stereo at 44.1 kHz: the format the audio thread asks for (the disk driver grants it).
constexpr std::size_t BYTES_PER_SECOND = 44100 * 2 * 2;

// A WAV of `frames` frames at `rate`: a 441 Hz square wave, or a cosine that starts at its peak
// (`frames` a whole number of periods, so tracks of it join into one unbroken cosine).
enum class Wave { Square, Cosine };
void write_tone_wav(const std::filesystem::path& p, std::uint32_t rate, std::uint16_t channels,
                    std::uint32_t frames, Wave wave = Wave::Square) {
    std::vector<std::int16_t> samples(frames * channels);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double phase = 2 * 3.14159265358979 * 441.0 * i / rate;
        const double v = wave == Wave::Cosine ? std::cos(phase) : (std::sin(phase) >= 0 ? 1 : -1);
        for (std::uint16_t c = 0; c < channels; ++c)
            samples[i * channels + c] = static_cast<std::int16_t>(12000 * v);
    }
    std::ofstream out(p, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t data = frames * channels * 2;
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    out.write("data", 4);
    u32(data);
    out.write(reinterpret_cast<const char*>(samples.data()), data);
}
void write_tone_wav(const std::filesystem::path& p, double seconds) {
    write_tone_wav(p, 44100, 2, static_cast<std::uint32_t>(44100 * seconds));
}

bool make_mp3(const std::filesystem::path& wav, const std::filesystem::path& mp3,
              const std::string& options = "") {
    std::string cmd = "lame --quiet " + options + " '" + wav.string() + "' '" + mp3.string() + "'";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(mp3);
}

std::uintmax_t size_of(const std::filesystem::path& p) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    return ec ? 0 : size;
}

std::vector<std::int16_t> read_samples(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

int peak(const std::vector<std::int16_t>& samples) {
    int p = 0;
    for (std::int16_t s : samples) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

// The first stereo frame from `from` on whose left sample is louder than `level`, or the count.
std::size_t first_loud_frame(const std::vector<std::int16_t>& samples, std::size_t from = 0,
                             int level = 3000) {
    std::size_t f = from;
    while (f < samples.size() / 2 && std::abs(static_cast<int>(samples[f * 2])) <= level) ++f;
    return f;
}

// Runs the audio thread on SDL's disk driver, which takes a file name for a device and records
// what it plays there in real time: the music's output and the clicks' output each to their own.
class DiskAudio : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        outputs_ = {dir_.str("music.raw"), dir_.str("clicks.raw")};
        files_.title_track = dir_.str("title.mp3");
        files_.explore_dir = dir_.str("Explore");
        files_.click = dir_.str("click.wav");
        std::filesystem::create_directories(dir_.path() / "Explore");
    }
    void TearDown() override {
        stop();
        unsetenv("SDL_AUDIODRIVER");
    }

    void start() {
        auto [tx, rx] = make_channel<AudioCommand>();
        tx_ = std::move(tx);
        audio_ = start_audio_thread(std::move(rx), files_, outputs_);
    }
    void send(const AudioCommand& c) { tx_->send(c); }
    // Waits until `recording` holds about `seconds` of 44.1 kHz output, or has stopped growing for
    // a second once made (its output closed), or 10 s have passed.
    void wait_for(const std::string& recording, double seconds) {
        const auto wanted = static_cast<std::uintmax_t>(BYTES_PER_SECOND * seconds);
        std::uintmax_t last = 0;
        for (int i = 0, still = 0; i < 100 && still < 10; ++i) {
            const auto size = size_of(recording);
            if (size >= wanted) break;
            still = size > 0 && size == last ? still + 1 : 0;
            last = size;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    void stop() {
        tx_.reset();
        if (audio_.joinable()) audio_.join();
    }

    // Sends `commands`, lets about `seconds` of music be recorded, stops the thread and returns
    // the loudest sample of the music.
    int record(const std::vector<AudioCommand>& commands, double seconds) {
        start();
        for (const auto& c : commands) send(c);
        wait_for(outputs_.music, seconds);
        stop();
        samples_ = read_samples(outputs_.music);
        return peak(samples_);
    }

    // The longest run of near-silent stereo frames between the first and the last loud one.
    std::size_t longest_quiet_run() const {
        auto loud = [](std::int16_t s) { return std::abs(static_cast<int>(s)) > 1000; };
        auto first = std::find_if(samples_.begin(), samples_.end(), loud);
        auto last = std::find_if(samples_.rbegin(), samples_.rend(), loud).base();
        std::size_t run = 0, longest = 0;
        for (auto it = first; it < last; ++it) {
            run = std::abs(static_cast<int>(*it)) < 200 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest / 2;
    }

    TempDir dir_;
    AudioOutputs outputs_;
    AudioFiles files_;
    std::optional<Sender<AudioCommand>> tx_;
    std::thread audio_;
    std::vector<std::int16_t> samples_;
};

TEST(AudioPlaylist, KeepsOnlyLowerCaseMp3FilesInRandomOrder) {
    TempDir dir;
    for (const char* name : {"b.mp3", "a.mp3", "c.MP3", "d.ogg", "e.mp3.txt"})
        write_text(dir.path() / name, "x");
    std::filesystem::create_directory(dir.path() / "folder.mp3");
    auto files = list_music_files(dir.str());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(std::filesystem::path(files[0]).filename(), "a.mp3");
    EXPECT_EQ(std::filesystem::path(files[1]).filename(), "b.mp3");
    EXPECT_TRUE(list_music_files(dir.str("missing")).empty());

    for (int i = 0; i < 20; ++i) write_text(dir.path() / ("t" + std::to_string(i) + ".mp3"), "x");
    std::mt19937_64 rng1(1), rng2(2);
    auto p1 = build_playlist(dir.str(), rng1), p2 = build_playlist(dir.str(), rng2);
    EXPECT_NE(p1, p2);
    std::sort(p1.begin(), p1.end());
    EXPECT_EQ(p1, list_music_files(dir.str()));
}

// The output runs at the highest of the tracks' own rates: a second of a 32 kHz title recorded as
// 32000 frames when it plays alone (not resampled to 44.1 kHz), and the 44.1 kHz explore track after
// it raises the whole music to 44.1 kHz rather than being cut down to 32 kHz. Without a click, the
// clicks' output is never opened.
TEST_F(DiskAudio, MusicPlaysAtTheHighestOfItsTracksOwnRates) {
    struct Case {
        std::uint32_t explore_rate; // 0: no explore track
        double frames;              // recorded from the first loud frame to the last
    };
    for (const Case c : {Case{0, 32000}, Case{44100, 44100 * 1.5}}) {
        SCOPED_TRACE(c.explore_rate);
        std::filesystem::remove_all(dir_.path() / "Explore");
        std::filesystem::create_directories(dir_.path() / "Explore");
        std::filesystem::remove(outputs_.music);
        write_tone_wav(dir_.path() / "title.wav", 32000, 2, 32000);
        if (!make_mp3(dir_.path() / "title.wav", files_.title_track)) GTEST_SKIP() << "lame is not installed";
        if (c.explore_rate) {
            write_tone_wav(dir_.path() / "explore.wav", c.explore_rate, 2, c.explore_rate / 2);
            ASSERT_TRUE(make_mp3(dir_.path() / "explore.wav", dir_.path() / "Explore" / "explore.mp3"));
        }
        EXPECT_GT(
            record({AudioCommand::set_volume(1.0f), AudioCommand::start_music()}, c.frames / 44100 + 0.3),
            3000);
        std::size_t first = first_loud_frame(samples_), last = samples_.size() / 2;
        while (last > first && std::abs(static_cast<int>(samples_[last * 2 - 2])) <= 3000) --last;
        EXPECT_NEAR(static_cast<double>(last - first), c.frames, c.frames / 100);
    }
    EXPECT_FALSE(std::filesystem::exists(outputs_.clicks));
}

// Two tracks of one cosine, the second at half the rate and in mono: the recording holds the
// cosine unbroken, as long as both tracks together. An added pause shows as a run of near-zero
// samples (the cosine has none longer than one sample); the encoder's delay or padding left in, as
// extra length.
TEST_F(DiskAudio, TracksJoinWithoutAddedSilence) {
    const std::uint32_t frames = 25000; // 250 periods at 44.1 kHz
    write_tone_wav(dir_.path() / "a.wav", 44100, 2, frames, Wave::Cosine);
    write_tone_wav(dir_.path() / "b.wav", 22050, 1, frames / 2, Wave::Cosine);
    if (!make_mp3(dir_.path() / "a.wav", files_.title_track) ||
        // 64 kbit/s: at lame's default for this rate a frame is too small for the tag that records
        // the encoder's delay and padding, and without it no decoder can cut them.
        !make_mp3(dir_.path() / "b.wav", dir_.path() / "Explore" / "b.mp3", "-b 64"))
        GTEST_SKIP() << "no lame";
    EXPECT_GT(record({AudioCommand::set_volume(1.0f), AudioCommand::start_music()}, 3.5), 3000);

    auto loud = [&](std::size_t frame) { return std::abs(static_cast<int>(samples_[frame * 2])) > 3000; };
    std::size_t first = 0, last = samples_.size() / 2;
    while (first < last && !loud(first)) ++first;
    while (last > first && !loud(last - 1)) --last;
    const std::size_t boundary = first + frames;
    std::string around;
    for (std::size_t f = boundary - 6; f < boundary + 6 && f < samples_.size() / 2; ++f)
        around += std::to_string(samples_[f * 2]) + (f + 1 == boundary ? " | " : " ");
    EXPECT_NEAR(static_cast<double>(last - first), 2.0 * frames, 8) << "frames; around the join: " << around;
    EXPECT_LE(longest_quiet_run(), 2u) << "frames of silence; around the join: " << around;
}

// Nothing to play opens no output at all: the launcher then costs nothing while idle.
TEST_F(DiskAudio, OpensNoOutputWithoutStartMusicOrForUpperCaseTracks) {
    write_tone_wav(dir_.path() / "tone.wav", 1.0);
    if (!make_mp3(dir_.path() / "tone.wav", dir_.path() / "Explore" / "track.MP3")) GTEST_SKIP() << "no lame";
    start();
    send(AudioCommand::set_volume(1.0f));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The title is missing and the only explore track has an upper-case extension.
    send(AudioCommand::start_music());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop();
    EXPECT_FALSE(std::filesystem::exists(outputs_.music));
    EXPECT_FALSE(std::filesystem::exists(outputs_.clicks));
}

// A click sounds within 50 ms of the command (2205 frames), whether its output opens for it or is
// open already; paused music does not hold it. (An output just opened may first play one buffer
// of silence: SDL's thread runs before the start and plays silence until then.)
TEST_F(DiskAudio, ClickSoundsWithinFiftyMillisecondsWhileMusicIsPaused) {
    write_tone_wav(files_.click, 0.2);
    start();
    send(AudioCommand::start_music());
    send(AudioCommand::pause());
    send(AudioCommand::click());
    wait_for(outputs_.clicks, 0.5); // the first click is over
    const std::size_t sent_at = size_of(outputs_.clicks) / 4;
    send(AudioCommand::click());
    wait_for(outputs_.clicks, sent_at / 44100.0 + 0.3);
    stop();
    const auto clicks = read_samples(outputs_.clicks);
    EXPECT_GT(peak(clicks), 3000);
    EXPECT_LE(first_loud_frame(clicks), 2205u);
    const std::size_t second = first_loud_frame(clicks, sent_at);
    ASSERT_LT(second, clicks.size() / 2) << "the second click is missing";
    EXPECT_LE(second - sent_at, 2205u);
}

// Pausing closes the music's output (its recording stops growing); resuming opens it again and
// the track goes on, rising from silence rather than starting with a step.
TEST_F(DiskAudio, PauseClosesTheMusicOutputAndResumeGoesOnSoftly) {
    write_tone_wav(dir_.path() / "title.wav", 4.0);
    if (!make_mp3(dir_.path() / "title.wav", files_.title_track)) GTEST_SKIP() << "no lame";
    start();
    send(AudioCommand::set_volume(1.0f));
    send(AudioCommand::start_music());
    wait_for(outputs_.music, 0.5);
    send(AudioCommand::pause());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const auto closed_at = size_of(outputs_.music);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(size_of(outputs_.music), closed_at);
    std::filesystem::remove(outputs_.music); // the reopened output records anew
    send(AudioCommand::resume());
    wait_for(outputs_.music, 0.6);
    stop();
    samples_ = read_samples(outputs_.music);
    EXPECT_GT(peak(samples_), 3000);
    ASSERT_FALSE(samples_.empty());
    EXPECT_LT(std::abs(static_cast<int>(samples_[0])), 1000);
    EXPECT_LE(longest_quiet_run(), 2u);
}

TEST(Audio, WithoutAnOutputTheThreadEndsAndSendsAreDropped) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto [tx, rx] = make_channel<AudioCommand>();
    std::thread audio = start_audio_thread(std::move(rx), AudioFiles{});
    audio.join();
    EXPECT_FALSE(tx.send(AudioCommand::click()));
    unsetenv("SDL_AUDIODRIVER");
}

} // namespace

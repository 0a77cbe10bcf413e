#include "appcore/audiomanager.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Runs the audio thread on SDL's disk driver, which records the mixed output in real time.
class DiskAudio : public ::testing::Test {
protected:
    void SetUp() override {
        out_ = dir_.path() / "out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
        files_.title_track = dir_.str("title.mp3");
        files_.explore_dir = dir_.str("Explore");
        files_.click = dir_.str("click.wav");
        std::filesystem::create_directories(dir_.path() / "Explore");
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }

    // Sends `commands`, lets about `seconds` of output be recorded, stops the thread and returns
    // the loudest sample seen.
    int record(const std::vector<AudioCommand>& commands, double seconds) {
        auto [tx, rx] = make_channel<AudioCommand>();
        std::thread audio = start_audio_thread(std::move(rx), files_);
        for (const auto& c : commands) tx.send(c);
        const auto wanted = static_cast<std::uintmax_t>(BYTES_PER_SECOND * seconds);
        for (int i = 0; i < 100; ++i) {
            std::error_code ec;
            // A file not yet made reads as size -1.
            if (const auto size = std::filesystem::file_size(out_, ec); !ec && size >= wanted) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        { auto drop = std::move(tx); }
        audio.join();
        std::ifstream in(out_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        samples_.assign(bytes.size() / 2, 0);
        std::memcpy(samples_.data(), bytes.data(), samples_.size() * 2);
        int peak = 0;
        for (std::int16_t s : samples_) peak = std::max(peak, std::abs(static_cast<int>(s)));
        return peak;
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
    std::filesystem::path out_;
    AudioFiles files_;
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

TEST_F(DiskAudio, StartMusicPlaysTheTitleTrack) {
    write_tone_wav(dir_.path() / "title.wav", 2.0);
    if (!make_mp3(dir_.path() / "title.wav", files_.title_track)) GTEST_SKIP() << "lame is not installed";
    EXPECT_GT(record({AudioCommand::set_volume(1.0f), AudioCommand::start_music()}, 1.0), 3000);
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

TEST_F(DiskAudio, SilentWithoutStartMusicAndForUpperCaseTracks) {
    write_tone_wav(dir_.path() / "tone.wav", 1.0);
    if (!make_mp3(dir_.path() / "tone.wav", dir_.path() / "Explore" / "track.MP3")) GTEST_SKIP() << "no lame";
    EXPECT_EQ(record({AudioCommand::set_volume(1.0f)}, 0.5), 0);
    // The title is missing and the only explore track has an upper-case extension.
    EXPECT_EQ(record({AudioCommand::start_music()}, 0.6), 0);
}

TEST_F(DiskAudio, ClickIsHeardWhileMusicIsPaused) {
    write_tone_wav(files_.click, 0.3);
    EXPECT_GT(record({AudioCommand::start_music(), AudioCommand::pause(), AudioCommand::click()}, 0.8), 3000);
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

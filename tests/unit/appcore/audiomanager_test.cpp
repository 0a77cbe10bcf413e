#include "appcore/audiomanager.hpp"

#include <algorithm>
#include <chrono>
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

// A short tone; a WAV written here, an MP3 made from it with lame.
void write_tone_wav(const std::filesystem::path& p, double seconds) {
    const int rate = 44100;
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    std::vector<std::int16_t> samples(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto v = static_cast<std::int16_t>(12000 * ((i / 50) % 2 ? 1 : -1)); // 441 Hz square wave
        samples[i * 2] = samples[i * 2 + 1] = v;
    }
    std::ofstream out(p, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t data = frames * 4;
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(data);
    out.write(reinterpret_cast<const char*>(samples.data()), data);
}

bool make_mp3(const std::filesystem::path& wav, const std::filesystem::path& mp3) {
    std::string cmd = "lame --quiet '" + wav.string() + "' '" + mp3.string() + "'";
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

// Each track starts in the mixer's very next buffer after the one the previous track ended in:
// the tone runs on across the four changes of track with less than one output buffer (2048
// frames) of silence (a square wave crosses zero in a single sample, so any quiet stretch is a
// pause between tracks).
TEST_F(DiskAudio, TracksFollowEachOtherWithinOneBuffer) {
    write_tone_wav(dir_.path() / "tone.wav", 1.1);
    bool made = make_mp3(dir_.path() / "tone.wav", files_.title_track);
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"})
        made = made && make_mp3(dir_.path() / "tone.wav", dir_.path() / "Explore" / name);
    if (!made) GTEST_SKIP() << "no lame";
    EXPECT_GT(record({AudioCommand::set_volume(1.0f), AudioCommand::start_music()}, 5.9), 3000);
    EXPECT_LT(longest_quiet_run(), 2048u) << "frames of silence";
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

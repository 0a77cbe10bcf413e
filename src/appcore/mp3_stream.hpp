#pragma once
// One MP3 track, decoded as it plays, always into the output's format: interleaved 16-bit stereo at
// the output's rate, whatever the file's own rate and channel count. libmpg123 decodes at the
// file's own rate and up-mixes mono; SDL's resampler converts a different rate. The encoder's delay
// and padding are cut (gapless decoding; libmpg123 can cut them only when it does not resample
// itself), so tracks played one after another join sample to sample.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utils/result.hpp"

struct mpg123_handle_struct;
struct _SDL_AudioStream;

namespace velmora::appcore {

class Mp3Stream {
public:
    // Opens `path` (UTF-8) and decodes far enough to know the format, so a file that is not MP3
    // fails here rather than while it plays.
    static Result<Mp3Stream> open(const std::string& path, long rate);

    // Writes up to `frames` stereo frames (2 samples each) into `out`. Fewer only when the track
    // ends, or a damaged stretch ends it early; after that, 0.
    std::size_t read(std::int16_t* out, std::size_t frames);
    bool ended() const { return ended_; }

private:
    struct Close {
        void operator()(mpg123_handle_struct* h) const;
        void operator()(_SDL_AudioStream* s) const;
    };
    explicit Mp3Stream(mpg123_handle_struct* h) : decoder_(h) {}
    // Decodes into `out` at the file's own rate; fewer bytes than asked once the file ends.
    std::size_t decode(unsigned char* out, std::size_t bytes);
    std::size_t read_resampled(unsigned char* out, std::size_t bytes);

    std::unique_ptr<mpg123_handle_struct, Close> decoder_;
    std::unique_ptr<_SDL_AudioStream, Close> resampler_; // only for a rate other than the output's
    std::vector<unsigned char> decoded_;                 // the resampler's input
    long file_rate_ = 0, rate_ = 0;
    std::uint64_t frames_in_ = 0, frames_out_ = 0; // through the resampler
    bool decoder_ended_ = false;
    bool ended_ = false;
};

} // namespace velmora::appcore

#pragma once
// One MP3 track, decoded as it plays into interleaved 16-bit stereo, at the file's own rate or at a
// rate asked for (libmpg123 up-mixes mono and resamples a different rate with its own resampler, a
// fraction of the cost of SDL's). The encoder's delay and padding are cut (gapless decoding), so
// tracks played one after another join sample to sample.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "utils/result.hpp"

struct mpg123_handle_struct;

namespace velmora::appcore {

class Mp3Stream {
public:
    // Opens `path` (UTF-8) and decodes far enough to know the format, so a file that is not MP3
    // fails here rather than while it plays. `rate` 0 keeps the file's own rate (no resampling).
    static Result<Mp3Stream> open(const std::string& path, long rate);

    // The rate the samples come out at, in Hz.
    long rate() const { return rate_; }

    // Writes up to `frames` stereo frames (2 samples each) into `out`. Fewer only when the track
    // ends, or a damaged stretch ends it early; after that, 0.
    std::size_t read(std::int16_t* out, std::size_t frames);
    bool ended() const { return ended_; }

    // The file, read in large pieces: libmpg123 asks for a few hundred bytes at a time, and one
    // system call for each would wake the kernel many times per output buffer.
    struct Source;

private:
    struct Close {
        void operator()(mpg123_handle_struct* h) const;
    };
    struct DropSource {
        void operator()(Source* s) const;
    };
    Mp3Stream(mpg123_handle_struct* h, std::unique_ptr<Source, DropSource> source);
    // Declared first, so the decoder that reads from it goes before it.
    std::unique_ptr<Source, DropSource> source_;
    std::unique_ptr<mpg123_handle_struct, Close> handle_;
    long rate_ = 0;
    bool ended_ = false;
};

} // namespace velmora::appcore

#include "appcore/mp3_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include <SDL.h>
#include <fmt/format.h>
#include <mpg123.h>

namespace velmora::appcore {

namespace {

constexpr std::size_t BYTES_PER_FRAME = 2 * sizeof(std::int16_t);
// What the resampler is fed at a time: a few MPEG frames.
constexpr std::size_t DECODE_CHUNK = 4 * 1152 * BYTES_PER_FRAME;

// Older libmpg123 versions need this once per process; newer ones ignore it.
void init_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

std::string describe(mpg123_handle* h, int code) {
    return h && code == MPG123_ERR ? mpg123_strerror(h) : mpg123_plain_strerror(code);
}

// 16-bit stereo at any of the MPEG rates: no resampling inside libmpg123, which would keep the
// encoder's delay and padding in.
int allow_native_rates_in_stereo(mpg123_handle* h) {
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    int code = mpg123_format_none(h);
    for (std::size_t i = 0; code == MPG123_OK && i < count; ++i)
        code = mpg123_format(h, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return code;
}

} // namespace

void Mp3Stream::Close::operator()(mpg123_handle_struct* h) const {
    mpg123_delete(h);
}
void Mp3Stream::Close::operator()(_SDL_AudioStream* s) const {
    SDL_FreeAudioStream(s);
}

Result<Mp3Stream> Mp3Stream::open(const std::string& path, long rate) {
    init_library_once();
    int code = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &code);
    if (!h) return fail(fmt::format("Cannot start the MP3 decoder: {}", mpg123_plain_strerror(code)));
    Mp3Stream stream(h);
    code = mpg123_param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    if (code == MPG123_OK) code = mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    if (code == MPG123_OK) code = allow_native_rates_in_stereo(h);
    if (code != MPG123_OK) return fail(fmt::format("Cannot set up the MP3 decoder: {}", describe(h, code)));
    if ((code = mpg123_open(h, path.c_str())) != MPG123_OK)
        return fail(ErrorKind::NotFound, fmt::format("Cannot open {}: {}", path, describe(h, code)));
    long file_rate = 0;
    int channels = 0, encoding = 0;
    if ((code = mpg123_getformat(h, &file_rate, &channels, &encoding)) != MPG123_OK)
        return fail(ErrorKind::Invalid, fmt::format("{} is not an MP3 file: {}", path, describe(h, code)));
    if (channels != MPG123_STEREO || encoding != MPG123_ENC_SIGNED_16)
        return fail(ErrorKind::Invalid, fmt::format("{} cannot be decoded to 16-bit stereo", path));
    if (file_rate != rate) {
        stream.resampler_.reset(SDL_NewAudioStream(AUDIO_S16SYS, 2, static_cast<int>(file_rate), AUDIO_S16SYS,
                                                   2, static_cast<int>(rate)));
        if (!stream.resampler_)
            return fail(fmt::format("Cannot convert {} from {} Hz: {}", path, file_rate, SDL_GetError()));
        stream.decoded_.resize(DECODE_CHUNK);
        stream.file_rate_ = file_rate;
        stream.rate_ = rate;
    }
    return stream;
}

std::size_t Mp3Stream::decode(unsigned char* out, std::size_t bytes) {
    std::size_t filled = 0;
    while (!decoder_ended_ && filled < bytes) {
        std::size_t done = 0;
        const int code = mpg123_read(decoder_.get(), out + filled, bytes - filled, &done);
        filled += done;
        // A new format is announced with no samples: the output format stays the one allowed.
        if (code == MPG123_NEW_FORMAT) continue;
        if (code != MPG123_OK || done == 0) decoder_ended_ = true; // the end, or damage
    }
    // Whole frames only: a damaged end may stop inside one.
    return filled - filled % BYTES_PER_FRAME;
}

// SDL 2.26 keeps the last stretch of a resampled stream back even when flushed: the track is
// followed by silence before the flush, and the output is cut at the track's own length.
std::size_t Mp3Stream::read_resampled(unsigned char* out, std::size_t bytes) {
    std::size_t filled = 0;
    while (filled < bytes) {
        const std::uint64_t length = frames_in_ * static_cast<std::uint64_t>(rate_) /
                                     static_cast<std::uint64_t>(file_rate_); // in output frames
        const std::uint64_t room = decoder_ended_ ? length - std::min(length, frames_out_) : UINT64_MAX;
        const std::size_t ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes - filled, room * BYTES_PER_FRAME));
        const int got = ask ? SDL_AudioStreamGet(resampler_.get(), out + filled, static_cast<int>(ask)) : 0;
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            frames_out_ += static_cast<std::uint64_t>(got) / BYTES_PER_FRAME;
            continue;
        }
        if (got < 0 || decoder_ended_) break; // the whole track is out, or the resampler failed
        std::size_t n = decode(decoded_.data(), decoded_.size());
        frames_in_ += n / BYTES_PER_FRAME;
        if (decoder_ended_) { // the silence after the track, then everything out
            std::fill(decoded_.begin() + static_cast<std::ptrdiff_t>(n), decoded_.end(), 0);
            n = decoded_.size();
        }
        if (SDL_AudioStreamPut(resampler_.get(), decoded_.data(), static_cast<int>(n)) != 0) break;
        if (decoder_ended_) SDL_AudioStreamFlush(resampler_.get());
    }
    return filled;
}

std::size_t Mp3Stream::read(std::int16_t* out, std::size_t frames) {
    if (ended_) return 0;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    const std::size_t wanted = frames * BYTES_PER_FRAME;
    const std::size_t filled = resampler_ ? read_resampled(bytes, wanted) : decode(bytes, wanted);
    if (filled < wanted) ended_ = true;
    return filled / BYTES_PER_FRAME;
}

} // namespace velmora::appcore

#include "appcore/mp3_stream.hpp"

#include <mutex>

#include <fmt/format.h>
#include <mpg123.h>

namespace velmora::appcore {

namespace {

constexpr std::size_t BYTES_PER_FRAME = 2 * sizeof(std::int16_t);

// Older libmpg123 versions need this once per process; newer ones ignore it.
void init_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

std::string describe(mpg123_handle* h, int code) {
    return h && code == MPG123_ERR ? mpg123_strerror(h) : mpg123_plain_strerror(code);
}

} // namespace

void Mp3Stream::Close::operator()(mpg123_handle_struct* h) const {
    mpg123_delete(h);
}

Result<Mp3Stream> Mp3Stream::open(const std::string& path, long rate) {
    init_library_once();
    int code = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &code);
    if (!h) return fail(fmt::format("Cannot start the MP3 decoder: {}", mpg123_plain_strerror(code)));
    Mp3Stream stream(h);
    // Only one output format is allowed, so libmpg123 converts every file to it. It still cuts the
    // delay and padding when it resamples, if the file records them (lame's tag does).
    code = mpg123_param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    if (code == MPG123_OK) code = mpg123_format_none(h);
    if (code == MPG123_OK) code = mpg123_format(h, rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (code != MPG123_OK)
        return fail(fmt::format("Cannot set up the MP3 decoder for {} Hz: {}", rate, describe(h, code)));
    if ((code = mpg123_open(h, path.c_str())) != MPG123_OK)
        return fail(ErrorKind::NotFound, fmt::format("Cannot open {}: {}", path, describe(h, code)));
    long got_rate = 0;
    int channels = 0, encoding = 0;
    if ((code = mpg123_getformat(h, &got_rate, &channels, &encoding)) != MPG123_OK)
        return fail(ErrorKind::Invalid, fmt::format("{} is not an MP3 file: {}", path, describe(h, code)));
    if (got_rate != rate || channels != MPG123_STEREO || encoding != MPG123_ENC_SIGNED_16)
        return fail(ErrorKind::Invalid, fmt::format("{} cannot be decoded to {} Hz stereo", path, rate));
    return stream;
}

std::size_t Mp3Stream::read(std::int16_t* out, std::size_t frames) {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    const std::size_t wanted = frames * BYTES_PER_FRAME;
    std::size_t filled = 0;
    while (!ended_ && filled < wanted) {
        std::size_t done = 0;
        const int code = mpg123_read(handle_.get(), bytes + filled, wanted - filled, &done);
        filled += done;
        // A new format is announced with no samples: the output format stays the one allowed.
        if (code == MPG123_NEW_FORMAT) continue;
        if (code != MPG123_OK || done == 0) ended_ = true; // the end, or damage
    }
    // Whole frames only: a damaged end may stop inside one.
    return filled / BYTES_PER_FRAME;
}

} // namespace velmora::appcore

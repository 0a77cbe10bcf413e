#include "appcore/mp3_stream.hpp"

#include <array>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <mpg123.h>

#include "platform/platform.hpp"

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

// Stereo 16-bit at each of the standard MP3 rates: the file's own one is then used as it is.
int allow_every_rate(mpg123_handle* h) {
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    int code = MPG123_OK;
    for (std::size_t i = 0; i < count && code == MPG123_OK; ++i)
        code = mpg123_format(h, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return code;
}

} // namespace

struct Mp3Stream::Source {
    // 64 KiB: a few seconds of music per system call at the usual bit rates.
    std::array<char, 64 * 1024> buffer;
    std::ifstream file;
};

namespace {

mpg123_ssize_t read_source(void* source, void* out, size_t bytes) {
    auto& file = static_cast<Mp3Stream::Source*>(source)->file;
    file.read(static_cast<char*>(out), static_cast<std::streamsize>(bytes));
    if (file.bad()) return -1;
    const auto got = file.gcount();
    file.clear(); // the end is reported by a short read; the decoder may still seek back
    return static_cast<mpg123_ssize_t>(got);
}

off_t seek_source(void* source, off_t offset, int whence) {
    auto& file = static_cast<Mp3Stream::Source*>(source)->file;
    const auto dir = whence == SEEK_SET ? std::ios::beg : whence == SEEK_CUR ? std::ios::cur : std::ios::end;
    file.clear();
    file.seekg(offset, dir);
    if (!file) return -1;
    return static_cast<off_t>(file.tellg());
}

} // namespace

void Mp3Stream::Close::operator()(mpg123_handle_struct* h) const {
    mpg123_delete(h);
}

void Mp3Stream::DropSource::operator()(Source* s) const {
    delete s;
}

Mp3Stream::Mp3Stream(mpg123_handle_struct* h, std::unique_ptr<Source, DropSource> source)
    : source_(std::move(source)), handle_(h) {}

Result<Mp3Stream> Mp3Stream::open(const std::string& path, long rate) {
    init_library_once();
    int code = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &code);
    if (!h) return fail(fmt::format("Cannot start the MP3 decoder: {}", mpg123_plain_strerror(code)));
    std::unique_ptr<Source, DropSource> source(new Source);
    // The buffer is set before the file opens, as a file stream takes it only then.
    source->file.rdbuf()->pubsetbuf(source->buffer.data(),
                                    static_cast<std::streamsize>(source->buffer.size()));
    source->file.open(platform::to_path(path), std::ios::binary);
    Source* io = source.get();
    Mp3Stream stream(h, std::move(source));
    if (!io->file) return fail(ErrorKind::NotFound, fmt::format("Cannot open {}", path));
    // Only stereo 16-bit is allowed, at one rate or at any the decoder knows, so libmpg123 converts
    // every file to it. It still cuts the delay and padding when it resamples, if the file records
    // them (lame's tag does).
    code = mpg123_param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    if (code == MPG123_OK) code = mpg123_format_none(h);
    if (code == MPG123_OK && rate != 0) code = mpg123_format(h, rate, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (code == MPG123_OK && rate == 0) code = allow_every_rate(h);
    if (code == MPG123_OK) code = mpg123_replace_reader_handle(h, read_source, seek_source, nullptr);
    if (code != MPG123_OK)
        return fail(fmt::format("Cannot set up the MP3 decoder for {} Hz: {}", rate, describe(h, code)));
    if ((code = mpg123_open_handle(h, io)) != MPG123_OK)
        return fail(ErrorKind::NotFound, fmt::format("Cannot open {}: {}", path, describe(h, code)));
    long got_rate = 0;
    int channels = 0, encoding = 0;
    if ((code = mpg123_getformat(h, &got_rate, &channels, &encoding)) != MPG123_OK)
        return fail(ErrorKind::Invalid, fmt::format("{} is not an MP3 file: {}", path, describe(h, code)));
    if ((rate != 0 && got_rate != rate) || channels != MPG123_STEREO || encoding != MPG123_ENC_SIGNED_16)
        return fail(ErrorKind::Invalid, fmt::format("{} cannot be decoded to {} Hz stereo", path, rate));
    stream.rate_ = got_rate;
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

// Decoding on POSIX: iconv knows the character sets.
#include "platform/text_encoding.hpp"

#include <cerrno>
#include <iconv.h>

#include "utils/text.hpp"

namespace velmora::platform {

std::optional<std::string> to_utf8(std::string_view bytes, const std::string& from) {
    iconv_t cd = iconv_open("UTF-8", from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char buf[8192];
    bool flushing = false;
    while (true) {
        char* o = buf;
        size_t o_left = sizeof buf;
        // Once all input is consumed, a call with no input writes any closing shift sequence the
        // character set needs.
        size_t r =
            flushing ? iconv(cd, nullptr, nullptr, &o, &o_left) : iconv(cd, &in, &in_left, &o, &o_left);
        // errno is saved at once, before other calls can overwrite it.
        int err = errno;
        out.append(buf, static_cast<size_t>(o - buf));
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means buf filled up. Its bytes are already appended, so the loop goes on
            // with an empty buffer.
            if (err == E2BIG) continue;
            // An invalid or incomplete sequence costs one U+FFFD per skipped byte, and the
            // conversion state is reset before resuming at the next byte.
            if ((err == EILSEQ || err == EINVAL) && in_left > 0) {
                out += "\xEF\xBF\xBD";
                ++in;
                --in_left;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            break;
        }
        if (flushing) break;
        if (in_left == 0) flushing = true;
    }
    iconv_close(cd);
    return out;
}

std::optional<std::string> to_batch_file_text(std::string_view utf8) {
    return utils::text::utf8_to_cp866(utf8);
}

} // namespace velmora::platform

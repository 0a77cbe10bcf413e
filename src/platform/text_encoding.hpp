#pragma once
// Text in a named character set decoded to UTF-8: iconv on POSIX; Windows has no iconv, so the
// labels a server may name map to code pages there and UTF-16 is decoded by hand.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// `bytes` in the character set `charset` (an iconv name such as "CP1251", "koi8-r", "UTF-16LE") as
// UTF-8; a byte that is not valid in the set becomes U+FFFD. Nothing when the set is unknown here.
std::optional<std::string> to_utf8(std::string_view bytes, const std::string& charset);

} // namespace velmora::platform

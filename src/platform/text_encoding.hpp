#pragma once
// Text in a named character set decoded to UTF-8: iconv on POSIX; Windows has no iconv, so the
// labels a server may name map to code pages there and UTF-16 is decoded by hand. And the bytes of
// a batch file as the command interpreter reads them.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

// `bytes` in the character set `charset` (an iconv name such as "CP1251", "koi8-r", "UTF-16LE") as
// UTF-8; a byte that is not valid in the set becomes U+FFFD. Nothing when the set is unknown here.
std::optional<std::string> to_utf8(std::string_view bytes, const std::string& charset);

// `utf8` in the code page cmd.exe reads batch files in: the OEM code page on Windows (866 on a
// Russian one); elsewhere 866, the code page Wine's cmd reads them in under the Russian locale the
// players run (Wine takes it from the Unix locale, and UTF-8 is wrong under every one). Nothing
// when `utf8` is not valid UTF-8 or holds a character the code page lacks: a best-fit stand-in
// would name another file.
std::optional<std::string> to_batch_file_text(std::string_view utf8);

} // namespace velmora::platform

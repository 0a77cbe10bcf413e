// The INI reader and writer: what parses must write back to text that parses to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = velmora::settings::parse_ini(text);
    if (!doc) return 0;
    auto again = velmora::settings::parse_ini(velmora::settings::serialize_ini(*doc));
    if (!again) std::abort();
    // Sections without keys are not written, so compare what was written.
    if (velmora::settings::serialize_ini(*again) != velmora::settings::serialize_ini(*doc)) std::abort();
    return 0;
}

#pragma once
// Reading little-endian fields of executable headers (ELF and PE alike), for both platforms'
// header checks.
#include <cstddef>
#include <string_view>

namespace velmora::platform {

// The `width`-byte little-endian field at `at`; the caller has checked that it lies in `bytes`.
inline unsigned read_le(std::string_view bytes, std::size_t at, std::size_t width) {
    unsigned value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

} // namespace velmora::platform

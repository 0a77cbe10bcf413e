// Both web catalogue decoders on the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "network/generic_api.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    (void)velmora::network::decode_mods(body);
    (void)velmora::network::decode_graphical_packs(body);
    return 0;
}

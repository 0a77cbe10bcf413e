// The master server's status record arrives over plain HTTP: any bytes must decode or be refused.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "network/master_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    if (auto api = velmora::network::decode_api(body)) {
        velmora::network::override_update_address(*api, "win32");
        (void)velmora::network::launcher_update_needed(*api);
    }
    return 0;
}

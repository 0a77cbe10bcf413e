#include "platform/trust_store.hpp"

namespace velmora::platform {

// Schannel verifies against the system's certificate store; there is no bundle file to name.
std::optional<std::string> ca_bundle_path() {
    return std::nullopt;
}

} // namespace velmora::platform

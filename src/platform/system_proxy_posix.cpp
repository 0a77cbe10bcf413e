#include "platform/system_proxy.hpp"

namespace velmora::platform {

// libcurl reads the proxy variables of the environment on its own.
std::optional<SystemProxy> system_proxy(std::string_view) {
    return std::nullopt;
}

} // namespace velmora::platform

#include "platform/system_proxy.hpp"

// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include "platform/windows_text.hpp"

namespace velmora::platform {

namespace {

std::string take(LPWSTR& text) {
    std::string out = text ? narrow(text) : std::string();
    if (text) GlobalFree(text);
    text = nullptr;
    return out;
}

} // namespace

// The fixed proxy of the user's Internet settings (what the proxy page of Windows' settings sets).
// An automatic configuration script would have to be fetched and run for every address; players
// behind one are rare, and the direct connection is then tried as before.
std::optional<SystemProxy> system_proxy(std::string_view scheme) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    const std::string list = take(config.lpszProxy);
    const std::string bypass = take(config.lpszProxyBypass);
    take(config.lpszAutoConfigUrl);
    auto address = proxy_for_scheme(list, scheme);
    if (!address) return std::nullopt;
    return SystemProxy{*address, no_proxy_from_bypass(bypass)};
}

} // namespace velmora::platform

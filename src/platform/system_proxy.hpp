#pragma once
// The proxy the system is set to use. On Windows that is the user's Internet settings, which
// libcurl does not read: behind a proxy that blocks direct connections every download would fail.
// Elsewhere libcurl reads http_proxy, https_proxy and no_proxy itself, so there is nothing to add.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

struct SystemProxy {
    std::string address;  // as libcurl takes it: "host:port" or "scheme://host:port"
    std::string no_proxy; // hosts to reach directly, in libcurl's form (comma-separated)
};

// The fixed proxy set for `scheme` ("http" or "https"); nothing when none is set, elsewhere than on
// Windows, or when the settings name only an automatic configuration (a script or discovery).
std::optional<SystemProxy> system_proxy(std::string_view scheme);

// The entry of a Windows proxy list for `scheme`: the list is either one address for every scheme
// ("b:2") or entries per scheme ("http=a:1;https=b:2", separated by ";" or spaces); an entry for
// the scheme wins over one without a name. SOCKS and other schemes' entries are not used.
std::optional<std::string> proxy_for_scheme(std::string_view list, std::string_view scheme);

// A Windows bypass list ("*.example.org;intranet;<local>") in libcurl's form. Loopback is always
// reached directly, as Windows does; "*.example.org" becomes "example.org" (libcurl matches a name
// and all names under it); "<local>" (names without a dot) and other patterns with "*" have no
// libcurl form and are left out.
std::string no_proxy_from_bypass(std::string_view bypass);

} // namespace velmora::platform

#pragma once
// Where the launcher may download archives and executables from. The status record that names these
// addresses arrives over plain HTTP, so anyone on the path could rewrite it: only HTTPS addresses
// are fetched, and when the deployment lists trusted hosts, only addresses on those hosts.
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace velmora::network {

// Allowed when the address is absolute HTTPS and its host is in `trusted_hosts` (or that list is
// empty). The error detail says why an address is refused.
Result<> check_download_url(std::string_view url, const std::vector<std::string>& trusted_hosts);

// The same against the deployment's list (appcore::endpoints::trusted_download_hosts()).
Result<> check_download_url(std::string_view url);

// "updateAddress" names only where the launcher comes from, never what it is: a bare host name or
// address with an optional ":port". A folder, user, query or anything else is refused, so the
// record cannot point at an old launcher kept elsewhere on a trusted host.
Result<> check_bare_host(std::string_view host);

} // namespace velmora::network

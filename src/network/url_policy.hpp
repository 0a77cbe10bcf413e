#pragma once
// Where the launcher may download archives and executables from. The status record that names these
// addresses arrives over plain HTTP, so anyone on the path could rewrite it: only HTTPS addresses
// are fetched, and when the deployment lists trusted hosts, only addresses on those hosts.
#include <optional>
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

// The one rule for every host the status record can steer updates to (its "updateAddress", or the
// host of its last patch that replaces it): patches, launchers, the client manifest and the
// full-client archive are all fetched from addresses built on it. It must be a bare host (see
// check_bare_host) that the download rules allow, so neither a folder of older signed releases nor
// an untrusted host can be named. `update_address` when the record names one, else the built-in
// update host; a refused host is logged and fails with ErrorKind::Network.
Result<std::string> steered_update_host(const std::optional<std::string>& update_address,
                                        const std::vector<std::string>& trusted_hosts);
// The same against the deployment's list.
Result<std::string> steered_update_host(const std::optional<std::string>& update_address);

} // namespace velmora::network

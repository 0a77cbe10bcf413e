#include <array>

#include "platform/trust_store.hpp"

namespace velmora::platform {

namespace {

// Where the distributions put the bundle their certificate tools generate, most common first.
constexpr std::array<std::string_view, 7> CA_BUNDLES = {
    "/etc/ssl/certs/ca-certificates.crt",                // Debian, Ubuntu, Arch, Gentoo, Alpine
    "/etc/pki/tls/certs/ca-bundle.crt",                  // Fedora, RHEL and their kin
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", // Fedora's generated file itself
    "/etc/ssl/ca-bundle.pem",                            // openSUSE
    "/var/lib/ca-certificates/ca-bundle.pem",            // openSUSE's generated file itself
    "/etc/ca-certificates/extracted/tls-ca-bundle.pem",  // Arch's generated file itself
    "/etc/ssl/cert.pem",                                 // Alpine, Void, the BSDs
};

} // namespace

std::optional<std::string> ca_bundle_path() {
    return first_ca_bundle(CA_BUNDLES);
}

} // namespace velmora::platform

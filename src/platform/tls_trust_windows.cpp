#include "platform/tls_trust.hpp"

namespace velmora::platform {

TlsTrust::~TlsTrust() = default;

bool TlsTrust::apply(CURL* easy, const std::optional<std::string>&, std::function<void(const std::string&)>) {
    // Schannel: the system's own certificate store. Schannel also makes a revocation check
    // mandatory, and it fails wherever no revocation server can be asked: behind antivirus that
    // inspects HTTPS (the certificates it makes name none) or a firewall that blocks them. Best effort
    // still refuses a certificate known to be revoked; chain and name are verified in full either way.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS,
                     static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
    return false;
}

} // namespace velmora::platform

#pragma once
// How a libcurl transfer verifies HTTPS peers on this system: through Schannel and the system's own
// certificate store on Windows; through one parsed OpenSSL trust store shared by every transfer
// elsewhere. Either way peers are verified; this only says against which store and how.
#include <functional>
#include <optional>
#include <string>

#include <curl/curl.h>

namespace velmora::platform {

// What one transfer's trust setup holds; it must live as long as the transfer's curl handle.
struct TlsTrust {
    TlsTrust() = default;
    TlsTrust(const TlsTrust&) = delete;
    TlsTrust& operator=(const TlsTrust&) = delete;
    ~TlsTrust();

    // Sets the trust of `easy`. `extra_ca_file` holds more authorities (PEM); `warn` logs a problem
    // with it (possibly later, on the transfer's thread). False when the caller must still hand curl
    // the extra authorities itself (as a blob beside curl's bundle).
    bool apply(CURL* easy, const std::optional<std::string>& extra_ca_file,
               std::function<void(const std::string&)> warn);

    // Kept for the transfer's life.
    void* store = nullptr;
    std::optional<std::string> extra_ca_file;
    std::function<void(const std::string&)> warn;
};

} // namespace velmora::platform

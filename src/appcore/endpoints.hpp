#pragma once
// Built-in settings of a deployment. Compile-time defaults come from CMake cache variables; each
// can be overridden at run time by its VELMORA_* environment variable (read on every call, so
// tests can change them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::appcore::endpoints {

inline constexpr std::string_view LAUNCHER_VERSION = "1.1.6";
inline constexpr std::uint16_t DEFAULT_STATUS_PORT = 24654;

std::string master_host();            // VELMORA_MASTER_HOST
std::string update_host();            // VELMORA_UPDATE_HOST
std::string site_base_url();          // VELMORA_SITE_BASE_URL
std::string chat_invite_url();        // VELMORA_CHAT_INVITE_URL
std::string channel_url();            // VELMORA_CHANNEL_URL
std::uint16_t status_port();          // VELMORA_STATUS_PORT, default 24654
std::optional<std::string> ca_file(); // VELMORA_CA_FILE: extra trusted authorities (PEM)
// A development build (tests, the demo) may run without the deployment's key and download hosts;
// a release build cannot be configured without them.
bool development_build();

// VELMORA_TRUSTED_DOWNLOAD_HOSTS or the built-in TRUSTED_DOWNLOAD_HOSTS. A variable with no host in
// it counts as not set, so the environment can change the list but never empty it. Empty (only in a
// development build without hosts) = any HTTPS host.
std::vector<std::string> trusted_download_hosts();
// VELMORA_UPDATE_PUBLIC_KEY or the built-in UPDATE_PUBLIC_KEY: the minisign public key (base64
// line) that signs patch archives and launcher executables. An empty variable counts as not set;
// nothing only in a development build without a key.
std::optional<std::string> update_public_key();

} // namespace velmora::appcore::endpoints

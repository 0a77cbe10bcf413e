#pragma once
// Built-in settings of a deployment. Compile-time defaults come from CMake cache variables; each
// can be overridden at run time by its VELMORA_* environment variable (read on every call, so
// tests can change them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::endpoints {

inline constexpr std::string_view LAUNCHER_VERSION = "1.1.6";
inline constexpr std::uint16_t DEFAULT_STATUS_PORT = 24654;

std::string master_host();            // VELMORA_MASTER_HOST
std::string update_host();            // VELMORA_UPDATE_HOST
std::string site_base_url();          // VELMORA_SITE_BASE_URL
std::string chat_invite_url();        // VELMORA_CHAT_INVITE_URL
std::string channel_url();            // VELMORA_CHANNEL_URL
std::uint16_t status_port();          // VELMORA_STATUS_PORT, default 24654
std::optional<std::string> ca_file(); // VELMORA_CA_FILE: extra trusted authorities (PEM)
// VELMORA_TRUSTED_DOWNLOAD_HOSTS or the built-in TRUSTED_DOWNLOAD_HOSTS; empty = any HTTPS host.
std::vector<std::string> trusted_download_hosts();
// VELMORA_UPDATE_PUBLIC_KEY or the built-in UPDATE_PUBLIC_KEY: the minisign public key (base64
// line) that signs patch archives and launcher executables; nothing when neither is set.
std::optional<std::string> update_public_key();

} // namespace velmora::endpoints

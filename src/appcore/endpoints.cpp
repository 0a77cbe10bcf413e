/*
 * Reads deployment settings, each from its environment variable when that is set and non-empty,
 * otherwise from a compile-time default macro. Nothing is cached, so each call reads the
 * environment again. The port, the host list and the update key are checked before the variable's
 * value is accepted.
 */
#include "appcore/endpoints.hpp"

#include <charconv>

#include "endpoints_config.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace velmora::appcore::endpoints {

namespace {
// An unset variable and an empty one both fall back to the built-in value, so exporting an empty
// string cannot blank a setting.
std::string setting(const char* env, const char* builtin) {
    auto v = platform::get_env(env);
    return v && !v->empty() ? *v : std::string(builtin);
}
} // namespace

std::string master_host() {
    return setting("VELMORA_MASTER_HOST", VELMORA_DEFAULT_MASTER_HOST);
}
std::string update_host() {
    return setting("VELMORA_UPDATE_HOST", VELMORA_DEFAULT_UPDATE_HOST);
}
std::string site_base_url() {
    return setting("VELMORA_SITE_BASE_URL", VELMORA_DEFAULT_SITE_BASE_URL);
}
std::string chat_invite_url() {
    return setting("VELMORA_CHAT_INVITE_URL", VELMORA_DEFAULT_CHAT_INVITE_URL);
}
std::string channel_url() {
    return setting("VELMORA_CHANNEL_URL", VELMORA_DEFAULT_CHANNEL_URL);
}

std::uint16_t status_port() {
    auto v = platform::get_env("VELMORA_STATUS_PORT");
    if (!v) return DEFAULT_STATUS_PORT;
    unsigned port = 0;
    auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
    // Trailing text such as "80x" leaves ptr short of the end and is refused, as are 0 and
    // anything above 65535; "-1" does not parse as unsigned.
    if (ec != std::errc() || ptr != v->data() + v->size() || port == 0 || port > 65535)
        return DEFAULT_STATUS_PORT;
    return static_cast<std::uint16_t>(port);
}

std::optional<std::string> ca_file() {
    auto v = platform::get_env("VELMORA_CA_FILE");
    if (!v || v->empty()) return std::nullopt;
    return v;
}

bool development_build() {
    return VELMORA_DEVELOPMENT_BUILD != 0;
}

namespace {
// Splits on commas, trims each piece, drops empty pieces and lowercases the rest: " A.example , ,b
// " gives "a.example" and "b".
std::vector<std::string> host_list(std::string_view list) {
    std::vector<std::string> hosts;
    for (auto& h : utils::text::split(list, ',')) {
        auto t = utils::text::trim(h);
        if (!t.empty()) hosts.push_back(utils::text::to_lower_ascii(t));
    }
    return hosts;
}
} // namespace

std::vector<std::string> trusted_download_hosts() {
    if (auto v = platform::get_env("VELMORA_TRUSTED_DOWNLOAD_HOSTS")) {
        if (auto hosts = host_list(*v); !hosts.empty()) return hosts;
    }
    return host_list(VELMORA_DEFAULT_TRUSTED_DOWNLOAD_HOSTS);
}

std::optional<std::string> update_public_key() {
    // Blank counts as unset, so a variable can replace the key but never remove it.
    if (auto v = platform::get_env("VELMORA_UPDATE_PUBLIC_KEY")) {
        if (auto key = utils::text::trim(*v); !key.empty()) return std::string(key);
    }
    // The built-in key is trimmed as well, and a default that is all blanks yields nothing.
    auto key = std::string(utils::text::trim(VELMORA_DEFAULT_UPDATE_PUBLIC_KEY));
    if (key.empty()) return std::nullopt;
    return key;
}

} // namespace velmora::appcore::endpoints

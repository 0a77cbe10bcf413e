/*
 * Decides which addresses and hosts downloads may use. parse hands the address to libcurl's URL
 * parser and keeps a lower-cased scheme and a normalised host. check_download_url requires https
 * and, when a trusted list is given, a host equal to one entry normalised the same way.
 * check_bare_host accepts only a host with an optional port. steered_update_host runs both checks
 * on the record's update address, or on the built-in update host, and logs and returns a Network
 * error when either check refuses it.
 */
#include "network/url_policy.hpp"

#include <charconv>
#include <memory>
#include <optional>

#include <curl/curl.h>

#include "appcore/endpoints.hpp"
#include "appcore/log.hpp"
#include "utils/text.hpp"

namespace velmora::network {

namespace {

constexpr std::string_view URL_POLICY_LOG = "launcher::network::url_policy";

struct UrlParts {
    std::string scheme;
    std::string host;
};

using CurlUrl = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Returns nothing when libcurl has no such part; the string libcurl allocated is copied and then
// released with curl_free.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags) {
    char* value = nullptr;
    if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out = value;
    curl_free(value);
    return out;
}

// Host names compare in their ASCII form, lower case, without a final dot or IPv6 brackets.
std::string normalise_host(std::string host) {
    host = utils::text::to_lower_ascii(host);
    // Brackets are stripped so that an IPv6 host from libcurl and one from a trusted entry compare
    // alike.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

Result<UrlParts> parse(std::string_view url) {
    CurlUrl u(curl_url(), curl_url_cleanup);
    if (!u) return fail("cannot parse the address");
    // No scheme guessing: an address without one is not absolute and is refused.
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return fail("not an absolute address");
    UrlParts parts;
    parts.scheme = utils::text::to_lower_ascii(part(u.get(), CURLUPART_SCHEME, 0).value_or(""));
    // The punycode (ASCII) form is asked for first so that an international name matches its ASCII
    // spelling; when libcurl cannot give it, the host as written is used.
    auto host = part(u.get(), CURLUPART_HOST, CURLU_PUNYCODE);
    if (!host) host = part(u.get(), CURLUPART_HOST, 0);
    parts.host = normalise_host(host.value_or(""));
    return parts;
}

std::string trusted_form(const std::string& entry) {
    // Parse the entry as a host of an address so both sides get the same normalisation.
    if (auto parts = parse("https://" + entry + "/"); parts && !parts->host.empty()) return parts->host;
    return normalise_host(entry);
}

} // namespace

Result<> check_download_url(std::string_view url, const std::vector<std::string>& trusted_hosts) {
    auto parts = parse(url);
    if (!parts) return std::unexpected(parts.error());
    if (parts->scheme != "https") return fail("scheme \"" + parts->scheme + "\" is not https");
    if (parts->host.empty()) return fail("no host");
    // An empty list trusts any host, as long as the address is https.
    if (trusted_hosts.empty()) return {};
    for (const auto& entry : trusted_hosts) {
        if (trusted_form(entry) == parts->host) return {};
    }
    return fail("host " + parts->host + " is not a trusted download host");
}

Result<> check_bare_host(std::string_view host) {
    std::string_view name = host, port;
    if (host.starts_with('[')) { // an IPv6 address
        const auto close = host.find(']');
        if (close == std::string_view::npos) return fail("unclosed IPv6 address");
        const auto inside = host.substr(1, close - 1);
        // Inside the brackets only hex digits, colons and dots pass; the brackets stay part of the
        // name.
        if (inside.empty() || inside.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return fail("not an IPv6 address");
        name = host.substr(0, close + 1);
        if (const auto rest = host.substr(close + 1); !rest.empty()) {
            if (!rest.starts_with(':')) return fail("text after the address");
            port = rest.substr(1);
            if (port.empty()) return fail("empty port");
        }
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
        if (port.empty()) return fail("empty port");
    }
    if (name.empty() || name.starts_with('.') || name.starts_with('-')) return fail("no host name");
    if (!host.starts_with('[')) {
        for (unsigned char c : name) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '-' || c == '.' || c >= 0x80; // non-ASCII: an international name
            if (!allowed)
                return fail("character '" + std::string(1, static_cast<char>(c)) + "' in a host name");
        }
    }
    if (!port.empty()) {
        unsigned number = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        // The whole port must be decimal digits in 1..65535: "8443" passes, while "0", "65536" and
        // "80x" fail.
        if (ec != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535)
            return fail("not a port: " + std::string(port));
    }
    return {};
}

Result<> check_download_url(std::string_view url) {
    return check_download_url(url, appcore::endpoints::trusted_download_hosts());
}

Result<std::string> steered_update_host(const std::optional<std::string>& update_address,
                                        const std::vector<std::string>& trusted_hosts) {
    std::string host = update_address ? *update_address : appcore::endpoints::update_host();
    auto allowed = check_bare_host(host);
    // The bare-host check runs first, and only a host that passes is put into an https address for
    // the trusted-host check.
    if (allowed) allowed = check_download_url("https://" + host + "/", trusted_hosts);
    if (allowed) return host;
    std::string detail = "refused update address \"" + host + "\": " + allowed.error().detail;
    appcore::log::error(URL_POLICY_LOG, "Nothing is fetched from the update host: {}", detail);
    return fail(ErrorKind::Network, std::move(detail));
}

Result<std::string> steered_update_host(const std::optional<std::string>& update_address) {
    return steered_update_host(update_address, appcore::endpoints::trusted_download_hosts());
}

} // namespace velmora::network

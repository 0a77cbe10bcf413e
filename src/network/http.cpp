#include "network/http.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include <curl/curl.h>

#include "appcore/endpoints.hpp"
#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "platform/platform_key.hpp"
#include "platform/system_proxy.hpp"
#include "platform/text_encoding.hpp"
#include "platform/tls_trust.hpp"
#include "platform/trust_store.hpp"
#include "utils/text.hpp"

namespace velmora::network {

namespace {

constexpr std::string_view HTTP_LOG = "launcher::network::http";

// Bodies read as text are status records and catalogues; anything larger is not one of them and
// must not be allowed to eat the player's memory.
constexpr std::size_t MAX_TEXT_BODY = 64u << 20;
// Large reads let a download keep pace with the line instead of with the callback rate.
constexpr long RECEIVE_BUFFER = 512L * 1024;
constexpr long MAX_REDIRECTS = 10;
constexpr int POLL_SLICE_MS = 100; // how long a cancellation may go unnoticed while the line is idle

// Every request names the launcher, its version and the client files it asks for, so a file host's
// log tells operators which launchers are still in the field.
const std::string& user_agent() {
    static const std::string agent = "VelmoraLauncher/" + std::string(appcore::endpoints::LAUNCHER_VERSION) +
                                     " (" + platform::platform_key() + ")";
    return agent;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view s) {
    return utils::text::to_lower_ascii(utils::text::trim(s));
}

// The desktop's bundle of trusted authorities; curl's compiled-in one when the desktop has none
// where the platform looks. The executable players get has no compiled-in bundle: another
// distribution keeps its bundle elsewhere.
std::optional<std::string> system_ca_bundle() {
    if (auto bundle = platform::ca_bundle_path()) return bundle;
    const auto* info = curl_version_info(CURLVERSION_NOW);
    if (info->cainfo) return std::string(info->cainfo);
    return std::nullopt;
}

// Extra authorities for one transfer as a PEM blob: the system's bundle plus VELMORA_CA_FILE. A blob
// replaces curl's bundle file, so the bundle is copied into it; curl's CA folder stays in use.
std::optional<std::string> ca_blob() {
    auto extra = appcore::endpoints::ca_file();
    if (!extra) return std::nullopt;
    auto pem = appcore::fs::read_file(*extra);
    if (!pem) {
        appcore::log::warn(HTTP_LOG, "Extra certificate authorities not loaded from {}: {}", *extra,
                           pem.error().detail);
        return std::nullopt;
    }
    std::string blob;
    if (auto bundle = system_ca_bundle()) {
        if (auto system = appcore::fs::read_file(*bundle)) blob = std::move(*system);
    }
    blob += "\n";
    blob += *pem;
    return blob;
}

struct Transfer {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    const RequestOptions* options = nullptr;
    StreamHandlers* handlers = nullptr;

    // Headers of the answer being received; reset at each status line (redirects, 1xx).
    ResponseHead head;
    std::string location;
    int location_headers = 0;
    bool chunked = false;
    bool head_delivered = false;
    bool stopped_by_caller = false;
    std::optional<std::string> refused;     // why a redirect was not followed
    std::optional<std::string> redirect_to; // the checked next address of a redirect answer
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
    platform::TlsTrust trust;

    ~Transfer() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        if (headers) curl_slist_free_all(headers);
    }

    void reset_head() {
        head = {};
        location.clear();
        location_headers = 0;
        chunked = false;
    }

    // Called once the final answer's headers are complete (or at the first body byte, whichever
    // comes first). Returns false when the caller wants the transfer stopped.
    bool deliver_head() {
        if (head_delivered) return true;
        head_delivered = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
        char* effective = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            head.effective_url = effective;
        // A chunked answer announces no exact length even when a Content-Length slipped in.
        if (chunked) head.content_length.reset();
        if (handlers && handlers->on_head && !handlers->on_head(head)) {
            stopped_by_caller = true;
            return false;
        }
        return true;
    }
};

std::optional<std::uint64_t> parse_length(std::string_view v) {
    v = utils::text::trim(v);
    if (v.empty() || v.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

std::optional<std::string> resolve(const std::string& base, const std::string& relative) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> out;
    char* full = nullptr;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, relative.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
        out = full;
    }
    curl_free(full);
    curl_url_cleanup(u);
    return out;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// At the blank line ending a redirect answer: the next address must be one this request may go to,
// by scheme and by the caller's check. The transfer stops either way; `perform` starts the next hop.
void take_redirect(Transfer& t) {
    if (t.location_headers > 1) {
        // Clients disagree on which of several Location headers counts: none is trusted.
        t.refused = "redirect with " + std::to_string(t.location_headers) + " Location headers refused";
        return;
    }
    char* current = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &current);
    auto next = resolve(current ? current : "", t.location);
    if (!next) {
        t.refused = "redirect to an unreadable address";
        return;
    }
    const std::string scheme = lower(std::string_view(*next).substr(0, next->find(':')));
    if (scheme != "https" && (t.options->https_only || scheme != "http")) {
        t.refused = "redirect to " + *next + " refused: scheme \"" + scheme + "\" not allowed";
        return;
    }
    if (t.options->check_redirect) {
        if (auto ok = t.options->check_redirect(*next); !ok) {
            t.refused = "redirect to " + *next + " refused: " + ok.error().detail;
            return;
        }
    }
    t.redirect_to = std::move(*next);
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.last_byte = std::chrono::steady_clock::now();
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        t.reset_head();
        return n;
    }
    if (utils::text::trim(line).empty()) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) return n; // interim answer, the real one follows
        if (is_redirect(status) && t.location_headers > 0) {
            take_redirect(t);
            return 0;
        }
        return t.deliver_head() ? n : 0;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto name = lower(line.substr(0, colon));
    auto value = std::string(utils::text::trim(line.substr(colon + 1)));
    if (name == "content-length") {
        if (!t.head.content_length) t.head.content_length = parse_length(value);
    } else if (name == "content-type") {
        t.head.content_type = value;
    } else if (name == "content-range") {
        t.head.content_range = value;
    } else if (name == "location") {
        t.location = value;
        ++t.location_headers;
    } else if (name == "transfer-encoding") {
        if (lower(value).find("chunked") != std::string::npos) t.chunked = true;
    }
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.last_byte = std::chrono::steady_clock::now();
    if (!t.deliver_head()) return 0;
    if (t.handlers && t.handlers->on_chunk && !t.handlers->on_chunk(std::string_view(data, n))) {
        t.stopped_by_caller = true;
        return 0;
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    return t.options->cancel && t.options->cancel->cancelled() ? 1 : 0;
}

bool cancelled(const RequestOptions& o) {
    return o.cancel && o.cancel->cancelled();
}

// Peers are always verified, against the system's authorities plus those of VELMORA_CA_FILE.
void setup_trust(Transfer& t) {
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    auto warn = [](const std::string& problem) { appcore::log::warn(HTTP_LOG, "{}", problem); };
    if (t.trust.apply(e, appcore::endpoints::ca_file(), warn)) return;
    if (auto blob = ca_blob()) {
        curl_blob b{blob->data(), blob->size(), CURL_BLOB_COPY};
        curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &b);
    }
}

// The system's proxy for the address's scheme, where libcurl does not read it itself (Windows).
void setup_proxy(CURL* e, const std::string& url) {
    const std::string scheme = lower(std::string_view(url).substr(0, url.find(':')));
    auto proxy = platform::system_proxy(scheme);
    if (!proxy) return;
    // Said once per scheme and address; a user name and password in the address stay out of the log.
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard lock(mutex);
        if (logged.insert(scheme + " " + proxy->address).second) {
            auto at = proxy->address.rfind('@');
            appcore::log::info(HTTP_LOG, "Using the system proxy {} for {} (direct: {})",
                               at == std::string::npos ? proxy->address : proxy->address.substr(at + 1),
                               scheme, proxy->no_proxy);
        }
    }
    curl_easy_setopt(e, CURLOPT_PROXY, proxy->address.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, proxy->no_proxy.c_str());
}

Result<> setup(Transfer& t, const std::string& url) {
    t.easy = curl_easy_init();
    t.multi = curl_multi_init();
    if (!t.easy || !t.multi) return fail("cannot create an HTTP transfer");
    const auto& o = *t.options;
    CURL* e = t.easy;
    const char* protocols = o.https_only ? "https" : "http,https";
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // Redirects are followed by `perform`, one checked hop at a time: libcurl would check nothing
    // and, given several Location headers, follow another one than a check would have seen.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, RECEIVE_BUFFER);
    curl_easy_setopt(e, CURLOPT_USERAGENT, user_agent().c_str());
    setup_trust(t);
    setup_proxy(e, url);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(o.connect_timeout.count()));
    if (o.stall_limit.count() > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.stall_limit.count()));
    }
    if (o.range) {
        t.headers = curl_slist_append(nullptr, ("Range: " + *o.range).c_str());
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    if (curl_multi_add_handle(t.multi, e) != CURLM_OK) return fail("cannot start an HTTP transfer");
    return {};
}

// Drives the transfer in short slices so a cancellation is seen within POLL_SLICE_MS even while
// the peer sends nothing. The stall limit is checked here too: curl's low-speed check averages over
// several seconds, so on its own a peer that stops sending would be noticed late.
Result<> run(Transfer& t) {
    int running = 1;
    const auto stall_limit = t.options->stall_limit;
    while (true) {
        CURLMcode mc = curl_multi_perform(t.multi, &running);
        if (mc != CURLM_OK) return fail(std::string("transfer failed: ") + curl_multi_strerror(mc));
        if (!running) break;
        if (cancelled(*t.options)) return fail("transfer cancelled");
        if (stall_limit.count() > 0 && std::chrono::steady_clock::now() - t.last_byte > stall_limit)
            return fail("no data received for " + std::to_string(stall_limit.count()) + " s");
        mc = curl_multi_poll(t.multi, nullptr, 0, POLL_SLICE_MS, nullptr);
        if (mc != CURLM_OK) return fail(std::string("transfer failed: ") + curl_multi_strerror(mc));
    }
    CURLcode code = CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(t.multi, &left)) {
        if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    }
    if (t.stopped_by_caller) return {};
    if (t.refused) return fail(*t.refused);
    if (t.redirect_to) return {};
    if (code == CURLE_ABORTED_BY_CALLBACK || cancelled(*t.options)) return fail("transfer cancelled");
    if (code != CURLE_OK) {
        std::string detail = t.errbuf[0] ? t.errbuf : curl_easy_strerror(code);
        return fail(detail + " (" + curl_easy_strerror(code) + ")");
    }
    return {};
}

Result<StreamResult> perform(const std::string& url, const RequestOptions& options,
                             StreamHandlers& handlers) {
    global_init();
    std::string address = url;
    for (long hop = 0;; ++hop) {
        Transfer t;
        t.options = &options;
        t.handlers = &handlers;
        if (auto ok = setup(t, address); !ok) return std::unexpected(ok.error());
        if (auto ok = run(t); !ok) {
            appcore::log::debug(HTTP_LOG, "GET {} failed: {}", address, ok.error().detail);
            return std::unexpected(ok.error());
        }
        if (t.redirect_to) {
            if (hop >= MAX_REDIRECTS) {
                appcore::log::debug(HTTP_LOG, "GET {} failed: more than {} redirects", url, MAX_REDIRECTS);
                return fail("more than " + std::to_string(MAX_REDIRECTS) + " redirects");
            }
            address = std::move(*t.redirect_to);
            continue;
        }
        // An answer with neither a final blank line nor a body byte (rare) still has a head.
        if (!t.head_delivered && !t.stopped_by_caller) t.deliver_head();
        return StreamResult{t.head, t.stopped_by_caller};
    }
}

// Charset label of a Content-Type value, lower-case; empty when none is named.
std::string charset_of(std::string_view content_type) {
    for (auto& param : utils::text::split(content_type, ';')) {
        auto eq = param.find('=');
        if (eq == std::string::npos || lower(std::string_view(param).substr(0, eq)) != "charset") continue;
        std::string value = lower(std::string_view(param).substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

// iconv's name for a label. The Latin-1 family maps to windows-1252 as browsers do: servers that
// say iso-8859-1 almost always mean it. Labels with odd characters are not passed on.
std::optional<std::string> iconv_name(const std::string& label) {
    if (label.empty() || label.size() > 40) return std::nullopt;
    for (char c : label) {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
        if (!ok) return std::nullopt;
    }
    if (label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8") return std::nullopt;
    if (label == "iso-8859-1" || label == "iso8859-1" || label == "latin1" || label == "l1" ||
        label == "us-ascii" || label == "ascii" || label == "iso_8859-1" || label == "cp819" ||
        label == "windows-1252")
        return "CP1252";
    if (label == "windows-1251" || label == "cp1251" || label == "x-cp1251") return "CP1251";
    return utils::text::to_lower_ascii(label);
}

} // namespace

std::string decode_text(std::string_view bytes, std::string_view content_type) {
    // A byte-order mark names the encoding more reliably than the header does.
    if (bytes.starts_with("\xEF\xBB\xBF")) return utils::text::sanitize_utf8(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) {
        if (auto s = platform::to_utf8(bytes.substr(2), "UTF-16LE")) return *s;
    }
    if (bytes.starts_with("\xFE\xFF")) {
        if (auto s = platform::to_utf8(bytes.substr(2), "UTF-16BE")) return *s;
    }
    if (auto name = iconv_name(charset_of(content_type))) {
        if (auto s = platform::to_utf8(bytes, *name)) return *s;
    }
    return utils::text::sanitize_utf8(bytes);
}

Result<TextResponse> get_text(const std::string& url, const RequestOptions& options) {
    std::string raw;
    bool too_large = false;
    StreamHandlers handlers;
    handlers.on_chunk = [&](std::string_view chunk) {
        if (raw.size() + chunk.size() > MAX_TEXT_BODY) {
            too_large = true;
            return false;
        }
        raw.append(chunk);
        return true;
    };
    auto result = perform(url, options, handlers);
    if (!result) return std::unexpected(result.error());
    if (too_large) return fail("answer body larger than " + std::to_string(MAX_TEXT_BODY) + " bytes");
    TextResponse response;
    response.head = std::move(result->head);
    response.body = decode_text(raw, response.head.content_type);
    return response;
}

Result<StreamResult> get_stream(const std::string& url, const RequestOptions& options,
                                StreamHandlers& handlers) {
    return perform(url, options, handlers);
}

} // namespace velmora::network

#pragma once
// The one HTTP(S) client of the launcher, over libcurl. Every request goes through here: GET with
// an optional Range header, redirects followed one checked hop at a time (at most 10, never an
// answer with several Location headers), TLS peers always verified (system trust store plus
// VELMORA_CA_FILE), a connect timeout and a stall limit, and cooperative cancellation.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::network {

struct RequestOptions {
    std::optional<std::string> range; // value of the "range" header, e.g. "bytes=100-"
    std::chrono::seconds connect_timeout{15};
    std::chrono::seconds stall_limit{60}; // no byte for this long = transport error
    const CancelToken* cancel = nullptr;  // aborts the transfer at once when cancelled
    // Only HTTPS, for the first address and for every redirect (downloads of code the launcher runs).
    bool https_only = false;
    // Asked before each redirect is followed, with the absolute next address; an error stops the
    // transfer with that detail. Plain HTTP is never followed when `https_only` is set.
    std::function<Result<>(const std::string& next_url)> check_redirect;
};

struct ResponseHead {
    long status = 0;
    std::optional<std::uint64_t> content_length; // the announced body length
    std::string content_type;
    std::string content_range; // raw header value, empty when absent
    std::string effective_url;
};

struct TextResponse {
    ResponseHead head;
    std::string body; // decoded to UTF-8 (charset from Content-Type, UTF-8 when none; bad bytes replaced)
};

// Streaming handlers. Returning false from either stops the transfer (the result then carries
// `stopped_by_caller`).
struct StreamHandlers {
    std::function<bool(const ResponseHead&)> on_head;
    std::function<bool(std::string_view chunk)> on_chunk;
};

struct StreamResult {
    ResponseHead head;
    bool stopped_by_caller = false;
};

Result<TextResponse> get_text(const std::string& url, const RequestOptions& options = {});
Result<StreamResult> get_stream(const std::string& url, const RequestOptions& options,
                                StreamHandlers& handlers);

// Bytes of a body as UTF-8 text: the charset named in `content_type` (UTF-8 when none or unknown; a
// byte-order mark wins), malformed bytes replaced with U+FFFD.
std::string decode_text(std::string_view bytes, std::string_view content_type);

} // namespace velmora::network

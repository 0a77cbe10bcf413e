/*
 * Fetches a file's tail, a byte span of it, or the whole of a small file, each under the download
 * rule: the address and every redirect must pass check_download_url, and only HTTPS is used. Each
 * function streams through get_stream. An on_head handler decides from the status and headers
 * whether to take the body, and an on_chunk handler bounds what is kept. Both record in local
 * flags why they stopped, and those flags are read after the transfer to choose the error.
 * Transport failures are labelled Cancelled when the token is cancelled, and Network otherwise.
 */
#include "network/range_fetch.hpp"

#include <charconv>

#include "network/http.hpp"
#include "network/url_policy.hpp"

namespace velmora::network {

namespace {

RequestOptions download_request(const CancelToken& cancel, std::optional<std::string> range) {
    RequestOptions o;
    o.range = std::move(range);
    o.cancel = &cancel;
    o.https_only = true;
    o.check_redirect = [](const std::string& next) { return check_download_url(next); };
    return o;
}

// Parses a run of decimal digits and consumes it from text. A leading non-digit, or a number too
// big for 64 bits, fails and leaves text as it was.
bool read_number(std::string_view& text, std::uint64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

Error network_error(const std::string& url, const std::string& what) {
    return Error{url + ": " + what, ErrorKind::Network};
}

} // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
    constexpr std::string_view prefix = "bytes ";
    if (!value.starts_with(prefix)) return std::nullopt;
    value.remove_prefix(prefix.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    ContentRange range;
    if (!read_number(value, range.first) || !take(value, '-') || !read_number(value, range.last) ||
        !take(value, '/') || !read_number(value, range.total) || !value.empty())
        return std::nullopt;
    // These checks guarantee last - first + 1 neither wraps nor is zero, and that the range lies
    // inside the file.
    if (range.last < range.first || range.last >= range.total) return std::nullopt;
    return range;
}

Result<FileTail> fetch_tail(const std::string& url, std::uint64_t length, const CancelToken& cancel) {
    if (auto allowed = check_download_url(url); !allowed)
        return std::unexpected(network_error(url, allowed.error().detail));
    if (length == 0) return std::unexpected(network_error(url, "empty tail asked for"));
    FileTail tail;
    std::optional<ContentRange> range;
    long status = 0;
    bool too_long = false;
    StreamHandlers handlers;
    // A suffix request lets the server answer 206 with the real range, or 200 with the whole file.
    // The head is accepted only when its range is no longer than the tail asked for.
    handlers.on_head = [&](const ResponseHead& head) {
        status = head.status;
        if (status == 206) range = parse_content_range(head.content_range);
        // A 200 is the whole file: fine when the file is no longer than the tail asked for.
        if (status == 200 && head.content_length && *head.content_length <= length)
            range =
                ContentRange{0, *head.content_length ? *head.content_length - 1 : 0, *head.content_length};
        // A 200 without Content-Length, or longer than length, leaves range empty, so the head is
        // refused.
        return range.has_value() && range->last - range->first + 1 <= length;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        if (tail.data.size() + chunk.size() > length) {
            too_long = true;
            return false;
        }
        tail.data.append(chunk);
        return true;
    };
    // Example: length 1000 on a 5000-byte file asks for "bytes=-1000". An answer of 206 "bytes
    // 4000-4999/5000" passes every check below and gives first 4000 and file_size 5000.
    auto answer = get_stream(url, download_request(cancel, "bytes=-" + std::to_string(length)), handlers);
    if (!answer) {
        auto e = answer.error();
        if (e.kind != ErrorKind::Cancelled)
            e.kind = cancel.cancelled() ? ErrorKind::Cancelled : ErrorKind::Network;
        return std::unexpected(std::move(e));
    }
    if (status == 404) return std::unexpected(Error{url + ": not found (HTTP 404)", ErrorKind::NotFound});
    if (!range || answer->stopped_by_caller || too_long)
        return std::unexpected(
            network_error(url, "no usable answer to a tail request (HTTP " + std::to_string(status) + ")"));
    // The body must match the announced range exactly and end at the file's last byte, so a
    // truncated answer or a middle piece is refused.
    const std::uint64_t expected = range->total == 0 ? 0 : range->last - range->first + 1;
    if (tail.data.size() != expected || range->last + 1 != range->total)
        return std::unexpected(network_error(url, "the tail ended early or is not the end of the file"));
    tail.file_size = range->total;
    // The offset is derived from the bytes actually held. A 300-byte file asked for 1000 gives
    // first 0.
    tail.first = range->total - tail.data.size();
    return tail;
}

Result<> fetch_span(const std::string& url, ByteSpan span, std::uint64_t file_size, const CancelToken& cancel,
                    const std::function<bool(std::string_view)>& sink) {
    if (span.length == 0) return {};
    // Written as a subtraction so that span.first + span.length cannot overflow. The zero-length
    // case has already returned, so last below cannot wrap.
    if (span.first >= file_size || span.length > file_size - span.first)
        return std::unexpected(network_error(url, "range outside the file"));
    if (auto allowed = check_download_url(url); !allowed)
        return std::unexpected(network_error(url, allowed.error().detail));
    // Example: first 100, length 50 gives last 149 and the header "bytes=100-149".
    const std::uint64_t last = span.first + span.length - 1;
    std::string problem;
    std::uint64_t received = 0;
    bool sink_stopped = false;
    StreamHandlers handlers;
    handlers.on_head = [&](const ResponseHead& head) {
        auto range = head.status == 206 ? parse_content_range(head.content_range) : std::nullopt;
        if (!range) {
            problem = "answered HTTP " + std::to_string(head.status) + " to a range request";
            return false;
        }
        // All three numbers must match. A different total means the file changed size since it was
        // first seen, and the piece is refused.
        if (range->first != span.first || range->last != last || range->total != file_size) {
            problem = "answered \"" + head.content_range + "\" to bytes=" + std::to_string(span.first) + "-" +
                      std::to_string(last) + " of " + std::to_string(file_size);
            return false;
        }
        return true;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        // received never exceeds span.length, so the subtraction is safe. Bytes reach sink only
        // after this bound holds.
        if (chunk.size() > span.length - received) {
            problem = "answer longer than the range";
            return false;
        }
        received += chunk.size();
        if (!sink(chunk)) {
            sink_stopped = true;
            return false;
        }
        return true;
    };
    auto range = "bytes=" + std::to_string(span.first) + "-" + std::to_string(last);
    auto answer = get_stream(url, download_request(cancel, range), handlers);
    // The handlers' own reasons are checked before the transfer result, so the reason a handler
    // stopped is the one reported, whatever get_stream returns.
    if (sink_stopped) return std::unexpected(Error{"stopped by the receiver", ErrorKind::Cancelled});
    if (!problem.empty()) return std::unexpected(network_error(url, problem));
    if (!answer) {
        auto e = answer.error();
        e.kind = cancel.cancelled() ? ErrorKind::Cancelled : ErrorKind::Network;
        return std::unexpected(std::move(e));
    }
    // A body that ends short without a transport error is still refused.
    if (received != span.length)
        return std::unexpected(network_error(url, "answer ended after " + std::to_string(received) + " of " +
                                                      std::to_string(span.length) + " bytes"));
    return {};
}

Result<std::optional<std::string>> fetch_small_file(const std::string& url, std::size_t max_size,
                                                    const CancelToken& cancel) {
    if (auto allowed = check_download_url(url); !allowed)
        return std::unexpected(network_error(url, allowed.error().detail));
    long status = 0;
    bool too_long = false;
    std::string body;
    StreamHandlers handlers;
    handlers.on_head = [&](const ResponseHead& head) {
        status = head.status;
        // Any status other than 200 stops before the body arrives. A 404 then becomes the empty
        // result below, and every other status becomes an error.
        if (status != 200) return false;
        if (head.content_length && *head.content_length > max_size) {
            too_long = true;
            return false;
        }
        return true;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        if (body.size() + chunk.size() > max_size) {
            too_long = true;
            return false;
        }
        body.append(chunk);
        return true;
    };
    auto answer = get_stream(url, download_request(cancel, std::nullopt), handlers);
    if (!answer) {
        auto e = answer.error();
        e.kind = cancel.cancelled() ? ErrorKind::Cancelled : ErrorKind::Network;
        return std::unexpected(std::move(e));
    }
    // 404 is checked before too_long, but too_long can only be set after a 200 head, so the order
    // does not hide an oversized body.
    if (status == 404) return std::optional<std::string>{};
    if (too_long)
        return std::unexpected(
            Error{url + ": larger than " + std::to_string(max_size) + " bytes", ErrorKind::Invalid});
    if (status != 200) return std::unexpected(network_error(url, "answered HTTP " + std::to_string(status)));
    return std::optional<std::string>(std::move(body));
}

} // namespace velmora::network

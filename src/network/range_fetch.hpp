#pragma once
// Pieces of a remote file, under the download rules (HTTPS only, trusted hosts, every redirect
// checked). A repair reads a large archive's directory and a few of its entries without fetching the
// rest: every answer must be exactly the part asked for (206 with a matching Content-Range) of a file
// of the size seen first, so pieces of two versions of a file are never mixed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::network {

struct ByteSpan {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// The last `length` bytes (all of a shorter file) and the file's whole size.
struct FileTail {
    std::uint64_t file_size = 0;
    std::uint64_t first = 0; // offset of data[0] in the file
    std::string data;
};
Result<FileTail> fetch_tail(const std::string& url, std::uint64_t length, const CancelToken& cancel);

// Delivers bytes [span.first, span.first + span.length) of a file of `file_size` bytes to `sink` in
// order; `sink` returning false stops with ErrorKind::Cancelled (the caller knows why). A short or
// long body, another file size or another range is ErrorKind::Network.
Result<> fetch_span(const std::string& url, ByteSpan span, std::uint64_t file_size, const CancelToken& cancel,
                    const std::function<bool(std::string_view)>& sink);

// A small file whole, its bytes exactly as sent; nothing when the server answers 404.
Result<std::optional<std::string>> fetch_small_file(const std::string& url, std::size_t max_size,
                                                    const CancelToken& cancel);

// "bytes FIRST-LAST/TOTAL" of a 206 answer.
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
};
std::optional<ContentRange> parse_content_range(std::string_view value);

} // namespace velmora::network

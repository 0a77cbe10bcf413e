#pragma once
// Strict JSON reading for server answers. nlohmann-json on its own keeps the last of two equal
// keys and converts between numbers and booleans on request; the launcher's records reject both,
// so answers are parsed here and every field is checked for its exact JSON type by the decoders.
//
// A tree costs far more memory than its text (an array nested in an array takes about 84 bytes per
// "[" byte), so every text is first measured by a scan that allocates nothing: its size, how deep
// it nests and how many values it holds must be within the document's limits before a tree is built.
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "network/http.hpp"
#include "utils/result.hpp"

namespace velmora::network {

struct JsonLimits {
    std::size_t max_bytes;    // of the text, as decoded
    std::size_t max_depth;    // arrays and objects inside one another
    std::size_t max_elements; // values, counted from brackets and commas (an object member counts once)
};

// The largest text any answer may be (the HTTP client's own cap), a depth no launcher document comes
// near, and room for the largest client manifest (500,000 files of five values each); the count
// still bounds a tree to a few hundred MiB where the text alone would allow far more.
inline constexpr JsonLimits DEFAULT_JSON_LIMITS{64u << 20, 64, 4'000'000};

// One JSON value covering the whole text (whitespace may follow it). A key that appears twice in
// one object, at any depth, fails the parse, as do comments and malformed UTF-8. A text beyond
// `limits` is refused before any of it is parsed.
Result<nlohmann::json> parse_strict_json(std::string_view text,
                                         const JsonLimits& limits = DEFAULT_JSON_LIMITS);

// GET `url` as text for a JSON document, reading no more than `limits.max_bytes` of its body: a
// longer answer stops the transfer and fails ("answer body larger than …") like a transport error,
// so an endless or huge answer never gets into memory.
Result<TextResponse> get_json_text(const std::string& url, const RequestOptions& options,
                                   const JsonLimits& limits);

} // namespace velmora::network

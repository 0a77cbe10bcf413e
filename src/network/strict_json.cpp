/*
 * Parses server JSON in two passes. check_limits scans the raw text without allocating and refuses
 * it on size, nesting or value count. Only then does nlohmann-json build the tree, while a parser
 * callback keeps one key set per open object to catch a repeated key. get_json_text fetches the
 * body through get_stream with a chunk handler that stops at max_bytes, so the text handed on is
 * already bounded.
 */
#include "network/strict_json.hpp"

#include <unordered_set>
#include <vector>

namespace velmora::network {

namespace {

// Counts without building anything and stops at the first excess. Brackets and commas inside
// strings are skipped; every other shape error is left to the parser, which stops at it before
// it has built more than this scan allowed.
Result<> check_limits(std::string_view text, const JsonLimits& limits) {
    if (text.size() > limits.max_bytes)
        return fail("JSON text of " + std::to_string(text.size()) + " bytes, more than " +
                    std::to_string(limits.max_bytes));
    std::size_t depth = 0;
    // Starts at one for the top-level value; each opening bracket and each comma adds one, so the
    // count is never below the number of values. Example: "[1,[2,3]]" reaches 5, for two arrays
    // and three numbers.
    std::size_t elements = 1;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the character after a backslash so that an escaped quote does not end the
            // string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth > limits.max_depth)
                return fail("JSON nested deeper than " + std::to_string(limits.max_depth) + " levels");
            // An opening bracket also starts a value, so it falls through to be counted.
            [[fallthrough]];
        case ',':
            if (++elements > limits.max_elements)
                return fail("JSON with more than " + std::to_string(limits.max_elements) + " values");
            break;
        case ']':
        case '}':
            // A close with nothing open can only be malformed; openings left unclosed are left to
            // the parser.
            if (depth == 0) return fail("not a single JSON value");
            --depth;
            break;
        default:
            break;
        }
    }
    return {};
}

} // namespace

Result<nlohmann::json> parse_strict_json(std::string_view text, const JsonLimits& limits) {
    using json = nlohmann::json;
    if (auto within = check_limits(text, limits); !within) return std::unexpected(within.error());
    // One key set per object still open, the innermost at the back, so equal keys in sibling or
    // nested objects are not mistaken for repeats.
    std::vector<std::unordered_set<std::string>> open_objects;
    std::string duplicate;
    const json::parser_callback_t track_keys = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            open_objects.emplace_back();
            break;
        case json::parse_event_t::object_end:
            if (!open_objects.empty()) open_objects.pop_back();
            break;
        case json::parse_event_t::key:
            if (!open_objects.empty() && parsed.is_string() &&
                !open_objects.back().insert(parsed.get_ref<const std::string&>()).second && duplicate.empty())
                duplicate = parsed.get<std::string>();
            break;
        default:
            break;
        }
        return true;
    };
    try {
        // With exceptions turned off, a syntax error yields a discarded value instead of a throw.
        json value = json::parse(text.begin(), text.end(), track_keys, /*allow_exceptions=*/false);
        if (value.is_discarded()) return fail("not a single JSON value");
        if (!duplicate.empty()) return fail("repeated key \"" + duplicate + "\"");
        return value;
    } catch (const std::exception& e) { // allocation failures; parse errors come back as discarded
        return fail(std::string("cannot parse JSON: ") + e.what());
    }
}

Result<TextResponse> get_json_text(const std::string& url, const RequestOptions& options,
                                   const JsonLimits& limits) {
    std::string raw;
    bool too_large = false;
    StreamHandlers handlers;
    handlers.on_chunk = [&](std::string_view chunk) {
        // A chunk that would pass the limit is refused whole and never appended, so raw never
        // exceeds max_bytes; returning false tells get_stream to stop reading.
        if (raw.size() + chunk.size() > limits.max_bytes) {
            too_large = true;
            return false;
        }
        raw.append(chunk);
        return true;
    };
    auto result = get_stream(url, options, handlers);
    if (!result) return std::unexpected(result.error());
    if (too_large) return fail("answer body larger than " + std::to_string(limits.max_bytes) + " bytes");
    TextResponse response;
    response.head = std::move(result->head);
    response.body = decode_text(raw, response.head.content_type);
    return response;
}

} // namespace velmora::network

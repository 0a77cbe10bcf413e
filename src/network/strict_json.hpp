#pragma once
// Strict JSON reading for server answers. nlohmann-json on its own keeps the last of two equal
// keys and converts between numbers and booleans on request; the launcher's records reject both,
// so answers are parsed here and every field is checked for its exact JSON type by the decoders.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "utils/result.hpp"

namespace velmora::network {

// One JSON value covering the whole text (whitespace may follow it). A key that appears twice in
// one object, at any depth, fails the parse, as do comments and malformed UTF-8.
Result<nlohmann::json> parse_strict_json(std::string_view text);

} // namespace velmora::network

#include "network/strict_json.hpp"

#include <unordered_set>
#include <vector>

namespace velmora::network {

Result<nlohmann::json> parse_strict_json(std::string_view text) {
    using json = nlohmann::json;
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
        json value = json::parse(text.begin(), text.end(), track_keys, /*allow_exceptions=*/false);
        if (value.is_discarded()) return fail("not a single JSON value");
        if (!duplicate.empty()) return fail("repeated key \"" + duplicate + "\"");
        return value;
    } catch (const std::exception& e) { // allocation failures; parse errors come back as discarded
        return fail(std::string("cannot parse JSON: ") + e.what());
    }
}

} // namespace velmora::network

/*
 * Decodes the site's catalogue answers into mod and graphical-pack records and hands each outcome
 * to a page's channel. decode_list parses the body under CATALOGUE_LIMITS, requires a top-level
 * array and runs decode_record on every element with a table of JSON keys and member pointers; the
 * first bad record rejects the whole list. deliver sends the transport failure, the decoding
 * failure or the list. The public functions only pick a table or a decoder.
 */
#include "network/generic_api.hpp"

#include <array>

#include "appcore/endpoints.hpp"
#include "appcore/log.hpp"
#include "network/strict_json.hpp"

namespace velmora::network {

const JsonLimits CATALOGUE_LIMITS{8u << 20, 32, 131'072};

namespace {

constexpr std::string_view GENERIC_API_LOG = "launcher::network::generic_api";

using json = nlohmann::json;

// Pairs a JSON key with the string member it fills; the table's order is also the position order
// for records sent as arrays.
template <class T> using Field = std::pair<std::string_view, std::string T::*>;

// A mods record given as an array must hold exactly these six strings, in this order.
constexpr std::array<Field<ModsApiStruct>, 6> MOD_FIELDS = {{
    {"title", &ModsApiStruct::title},
    {"description", &ModsApiStruct::description},
    {"author", &ModsApiStruct::author},
    {"porting", &ModsApiStruct::porting},
    {"url", &ModsApiStruct::url},
    {"image_url", &ModsApiStruct::image_url},
}};

constexpr std::array<Field<GpApiStruct>, 4> PACK_FIELDS = {{
    {"title", &GpApiStruct::title},
    {"description", &GpApiStruct::description},
    {"urls", &GpApiStruct::urls},
    {"image_url", &GpApiStruct::image_url},
}};

template <class T, std::size_t N>
Result<T> decode_record(const json& v, const std::array<Field<T>, N>& fields) {
    T record;
    // Array form, values by position: ["T","D","A","P","U","I"] sets title to "T" through
    // image_url to "I"; five or seven values fail before any member is set.
    if (v.is_array()) {
        if (v.size() != N) return fail("a record array needs exactly " + std::to_string(N) + " values");
        for (std::size_t i = 0; i < N; ++i) {
            if (!v[i].is_string()) return fail("\"" + std::string(fields[i].first) + "\" is not a string");
            record.*fields[i].second = v[i].template get<std::string>();
        }
        return record;
    }
    if (!v.is_object()) return fail("a record is neither an object nor an array");
    // Object form: every key of the table must be present and a string; keys outside the table are
    // never read.
    for (const auto& [key, member] : fields) {
        auto it = v.find(key);
        if (it == v.end()) return fail("\"" + std::string(key) + "\" is missing");
        if (!it->is_string()) return fail("\"" + std::string(key) + "\" is not a string");
        record.*member = it->template get<std::string>();
    }
    return record;
}

template <class T, std::size_t N>
Result<std::vector<T>> decode_list(std::string_view body, const std::array<Field<T>, N>& fields) {
    auto parsed = parse_strict_json(body, CATALOGUE_LIMITS);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_array()) return fail("the answer is not a JSON array");
    std::vector<T> list;
    list.reserve(parsed->size());
    for (std::size_t i = 0; i < parsed->size(); ++i) {
        auto record = decode_record((*parsed)[i], fields);
        // Records are counted from 1 in the message, so a bad third element reads "record 3: ...".
        if (!record) return fail("record " + std::to_string(i + 1) + ": " + record.error().detail);
        list.push_back(std::move(*record));
    }
    return list;
}

template <class T>
void deliver(const Result<TextResponse>& answer, const appcore::Sender<CatalogueAnswer<T>>& sender,
             Result<std::vector<T>> (*decode)(std::string_view)) {
    if (!answer) {
        appcore::log::error(GENERIC_API_LOG, "Unable to get api information: {}", answer.error().detail);
        // Whatever kind the transport error had, the page receives it as Network, keeping only its
        // detail.
        sender.send(std::unexpected(Error{answer.error().detail, ErrorKind::Network}));
        return;
    }
    // The status code is not looked at: an error page simply fails to decode.
    auto list = decode(answer->body);
    if (!list) {
        appcore::log::error(GENERIC_API_LOG, "Unable to parse api information");
        // A body that parsed but is not a catalogue is Invalid, so the page can tell it apart from
        // an unreachable site.
        sender.send(std::unexpected(Error{list.error().detail, ErrorKind::Invalid}));
        return;
    }
    sender.send(std::move(*list));
}

} // namespace

std::string mods_url() {
    return appcore::endpoints::site_base_url() + "/?rest_route=/vmmp/mods";
}
std::string graphical_packs_url() {
    return appcore::endpoints::site_base_url() + "/?rest_route=/vmmp/gp";
}

Result<std::vector<ModsApiStruct>> decode_mods(std::string_view body) {
    return decode_list(body, MOD_FIELDS);
}
Result<std::vector<GpApiStruct>> decode_graphical_packs(std::string_view body) {
    return decode_list(body, PACK_FIELDS);
}

void deliver_mods(const Result<TextResponse>& answer,
                  const appcore::Sender<CatalogueAnswer<ModsApiStruct>>& sender) {
    deliver(answer, sender, &decode_mods);
}
void deliver_graphical_packs(const Result<TextResponse>& answer,
                             const appcore::Sender<CatalogueAnswer<GpApiStruct>>& sender) {
    deliver(answer, sender, &decode_graphical_packs);
}

} // namespace velmora::network

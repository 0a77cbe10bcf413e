/*
 * Decodes the master server's status record, in its object or seven-value array form, into an Api
 * and hands it to the main loop. decode_api parses the text within STATUS_LIMITS, then passes each
 * field to read_field, whose index follows FIELDS in both forms. The typed readers report a
 * mismatch, and decode_api puts the field's name in front of that report. deliver_status ties the
 * steps together: a failed request or an undecodable body becomes a record with only errorState
 * set, while a decoded one first has its update address replaced by override_update_address, which
 * relies on url_host.
 */
#include "network/master_client.hpp"

#include <curl/curl.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <memory>

#include "appcore/endpoints.hpp"
#include "appcore/log.hpp"
#include "network/launcher_version.hpp"
#include "network/strict_json.hpp"

namespace velmora::network {

const JsonLimits STATUS_LIMITS{1u << 20, 32, 16'384};

namespace {

constexpr std::string_view MASTER_CLIENT_LOG = "launcher::network::master_client";
constexpr std::string_view HTTPS_PREFIX = "https://";

using json = nlohmann::json;

// What a value is, for the operator reading the log: "a number", "an array".
std::string kind_of(const json& v) {
    // nlohmann's type names are lower-case words, so only "array" and "object" take "an"; null
    // stays bare, which gives "is null, expected a boolean" for a null errorState.
    const std::string name = v.type_name();
    if (v.is_null()) return name;
    return (name.starts_with('a') || name.starts_with('o') ? "an " : "a ") + name;
}

// "is a number, expected a string": said after the field's name.
std::unexpected<Error> wrong_type(const json& v, std::string_view expected) {
    return fail("is " + kind_of(v) + ", expected " + std::string(expected));
}

// Each reader fails on a value of another JSON type; null leaves an optional field absent.
Result<> read_text(const json& v, std::optional<std::string>& out) {
    if (v.is_null()) return {};
    if (!v.is_string()) return wrong_type(v, "a string");
    out = v.get<std::string>();
    return {};
}

// An empty array gives an empty list; the first non-string stops the read, so ["a", 3] reports
// "holds a number at index 1".
Result<std::vector<std::string>> text_list(const json& v) {
    if (!v.is_array()) return wrong_type(v, "an array of strings");
    std::vector<std::string> list;
    list.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_string())
            return fail("holds " + kind_of(v[i]) + " at index " + std::to_string(i) +
                        ", expected an array of strings");
        list.push_back(v[i].get<std::string>());
    }
    return list;
}

Result<> read_text_list(const json& v, std::optional<std::vector<std::string>>& out) {
    if (v.is_null()) return {};
    auto list = text_list(v);
    if (!list) return std::unexpected(list.error());
    out = std::move(*list);
    return {};
}

// A failing list is named by its key, and decode_api then adds the field in front, giving
// "\"updates\" \"win64\" is a string, expected an array of strings".
Result<> read_updates(const json& v,
                      std::optional<std::unordered_map<std::string, std::vector<std::string>>>& out) {
    if (v.is_null()) return {};
    if (!v.is_object()) return wrong_type(v, "an object of string arrays");
    std::unordered_map<std::string, std::vector<std::string>> map;
    for (const auto& [key, value] : v.items()) {
        auto list = text_list(value);
        if (!list) return fail("\"" + key + "\" " + list.error().detail);
        map.emplace(key, std::move(*list));
    }
    out = std::move(map);
    return {};
}

// Unlike the other readers, this one does not treat null as absence: errorState must be a boolean
// in both forms.
Result<> read_error_state(const json& v, bool& out) {
    if (!v.is_boolean()) return wrong_type(v, "a boolean");
    out = v.get<bool>();
    return {};
}

// The fields in declaration order: the order of the array form.
constexpr std::array<std::string_view, 7> FIELDS = {"bsas", "errorState", "launcherVersion", "plugins",
                                                    "port", "updates",    "updateAddress"};

// field is an index into FIELDS; the default branch serves index 6, updateAddress.
Result<> read_field(std::size_t field, const json& v, Api& api) {
    switch (field) {
    case 0:
        return read_text_list(v, api.bsas);
    case 1:
        return read_error_state(v, api.error_state);
    case 2:
        return read_text(v, api.launcher_version);
    case 3:
        return read_text_list(v, api.plugins);
    case 4:
        return read_text(v, api.port);
    case 5:
        return read_updates(v, api.updates);
    default:
        return read_text(v, api.update_address);
    }
}

// Deleters that let unique_ptr free curl's URL handle and the strings it returns on every early
// return of url_host.
struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextFree {
    void operator()(char* p) const { curl_free(p); }
};

} // namespace

std::string status_url() {
    return "http://" + appcore::endpoints::master_host() + ":" +
           std::to_string(appcore::endpoints::status_port()) + "/meta";
}

Result<Api> decode_api(std::string_view body) {
    auto parsed = parse_strict_json(body, STATUS_LIMITS);
    if (!parsed) return std::unexpected(parsed.error());
    const json& root = *parsed;
    Api api;
    // Each of the seven positions must be filled; a null leaves that field absent, except
    // errorState, whose reader refuses null.
    if (root.is_array()) {
        if (root.size() != FIELDS.size())
            return fail("the array form needs exactly seven values, not " + std::to_string(root.size()));
        for (std::size_t i = 0; i < FIELDS.size(); ++i)
            if (auto read = read_field(i, root[i], api); !read)
                return fail("\"" + std::string(FIELDS[i]) + "\" " + read.error().detail);
        return api;
    }
    if (!root.is_object()) return fail("the record is " + kind_of(root) + ", expected an object");
    // errorState has to be present even though other fields may be missing; keys outside FIELDS
    // are never looked up, so they are skipped.
    if (!root.contains("errorState")) return fail("\"errorState\" is missing");
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        auto it = root.find(FIELDS[i]);
        if (it == root.end()) continue;
        if (auto read = read_field(i, *it, api); !read)
            return fail("\"" + std::string(FIELDS[i]) + "\" " + read.error().detail);
    }
    return api;
}

std::optional<std::string> url_host(const std::string& url) {
    std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* raw_host = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &raw_host, 0) != CURLUE_OK || !raw_host)
        return std::nullopt;
    std::unique_ptr<char, TextFree> host(raw_host);
    std::string out = host.get();
    if (out.empty()) return std::nullopt;
    char* raw_port = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_PORT, &raw_port, 0) == CURLUE_OK && raw_port) {
        std::unique_ptr<char, TextFree> port(raw_port);
        out += ':';
        out += port.get();
    }
    return out;
}

void override_update_address(Api& api, std::string_view platform_key) {
    if (!api.updates) return;
    const auto list = api.updates->find(std::string(platform_key));
    if (list == api.updates->end() || list->second.empty()) return;
    const std::string& last = list->second.back();
    if (!last.starts_with(HTTPS_PREFIX)) return;
    // An address that does not parse leaves the server's own value (or the built-in host) in place.
    if (auto host = url_host(last)) api.update_address = std::move(*host);
}

bool launcher_update_needed(const Api& api) {
    return api.launcher_version &&
           newer_launcher_version(*api.launcher_version, appcore::endpoints::LAUNCHER_VERSION);
}

void deliver_status(const Result<TextResponse>& answer, const appcore::Sender<Api>& sender,
                    std::string_view platform_key) {
    if (!answer) {
        // A default Api with only error_state set: every optional field is absent, so a failed
        // request passes no data on to the main loop.
        Api failed;
        failed.error_state = true;
        sender.send(std::move(failed));
        appcore::log::error(MASTER_CLIENT_LOG, "Unable get server meta information: {}",
                            answer.error().detail);
        return;
    }
    // Any status code: the body decides. A body that is no status record is the deployment's slip,
    // which the player meets as a failed request (and a retry), and the log names.
    auto api = decode_api(answer->body);
    if (!api) {
        Api failed;
        failed.error_state = true;
        sender.send(std::move(failed));
        // A 200 adds nothing to the log line; any other code is appended, for example " (HTTP
        // 503)".
        const auto status = answer->head.status;
        appcore::log::error(MASTER_CLIENT_LOG, "Status record refused: {}{}", api.error().detail,
                            status == 200 ? std::string() : " (HTTP " + std::to_string(status) + ")");
        return;
    }
    // The override runs only on decoded records, so the host serving the current patches can
    // replace the server's updateAddress before the record is sent.
    override_update_address(*api, platform_key);
    sender.send(std::move(*api));
}

} // namespace velmora::network

#pragma once
// The community web site's catalogues of online mods and graphical packs. Each is fetched by its
// page in the background and arrives as one answer: the list, or the failure (logged here) that the
// page words for the player and offers to retry.
#include <string>
#include <string_view>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "network/http.hpp"
#include "utils/result.hpp"

namespace velmora::network {

struct JsonLimits;

struct ModsApiStruct {
    std::string title;
    std::string description;
    std::string author;
    std::string porting;
    std::string url; // the mod's ZIP archive
    std::string image_url;

    bool operator==(const ModsApiStruct&) const = default;
};

struct GpApiStruct {
    std::string title;
    std::string description;
    std::string urls; // the pack's ZIP archives, separated by "\r\n"
    std::string image_url;

    bool operator==(const GpApiStruct&) const = default;
};

// 8 MiB, 32 levels, 131,072 values. A catalogue is a list of short records (seven values each,
// descriptions of a few KiB): this holds thousands of them, two levels down. The answer is read no
// further than this, and a text beyond any limit is no catalogue.
extern const JsonLimits CATALOGUE_LIMITS;

std::string mods_url();            // SITE_BASE_URL + "/?rest_route=/vmmp/mods"
std::string graphical_packs_url(); // SITE_BASE_URL + "/?rest_route=/vmmp/gp"

// A JSON array of records, each an object (unknown keys skipped) or an array of the field values
// in declaration order. Every field is required and must be a string; one bad record, a repeated
// key, trailing text or a text beyond CATALOGUE_LIMITS rejects the whole answer. The list keeps the
// answer's order.
Result<std::vector<ModsApiStruct>> decode_mods(std::string_view body);
Result<std::vector<GpApiStruct>> decode_graphical_packs(std::string_view body);

template <class T> using CatalogueAnswer = Result<std::vector<T>>;

// Turn one answer into what is sent to the page: the list, or the failure (logged) as
// ErrorKind::Network when the site could not be reached and ErrorKind::Invalid when its answer is
// not a catalogue.
void deliver_mods(const Result<TextResponse>& answer,
                  const appcore::Sender<CatalogueAnswer<ModsApiStruct>>& sender);
void deliver_graphical_packs(const Result<TextResponse>& answer,
                             const appcore::Sender<CatalogueAnswer<GpApiStruct>>& sender);

// Background tasks: fetch one catalogue and send exactly one answer (none when cancelled); an answer
// longer than CATALOGUE_LIMITS allows counts as a failed request.
void fetch_mods(appcore::Sender<CatalogueAnswer<ModsApiStruct>> sender, const CancelToken& cancel);
void fetch_graphical_packs(appcore::Sender<CatalogueAnswer<GpApiStruct>> sender, const CancelToken& cancel);

} // namespace velmora::network

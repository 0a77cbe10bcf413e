// The network side of the catalogue client, kept apart from the decoding so the decoding links and
// is tested without a network.
#include "network/generic_api.hpp"
#include "network/strict_json.hpp"

namespace velmora::network {

void fetch_mods(appcore::Sender<CatalogueAnswer<ModsApiStruct>> sender, const CancelToken& cancel) {
    RequestOptions options;
    options.cancel = &cancel;
    const auto answer = get_json_text(mods_url(), options, CATALOGUE_LIMITS);
    if (!answer && cancel.cancelled()) return; // stopped: no one waits for it
    deliver_mods(answer, sender);
}

void fetch_graphical_packs(appcore::Sender<CatalogueAnswer<GpApiStruct>> sender, const CancelToken& cancel) {
    RequestOptions options;
    options.cancel = &cancel;
    const auto answer = get_json_text(graphical_packs_url(), options, CATALOGUE_LIMITS);
    if (!answer && cancel.cancelled()) return;
    deliver_graphical_packs(answer, sender);
}

} // namespace velmora::network

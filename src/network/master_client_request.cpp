// The network side of the status client, kept apart from the decoding so the decoding links and
// is tested without a network.
#include "network/master_client.hpp"
#include "network/strict_json.hpp"
#include "platform/platform_key.hpp"

namespace velmora::network {

void request_status(appcore::Sender<Api> sender, const CancelToken& cancel) {
    RequestOptions options;
    options.cancel = &cancel;
    const auto answer = get_json_text(status_url(), options, STATUS_LIMITS);
    if (!answer && cancel.cancelled()) return; // shutting down: nobody waits for the record
    deliver_status(answer, sender, platform::platform_key());
}

} // namespace velmora::network

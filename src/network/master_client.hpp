#pragma once
// The master server's status record: asked once per run over plain HTTP, it tells whether the
// update service works, the newest launcher version, the patch archives per platform, the host of
// the launcher download and what the game client is started with.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "network/http.hpp"
#include "utils/result.hpp"

namespace velmora::network {

struct JsonLimits;

struct Api {
    std::optional<std::vector<std::string>> bsas; // "--fallback-archive=" arguments
    bool error_state = false;                     // the update service is unusable
    std::optional<std::string> launcher_version;
    std::optional<std::vector<std::string>> plugins; // "--content=" arguments
    std::optional<std::string> port;                 // game server port, as text
    // Patch archive URLs per platform key ("win32", "win64"), each list in installation order.
    std::optional<std::unordered_map<std::string, std::vector<std::string>>> updates;
    std::optional<std::string> update_address; // bare host (optionally ":port") of the launcher download

    bool operator==(const Api&) const = default;
};

// 1 MiB, 32 levels, 16,384 values. A status record is a few short lists: this holds thousands of
// patch addresses, and its deepest value ("updates" → a platform's list → an address) is three
// levels down. The answer is read no further than this, and a text beyond any limit is no record.
extern const JsonLimits STATUS_LIMITS;

// "http://" MASTER_HOST ":" STATUS_PORT "/meta".
std::string status_url();

// Decodes an answer body. Either an object (unknown keys skipped, null = absent, "errorState"
// required) or an array of the seven fields in declaration order. A repeated key, a value of
// another JSON type, anything but whitespace after the value or a text beyond STATUS_LIMITS
// rejects the whole record; the error names the field and the type found there
// ("\"port\" is a number, expected a string").
Result<Api> decode_api(std::string_view body);

// The host part, with ":port" when the URL names a port, of an absolute URL; nothing when the URL
// does not parse.
std::optional<std::string> url_host(const std::string& url);

// When the last patch URL of `platform_key` is an "https://" address, its host replaces
// "updateAddress": the launcher is then fetched from the host that serves the current patches.
void override_update_address(Api& api, std::string_view platform_key);

// True when "launcherVersion", read as one number once its dots are removed, is greater than the
// built-in version (1.1.6 gives 116). An absent or unreadable version never asks for an update.
bool launcher_update_needed(const Api& api);

// Turns one answer of the status request into what goes to the main loop: a transport failure and
// a body that is no status record (a deployment's slip, which would otherwise leave the player
// waiting for good) send a record with only "errorState" set and are logged; a decoded record is
// sent after the "updateAddress" override for `platform_key`.
void deliver_status(const Result<TextResponse>& answer, const appcore::Sender<Api>& sender,
                    std::string_view platform_key);

// Background task: asks the master server once and sends at most one record; an answer longer than
// STATUS_LIMITS allows counts as a failed request. Returning drops `sender`, which closes the
// channel. Cancelled at shutdown, it ends without sending.
void request_status(appcore::Sender<Api> sender, const CancelToken& cancel);

} // namespace velmora::network

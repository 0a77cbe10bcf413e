#pragma once
// The steps of the game update and of the launcher self-update: which patches are pending, one
// patch fetched, unpacked and recorded, and the new launcher fetched and swapped in. Each step
// returns Result (the kind tells the caller what to show) and sends progress records; the update
// flow runs them in order on a background task.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/progress.hpp"
#include "appcore/task_runtime.hpp"
#include "network/master_client.hpp"
#include "network/signature.hpp"
#include "utils/result.hpp"

namespace velmora::install {

inline constexpr std::string_view PATCH_ARCHIVE = "tes3mp/update/patch.zip";

// Real write probes (create, write, delete) before an update writes there: Program Files without
// elevation refuses them. A missing tes3mp/ passes: the game files check reports it.
Result<> check_launcher_folder_writable();
Result<> check_client_folder_writable();

// The patch URLs of `platform_key` whose ids are not in `installed`, in list order ("null" kept).
// Ids compare in the server's spelling, so a respelled address is neither new nor installed twice.
std::vector<std::string> pending_patches(const network::Api& api, std::string_view platform_key,
                                         const std::vector<std::string>& installed);

// An openmw.cfg patch left by an earlier update is applied; a failure is logged, not fatal.
void apply_pending_config_patch();

// With nothing pending the client folder must still be there (NotFound otherwise).
Result<> check_client_folder();

// The work folder of the patch archive.
void prepare_update_folder();

// An archive left by an earlier run is kept only while its record names a patch in `pending`.
void discard_stale_archive(const std::vector<std::string>& pending);

// The patch's signature, fetched before the patch: its address under the download rules, the signature
// for the patch's own name. A refused or missing one is Invalid; a failed fetch keeps its kind.
Result<network::UpdateSignature> fetch_patch_signature(const std::string& url, const CancelToken& cancel);

// A signature older than `newest` (the newest installed patch time) is refused: the deployment signed
// its patches out of order, which only the deployment can mend. The log says so.
Result<> check_patch_order(const std::string& url, const network::UpdateSignature& signature,
                           std::uint64_t newest);

// What a patch download brought: its length and its signature time (none without a key).
struct PatchFile {
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> signed_at;
};

// Downloads the patch into PATCH_ARCHIVE and verifies its bytes against `signature`. Download
// failures keep their kind (NoSpace carries the shortage); bytes the signature does not vouch for are
// Invalid and deleted.
Result<PatchFile> fetch_patch(const Sender<appcore::Progress>& sender, const std::string& url,
                              const network::UpdateSignature& signature, const CancelToken& cancel);

// Unpacks PATCH_ARCHIVE into tes3mp/ once the disk holds what it unpacks to (NoSpace otherwise).
// A Locked failure keeps the archive for the next try (the error's path names the held file);
// any other failure deletes it, unless cancelled.
Result<> unpack_patch(const Sender<appcore::Progress>& sender, const CancelToken& cancel);

// Records the installed patch (its id, then its signature time when it moved past `newest`), deletes
// the archive, applies a config patch it brought and logs the patch. Only the id record can fail.
Result<> record_patch(const std::string& url, const PatchFile& patch, std::uint64_t newest);

// The host every update address is built on (patches aside, which name their own): the status
// record's "updateAddress", else the built-in update host, under network::steered_update_host's
// rule. Without a status record, the built-in host.
Result<std::string> update_host_of(const std::optional<network::Api>& status);

// The address of a launcher file on the update host. The Windows names hold spaces, which are not
// allowed in an address and are sent as "%20".
std::string launcher_update_url(std::string_view host, std::string_view remote_path);

// Downloads the new launcher (`version` as announced) from `host` and checks it: `host` under the
// update host rule and the version newer, then its signature (when a key is set) before the download,
// then the whole length, the executable format and the signed bytes. Returns the local file to swap
// in; a file that fails a check is deleted.
Result<std::string> fetch_new_launcher(const Sender<appcore::Progress>& sender, const std::string& host,
                                       const std::string& version, const CancelToken& cancel);

// Swaps `fresh` in under `own_name`; the old file is kept as own_name + ".bak" and put back when the
// second rename fails, so a launcher always remains. The new file gets its execute bits.
Result<> swap_executable(const std::string& fresh, const std::string& own_name);

} // namespace velmora::install

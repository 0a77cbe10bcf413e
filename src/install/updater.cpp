#include "install/updater.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_set>

#include "appcore/archive.hpp"
#include "appcore/disk_space.hpp"
#include "appcore/endpoints.hpp"
#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "install/installed_patches.hpp"
#include "network/download.hpp"
#include "network/launcher_version.hpp"
#include "network/signature.hpp"
#include "network/url_path.hpp"
#include "network/url_policy.hpp"
#include "platform/file.hpp"
#include "platform/launcher_file.hpp"
#include "platform/platform.hpp"
#include "platform/platform_key.hpp"
#include "settings/openmwcfg.hpp"
#include "utils/text.hpp"

namespace velmora::install {

namespace {
constexpr std::string_view UPDATER_LOG = "launcher::network::master_client";

std::string first_bytes(const std::string& path, std::size_t count) {
    std::ifstream in(platform::to_path(path), std::ios::binary);
    std::string head(count, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

// The downloaded launcher must be the whole announced file, an executable this system runs, and the
// bytes its signature vouches for. The error says what it is not.
Result<> check_new_launcher(const std::string& path, std::uint64_t announced,
                            const network::UpdateSignature& signature) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(platform::to_path(path), ec);
    if (ec) return fail("cannot read " + path + ": " + platform::error_message(ec));
    if (size != announced)
        return fail(std::to_string(size) + " bytes on disk, " + std::to_string(announced) + " announced");
    if (!platform::is_own_executable(first_bytes(path, platform::EXECUTABLE_HEADER_BYTES)))
        return fail("not an executable of this platform");
    return network::verify_update_file(signature, path);
}

std::string signed_time_text(const std::optional<std::uint64_t>& time) {
    return time ? "signed at " + std::to_string(*time) : std::string("unsigned (no update key is set)");
}
} // namespace

Result<> check_launcher_folder_writable() {
    auto probed = platform::probe_writable(".");
    if (!probed)
        appcore::log::error(UPDATER_LOG, "The launcher folder is not writable: {}", probed.error().detail);
    return probed;
}

Result<> check_client_folder_writable() {
    // A missing client folder is the game files check's to report.
    auto probed = platform::probe_writable("tes3mp");
    if (probed || probed.error().kind == ErrorKind::NotFound) return {};
    appcore::log::error(UPDATER_LOG, "The tes3mp folder is not writable: {}", probed.error().detail);
    return probed;
}

std::vector<std::string> pending_patches(const network::Api& api, std::string_view platform_key,
                                         const std::vector<std::string>& installed) {
    std::unordered_set<std::string> known;
    for (const auto& id : installed) known.insert(network::normalise_url_path(id));
    // No list for this platform (or no "updates" at all) means nothing to install.
    std::vector<std::string> urls;
    if (!api.updates) return urls;
    auto it = api.updates->find(std::string(platform_key));
    if (it == api.updates->end()) return urls;
    for (const auto& url : it->second)
        if (known.insert(patch_id(url)).second) urls.push_back(url);
    return urls;
}

void apply_pending_config_patch() {
    if (auto r = settings::apply_openmw_patch(); !r)
        appcore::log::error(UPDATER_LOG, "Error while updating openmw.cfg: {}", r.error().detail);
}

Result<> check_client_folder() {
    std::error_code ec;
    auto st = std::filesystem::status(platform::to_path("tes3mp/"), ec);
    if (!ec && std::filesystem::exists(st)) return {};
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    appcore::log::error(UPDATER_LOG, "Error downloading update: {}", platform::error_message(ec));
    return fail(ErrorKind::NotFound, "tes3mp/: " + platform::error_message(ec));
}

void prepare_update_folder() {
    std::error_code ec;
    std::filesystem::create_directories(platform::to_path("tes3mp/update"), ec);
}

void discard_stale_archive(const std::vector<std::string>& pending) {
    // One without a record, or of a patch installed or withdrawn since, only takes room.
    const std::string archive(PATCH_ARCHIVE);
    if (!appcore::fs::exists(archive)) return;
    const auto tag = network::recorded_resume_tag(archive);
    if (tag && std::find(pending.begin(), pending.end(), *tag) != pending.end()) return;
    if (auto removed = network::remove_download(archive); !removed)
        appcore::log::warn(UPDATER_LOG, "Cannot delete the old {}: {}", archive, removed.error().detail);
    else
        appcore::log::info(UPDATER_LOG, "Deleted the old {} of no pending patch", archive);
}

Result<network::UpdateSignature> fetch_patch_signature(const std::string& url, const CancelToken& cancel) {
    // The status record names it: only an HTTPS address on a trusted host is fetched at all.
    if (auto allowed = network::check_download_url(url); !allowed) {
        appcore::log::error(UPDATER_LOG, "Error downloading patch: refused address {}: {}", url,
                            allowed.error().detail);
        return fail(ErrorKind::Network, "refused patch address " + url + ": " + allowed.error().detail);
    }
    // Its own name only: the time is checked apart (check_patch_order), as its refusal is the
    // deployment's to mend and is told differently.
    const network::SignatureRule rule{network::url_file_name(url), std::nullopt, std::nullopt};
    auto signature = network::fetch_update_signature(url, rule, cancel);
    if (!signature && signature.error().kind != ErrorKind::Cancelled)
        appcore::log::error(UPDATER_LOG, "Error downloading patch: {}: {}", url, signature.error().detail);
    return signature;
}

Result<> check_patch_order(const std::string& url, const network::UpdateSignature& signature,
                           std::uint64_t newest) {
    if (!signature.vouched) return {};
    auto in_order = network::check_signed_time(signature.facts, newest);
    if (in_order) return {};
    if (signature.facts.timestamp)
        appcore::log::error(
            UPDATER_LOG,
            "Patch {} is signed at {}, before the installed patch signed at {}: the deployment "
            "must sign its patches in the order they are listed",
            url, *signature.facts.timestamp, newest);
    else
        appcore::log::error(UPDATER_LOG,
                            "Patch {}: {}: the deployment must sign it with minisign's own comment", url,
                            in_order.error().detail);
    return fail(ErrorKind::Invalid,
                "signature " + signature.address + " refused: " + in_order.error().detail);
}

Result<PatchFile> fetch_patch(const Sender<appcore::Progress>& sender, const std::string& url,
                              const network::UpdateSignature& signature, const CancelToken& cancel) {
    const std::string archive(PATCH_ARCHIVE);
    network::DownloadOptions options;
    options.resume_tag = url; // a partial archive of another patch is never continued
    // Until the patch is recorded, a complete archive is taken as it is by the next try (one that
    // could not unpack because another program held a file), never downloaded again.
    options.keep_resume_record = true;
    auto downloaded = network::download_file(sender, url, archive, cancel, options);
    if (!downloaded) {
        appcore::log::error(UPDATER_LOG, "Error downloading patch: {}", url);
        return std::unexpected(downloaded.error());
    }
    if (auto verified = network::verify_update_file(signature, archive); !verified) {
        appcore::log::error(UPDATER_LOG, "Error downloading patch: {}: {}", url, verified.error().detail);
        (void)network::remove_download(archive);
        return std::unexpected(verified.error());
    }
    return PatchFile{*downloaded, signature.facts.timestamp};
}

Result<> unpack_patch(const Sender<appcore::Progress>& sender, const CancelToken& cancel) {
    const std::string archive(PATCH_ARCHIVE);
    auto size = appcore::unpacked_size(archive);
    if (!size) {
        appcore::log::error(UPDATER_LOG, "Error extracting archive: {}", size.error().detail);
        (void)network::remove_download(archive);
        return std::unexpected(size.error());
    }
    // The client folder must hold what the archive unpacks to, by the archive's own directory.
    if (auto shortage = appcore::check_free_space("tes3mp/", *size)) {
        appcore::log::error(UPDATER_LOG, "Not enough disk space to unpack {}: {} bytes needed, {} bytes free",
                            archive, shortage->needed, shortage->available);
        (void)network::remove_download(archive); // its own room goes back to the player
        return std::unexpected(appcore::space_error(*shortage, "not enough disk space to unpack " + archive));
    }
    sender.send(appcore::Progress{appcore::Phase::Unpacking, 0, 0});
    auto r = appcore::extract_archive(archive, "tes3mp/", sender, false, cancel);
    if (r) return {};
    appcore::log::error(UPDATER_LOG, "Error extracting archive: {}", r.error().detail);
    // A Locked archive is sound: it stays with its record, and the next try unpacks it without
    // downloading it again. A broken or lying one would otherwise be resumed as complete and fail
    // every later start.
    if (r.error().kind != ErrorKind::Locked && !cancel.cancelled()) (void)network::remove_download(archive);
    return r;
}

Result<> record_patch(const std::string& url, const PatchFile& patch, std::uint64_t newest) {
    const std::string archive(PATCH_ARCHIVE);
    const std::uint64_t signed_time = std::max(newest, patch.signed_at.value_or(0));
    // The id is recorded before the archive goes: an archive that cannot be deleted (a scanner holding
    // it) must not block Play nor bring the patch back at every start. A launcher killed before the
    // record finds the patch pending and unpacks the kept archive again.
    if (auto r = append_installed_patch(std::string(UPDATE_ID_PATH), patch_id(url)); !r) return r;
    // Its record goes first, so what stays is never continued as another patch: the next download
    // starts it afresh, and the next start deletes it (discard_stale_archive).
    if (auto removed = network::remove_download(archive); !removed)
        appcore::log::warn(UPDATER_LOG,
                           "Cannot delete {} after installing it: {}; it is deleted at the next start",
                           archive, removed.error().detail);
    // Without the record only the replay guard of later runs is weaker: logged, not fatal.
    if (signed_time != newest) (void)record_newest_patch_time(std::string(UPDATE_TIME_PATH), signed_time);
    appcore::log::info(UPDATER_LOG, "Installed patch {}: {} bytes, {}", patch_id(url), patch.bytes,
                       signed_time_text(patch.signed_at));
    apply_pending_config_patch();
    return {};
}

Result<std::string> update_host_of(const std::optional<network::Api>& status) {
    return network::steered_update_host(status ? status->update_address : std::nullopt);
}

std::string launcher_update_url(std::string_view host, std::string_view remote_path) {
    return "https://" + std::string(host) + utils::text::replace_all(remote_path, " ", "%20");
}

Result<> swap_executable(const std::string& fresh, const std::string& own_name) {
    const std::string bak = own_name + ".bak";
    // The platform's error names the held file (Locked) and what failed.
    if (auto moved = platform::rename_path(own_name, bak); !moved) return moved;
    if (auto moved = platform::rename_path(fresh, own_name); !moved) {
        (void)platform::rename_path(bak, own_name);
        return moved;
    }
    // Best effort, as the swap itself succeeded: the new file is in place either way.
    (void)platform::mark_executable(own_name);
    return {};
}

Result<std::string> fetch_new_launcher(const Sender<appcore::Progress>& sender, const std::string& host,
                                       const std::string& version, const CancelToken& cancel) {
    // The same rule as where the host was chosen: a caller cannot pass a folder of old releases.
    if (auto steered = network::steered_update_host(host); !steered) return std::unexpected(steered.error());
    auto file = platform::own_launcher_file(platform::platform_key());
    const std::string url = launcher_update_url(host, file.remote_path);
    if (!network::newer_launcher_version(version, appcore::endpoints::LAUNCHER_VERSION)) {
        const std::string detail = "version \"" + version + "\" is not newer than " +
                                   std::string(appcore::endpoints::LAUNCHER_VERSION);
        appcore::log::error(UPDATER_LOG, "Error downloading launcher update: {}: {}", url, detail);
        return fail(ErrorKind::Invalid, detail);
    }
    // The signature first: a missing or foreign one costs no download.
    const network::SignatureRule rule{network::url_file_name(url), std::nullopt, version};
    auto signature = network::fetch_update_signature(url, rule, cancel);
    if (!signature) {
        if (signature.error().kind != ErrorKind::Cancelled)
            appcore::log::error(UPDATER_LOG, "Error downloading launcher update: {}: {}", url,
                                signature.error().detail);
        return std::unexpected(signature.error());
    }
    network::DownloadOptions options;
    // A partial ".new" of another version (or another length) is never continued.
    options.resume_tag = version + " " + url;
    auto downloaded = network::download_file(sender, url, file.local_name, cancel, options);
    if (!downloaded) {
        appcore::log::error(UPDATER_LOG, "Error downloading launcher update: {}", url);
        return std::unexpected(downloaded.error());
    }
    appcore::log::info(UPDATER_LOG, "Downloaded launcher {}: {} bytes from {}", version, *downloaded, url);
    if (auto checked = check_new_launcher(file.local_name, *downloaded, *signature); !checked) {
        appcore::log::error(UPDATER_LOG, "Error downloading launcher update: {}: {}", url,
                            checked.error().detail);
        platform::remove_quietly(file.local_name);
        return fail(ErrorKind::Invalid, checked.error().detail);
    }
    if (signature->vouched)
        appcore::log::info(UPDATER_LOG, "Verified launcher {}: its signature matches{}", version,
                           signature->facts.timestamp
                               ? ", signed at " + std::to_string(*signature->facts.timestamp)
                               : std::string());
    else
        appcore::log::info(UPDATER_LOG, "Checked launcher {}: unsigned (no update key is set)", version);
    return file.local_name;
}

} // namespace velmora::install

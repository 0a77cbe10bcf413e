/*
 * Checks a published release tree with the launcher's own decoding, signature and trust rules, and
 * collects readable faults instead of stopping at the first. check_tree drives one Checker in a
 * fixed order. status decodes the status file, and only when it decodes do patches, update_host,
 * launchers and manifest run. patches records the newest patch signature time, which manifest
 * later compares with the manifest's patchTime, so patches must come first. manifest goes on to
 * unpack the full-client archive into a temporary folder and match it file by file; dry_run
 * separately lists what one launcher version and platform would fetch.
 */
#include "release_check.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include <unistd.h>

#include "appcore/archive.hpp"
#include "appcore/channel.hpp"
#include "client_listing.hpp"
#include "install/client_manifest.hpp"
#include "install/client_verify.hpp"
#include "install/installed_patches.hpp"
#include "install/updater.hpp"
#include "install/zip_directory.hpp"
#include "network/launcher_version.hpp"
#include "network/url_path.hpp"
#include "network/url_policy.hpp"
#include "platform/launcher_file.hpp"
#include "release_tree.hpp"
#include "release_versions.hpp"

namespace fs = std::filesystem;

namespace velmora::release {

namespace {

// Files the launcher writes itself once the client is installed: listed without "keep", a repair
// would overwrite the launcher's records with the archive's.
const std::vector<std::string> LAUNCHER_RECORDS = {"tes3mp/resources/updateId",
                                                   "tes3mp/resources/updateTime"};

// Reads exactly length bytes starting at first; a seek past the end or a short read gives nothing
// rather than a partial string.
std::optional<std::string> read_range(const fs::path& file, std::uint64_t first, std::uint64_t length) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(length, '\0');
    if (!in.seekg(static_cast<std::streamoff>(first)) ||
        !in.read(bytes.data(), static_cast<std::streamsize>(length)))
        return std::nullopt;
    return bytes;
}

// The entry names of an archive's central directory, read as a repair reads a remote archive.
Result<std::vector<std::string>> entry_names(const fs::path& file) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(file, ec);
    if (ec) return fail("cannot read it");
    // Only the file's last TAIL_LENGTH bytes are read to find the directory, or the whole file
    // when it is shorter, in which case first is 0.
    const std::uint64_t first = size > install::zip::TAIL_LENGTH ? size - install::zip::TAIL_LENGTH : 0;
    auto tail = read_range(file, first, size - first);
    if (!tail) return fail("cannot read it");
    auto location = install::zip::find_directory(*tail, first, size);
    // When the end record points to a Zip64 record, the 56 bytes there replace the location; if
    // they cannot be read, the first location stays.
    if (location && location->zip64_record_at)
        if (auto record = read_range(file, *location->zip64_record_at, 56))
            location = install::zip::read_zip64_end_record(*record, size);
    if (!location) return std::unexpected(location.error());
    auto directory = read_range(file, location->offset, location->size);
    if (!directory) return fail("cannot read its directory");
    auto entries = install::zip::read_directory(*directory, *location);
    if (!entries) return std::unexpected(entries.error());
    std::vector<std::string> names;
    for (const auto& e : *entries) names.push_back(e.name);
    return names;
}

// Holds the tree, the options by reference (so a Checker must not outlive them) and the report
// every step appends to. Later steps read report.status and report.newest_patch_time, which
// earlier steps set.
struct Checker {
    fs::path tree;
    const CheckOptions& options;
    CheckReport report;

    void fault(const std::string& where, const std::string& what) {
        report.faults.push_back(where + ": " + what);
    }

    // Faults name files relative to the tree with forward slashes: tree/files/a.zip appears as
    // files/a.zip.
    std::string in_tree(const fs::path& file) const { return file.lexically_relative(tree).generic_string(); }

    // The file and its signature are there and the signature verifies; its facts, else a fault.
    std::optional<network::SignedFacts>
    signed_file(const fs::path& file, const network::SignatureRule& rule,
                const std::string& if_missing = "launchers that are told of it fail to download it") {
        const std::string where = in_tree(file);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            fault(where, "missing: " + if_missing);
            return std::nullopt;
        }
        // Each refusal returns at its first reason, so one file adds at most one fault.
        auto facts = signed_facts(file, options.key);
        if (!facts) {
            fault(where, facts.error().detail);
            return std::nullopt;
        }
        if (auto ok = network::check_signed_facts(*facts, rule); !ok) {
            fault(where, "signature refused: " + ok.error().detail);
            return std::nullopt;
        }
        return *facts;
    }

    // report.status is set even when errorState is true, so the later checks still run; a missing
    // or undecodable file leaves it empty, and check_tree stops there.
    void status() {
        const fs::path file = tree / STATUS_FILE;
        auto text = read_file(file);
        if (!text) return fault(std::string(STATUS_FILE), "missing");
        auto api = network::decode_api(*text);
        if (!api)
            return fault(std::string(STATUS_FILE),
                         "launchers cannot decode it (" + api.error().detail + ") and never update");
        if (api->error_state)
            fault(std::string(STATUS_FILE), "\"errorState\" is true: every launcher reports a network error");
        report.status = *api;
    }

    // Every listed patch: an allowed address, its file and a signature a fresh install accepts in
    // list order (the launcher refuses a patch signed before the newest one it installed).
    void patches() {
        const auto& api = *report.status;
        if (!api.updates) return;
        // Copied into an ordered map so the platforms, and their faults, come in key order.
        std::map<std::string, std::vector<std::string>> lists(api.updates->begin(), api.updates->end());
        for (const auto& [key, urls] : lists) {
            if (key != "win32" && key != "win64")
                fault(std::string(STATUS_FILE),
                      "\"updates\" has a list for \"" + key + "\", which no launcher reads");
            // newest restarts at 0 for each platform's list, while report.newest_patch_time keeps
            // the greatest over all lists. With win32 patches at 10 and 20 and win64 at 15, the
            // lists end at 20 and 15, and the report holds 20.
            std::uint64_t newest = 0;
            for (const auto& url : urls) {
                // Entries spelled "null" are skipped, here as in dry_run.
                if (url == "null") continue;
                const std::string where = "updates." + key + " " + url;
                // A refused address is named, and its file still checked for the faults behind it.
                if (auto ok = network::check_download_url(url, options.trusted_hosts); !ok)
                    fault(where, "launchers refuse the address: " + ok.error().detail);
                auto file = served_file(tree, url);
                if (!file) {
                    fault(where, "no file of the update host");
                    continue;
                }
                // The rule gets the file name taken from the URL and the newest time so far, so a
                // patch signed before an earlier one in the same list is refused.
                auto facts = signed_file(*file, {network::url_file_name(url), newest, std::nullopt});
                if (!facts) continue;
                // A signature without a timestamp counts as 0 and leaves newest unchanged.
                newest = std::max(newest, facts->timestamp.value_or(0));
                report.newest_patch_time = std::max(report.newest_patch_time, newest);
                // Entry names are checked only for an archive whose unpacked size could be read.
                if (auto size = appcore::unpacked_size(file->string()); !size)
                    fault(in_tree(*file), "launchers cannot unpack it: " + size.error().detail);
                else
                    patch_entries(*file);
            }
        }
    }

    // A patch unpacks into tes3mp/: an entry launchers skip never arrives, and one over a file the
    // launcher keeps itself replaces the player's records.
    void patch_entries(const fs::path& file) {
        auto names = entry_names(file);
        if (!names) return fault(in_tree(file), "launchers cannot read it: " + names.error().detail);
        for (const auto& name : *names) {
            // Names rejected by safe_entry_name are reported. Accepted ones are placed under
            // tes3mp/ and tested against the default excludes and the launcher's updateId and
            // updateTime records.
            const auto safe = appcore::safe_entry_name(name);
            if (!safe) {
                fault(in_tree(file), "entry \"" + name + "\" is skipped by launchers");
                continue;
            }
            const std::string path = "tes3mp/" + *safe;
            if (tools::matches(tools::DEFAULT_EXCLUDE, path) || tools::matches(LAUNCHER_RECORDS, path))
                fault(in_tree(file), "entry \"" + name + "\" overwrites the launcher's own " + path);
        }
    }

    // Works on a copy of the status with the win32 override applied; check_tree drops the returned
    // host and keeps only the fault.
    std::optional<std::string> update_host() {
        auto api = *report.status;
        network::override_update_address(api, "win32");
        auto host = network::steered_update_host(api.update_address, options.trusted_hosts);
        if (!host) {
            fault(std::string(STATUS_FILE), "launchers refuse the update host: " + host.error().detail);
            return std::nullopt;
        }
        return *host;
    }

    void launchers() {
        const auto& announced = report.status->launcher_version;
        if (!announced) return;
        // The announced version is weighed against the given field versions plus every version in
        // the tree's history except the announced one itself.
        std::vector<std::string> field = options.field_versions;
        for (const auto& v : version_history(tree))
            if (!network::same_launcher_version(v, *announced)) field.push_back(v);
        if (auto refusal = version_refusal(*announced, field))
            fault("launcherVersion " + *announced, *refusal);
        // Every Windows launcher fetches one of the two Windows builds; the Linux build is checked when
        // the deployment ships one.
        const auto names = launcher_file_names();
        for (const auto& name : names) {
            std::error_code ec;
            // Only the last of the launcher file names may be absent; every other one must exist
            // and carry a signature for the announced version.
            if (name == names.back() && !fs::exists(tree / FILES_DIR / name, ec)) continue;
            signed_file(tree / FILES_DIR / name, {name, std::nullopt, *announced});
        }
    }

    void manifest() {
        const fs::path file = tree / FILES_DIR / "client" / std::string(install::CLIENT_MANIFEST_NAME);
        if (!signed_file(file, {std::string(install::CLIENT_MANIFEST_NAME), std::nullopt, std::nullopt},
                         "launchers cannot check, repair or install the client"))
            return;
        const std::string where = in_tree(file);
        auto parsed = install::parse_client_manifest(read_file(file).value_or(""));
        if (!parsed) return fault(where, "launchers refuse it: " + parsed.error().detail);
        // A manifest without patchTime counts as 0, which matches only a newest patch time of 0,
        // for example when no patch is listed.
        const std::uint64_t patch_time = parsed->patch_time.value_or(0);
        // A patchTime of 100 against a newest patch signed at 150 means a patch went out without a
        // new manifest; a patchTime of 200 against 150 claims a patch that is not listed.
        if (patch_time != report.newest_patch_time)
            fault(where,
                  "\"patchTime\" is " + std::to_string(patch_time) +
                      ", the newest listed patch was signed at " + std::to_string(report.newest_patch_time) +
                      (patch_time < report.newest_patch_time
                           ? ": a patch was published without a new manifest, and patched launchers refuse it"
                           : ": it claims a patch that is not listed"));
        for (const auto& f : parsed->files) {
            // A file the launcher makes is reported even when marked keep; the launcher's update
            // records are accepted only when marked keep.
            if (tools::matches(tools::DEFAULT_EXCLUDE, f.path))
                fault(where, f.path + " is the launcher's own file; a repair would overwrite it");
            else if (!f.keep && tools::matches(LAUNCHER_RECORDS, f.path))
                fault(where,
                      f.path +
                          " is written by the launcher after each patch; list it as \"keep\" or not at all");
            // Only the last path component is compared, so a launcher executable is caught in any
            // folder. A path without '/' is compared whole, since rfind gives npos and npos + 1
            // wraps to 0.
            const auto name = f.path.substr(f.path.rfind('/') + 1);
            for (const auto& own : launcher_file_names())
                if (name == own)
                    fault(where, f.path + " is a launcher executable; the client must not carry one");
        }
        archive(*parsed, where);
    }

    // The archive holds exactly the manifest's files, each of the listed size and hash: a repair
    // fetches these entries and refuses any whose bytes do not match.
    void archive(const install::ClientManifest& manifest, const std::string& where) {
        std::optional<fs::path> file;
        if (manifest.archive.starts_with("https://")) {
            if (auto ok = network::check_download_url(manifest.archive, options.trusted_hosts); !ok)
                return fault(where, "launchers refuse the archive address: " + ok.error().detail);
            file = served_file(tree, manifest.archive);
        } else if (const auto path = network::normalise_url_path(manifest.archive); !path.empty()) {
            file = tree / FILES_DIR / fs::path(path);
        }
        std::error_code ec;
        if (!file || !fs::is_regular_file(*file, ec))
            return fault(where, "the archive \"" + manifest.archive + "\" is not in files/");
        // mkdtemp replaces the XXXXXX in place with a fresh folder name; the folder is removed
        // afterwards whether unpacking succeeded or not.
        std::string pattern = (fs::temp_directory_path(ec) / "velmora-release-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return fault(in_tree(*file), "cannot make a folder to unpack it into");
        const fs::path scratch = pattern;
        // extract_archive takes a progress sender; the receiver is left unread here.
        auto [sender, receiver] = make_channel<appcore::Progress>();
        if (auto ok = appcore::extract_archive(file->string(), scratch.string(), sender, false); !ok) {
            fault(in_tree(*file), "launchers cannot unpack it: " + ok.error().detail);
        } else {
            compare(manifest, scratch, in_tree(*file));
        }
        fs::remove_all(scratch, ec);
    }

    void compare(const install::ClientManifest& manifest, const fs::path& unpacked,
                 const std::string& where) {
        // listed gathers every manifest path so the second pass can name archive files the
        // manifest leaves out.
        std::set<std::string> listed;
        CancelToken never;
        for (const auto& f : manifest.files) {
            listed.insert(f.path);
            const fs::path entry = unpacked / f.path;
            std::error_code ec;
            // A missing entry makes file_size fail, so it is reported as absent and not hashed.
            const auto size = fs::file_size(entry, ec);
            if (ec) {
                fault(where, f.path + " is in the manifest but not in the archive");
                continue;
            }
            auto digest = install::sha256_of_file(entry.string(), never);
            // A size or hash mismatch gives one fault each; the sizes shown may be equal when only
            // the hash differs.
            if (size != f.size || !digest || *digest != f.sha256)
                fault(where, f.path + " differs from the manifest (" + std::to_string(size) +
                                 " bytes, manifest " + std::to_string(f.size) +
                                 "): a repair refuses the entry");
        }
        std::error_code ec;
        // An iteration error ends the walk without a fault; only regular files count, so folders
        // in the archive are never faults.
        for (auto it = fs::recursive_directory_iterator(unpacked, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            const std::string path = it->path().lexically_relative(unpacked).generic_string();
            if (!listed.contains(path)) fault(where, path + " is in the archive but not in the manifest");
        }
    }
};

} // namespace

// The signature is looked for beside the file with .minisig appended (a.zip gives a.zip.minisig),
// verified with the key, and the facts of its trusted comment are returned.
Result<network::SignedFacts> signed_facts(const fs::path& file, const network::PublicKey& key) {
    auto minisig = read_file(fs::path(file.string() + ".minisig"));
    if (!minisig)
        return fail("no signature (" + file.filename().string() + ".minisig): launchers refuse the file");
    auto comment = network::verify_minisign(file.string(), *minisig, key);
    if (!comment) return fail("signature refused: " + comment.error().detail);
    return network::read_trusted_comment(*comment);
}

CheckReport check_tree(const fs::path& tree, const CheckOptions& options) {
    Checker c{tree, options, {}};
    c.status();
    if (!c.report.status) return c.report;
    c.patches();
    c.update_host();
    c.launchers();
    c.manifest();
    return c.report;
}

// Traces one launcher run against the tree. A newer announced launcher means a self-update and
// nothing else; otherwise the patches pending for the platform are listed with their sizes and a
// total.
std::vector<std::string> dry_run(const fs::path& tree, const network::Api& status, const DryRun& run) {
    std::vector<std::string> lines;
    auto api = status;
    network::override_update_address(api, run.platform_key);
    const std::string host = api.update_address.value_or("<built-in update host>");
    std::uint64_t total = 0;
    auto size_of = [&total](const std::optional<fs::path>& file) -> std::string {
        std::error_code ec;
        // A missing file shows as "missing" and adds nothing to total.
        const auto size = file ? fs::file_size(*file, ec) : 0;
        if (!file || ec) return "missing";
        total += size;
        return std::to_string(size) + " bytes";
    };
    if (api.launcher_version && network::newer_launcher_version(*api.launcher_version, run.version)) {
        // launcher_file_for gets true for every platform key except linux.
        const auto file = platform::launcher_file_for(run.platform_key, run.platform_key != "linux");
        // remote_path's first character is dropped so it joins under files/ as a relative path.
        const auto bytes = size_of(tree / FILES_DIR / file.remote_path.substr(1));
        lines.push_back("self-update to " + *api.launcher_version + ": fetch " +
                        install::launcher_update_url(host, file.remote_path) + " (" + bytes +
                        ") and its .minisig; no patch in this run");
        return lines;
    }
    lines.push_back("no self-update (" + api.launcher_version.value_or("no version") + " is not newer than " +
                    run.version + ")");
    std::vector<std::string> installed;
    // As the installed patches file holds them: ids, or whole addresses in the older form.
    for (const auto& p : run.installed)
        installed.push_back(p.starts_with("https://") ? install::patch_id(p) : p);
    for (const auto& url : install::pending_patches(api, run.platform_key, installed)) {
        if (url == "null") continue;
        lines.push_back("fetch " + url + " (" + size_of(served_file(tree, url)) +
                        ") and its .minisig, unpack into tes3mp/");
    }
    lines.push_back("patches: " + std::to_string(total) + " bytes in all");
    return lines;
}

} // namespace velmora::release

/*
 * Publishes patches, full-client archives and launcher builds into the release tree, and makes key
 * pairs. Each publishing entry point first builds a StagingGuard, which clears staged leftovers
 * and clears them again unless the run marks itself published. New files are written and signed
 * under a ".new" name, then renamed into place, so a file is named by anything only once it
 * exists: the patch, the client archive, the manifest, then the status record. stage_client
 * rebuilds the client from the reference copy with the patch unpacked, zips it deterministically,
 * names the archive after its hash and signs a manifest for it. The status record is kept as raw
 * JSON for editing, and is written only after it decodes the way launchers decode it.
 */
#include "release_publish.hpp"

#include <algorithm>
#include <chrono>
#include <map>

#include <nlohmann/json.hpp>
#include <zip.h>

#include "appcore/archive.hpp"
#include "appcore/channel.hpp"
#include "appcore/fs.hpp"
#include "client_listing.hpp"
#include "install/client_manifest.hpp"
#include "install/client_verify.hpp"
#include "install/installed_patches.hpp"
#include "minisign_tool.hpp"
#include "network/launcher_version.hpp"
#include "network/master_client.hpp"
#include "network/signature.hpp"
#include "network/url_path.hpp"
#include "release_tree.hpp"
#include "release_versions.hpp"
#include "utils/text.hpp"

namespace fs = std::filesystem;

namespace velmora::release {

namespace {

constexpr time_t FIXED_TIME = 1704067200; // any fixed moment: the same folder gives the same archive
// The suffix is appended to the whole name, not swapped for the extension, so "x.zip" stages as
// "x.zip.new". remove_staged deletes any file under files/ whose name ends in it.
constexpr std::string_view STAGED = ".new";

// Wall-clock seconds since the Unix epoch. These are compared with timestamps read from published
// trusted comments, so both must use the same unit.
std::uint64_t now_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// What a published signature says, read without verifying: only to pick the next time and version.
network::SignedFacts published_facts(const fs::path& file) {
    // A missing signature file yields empty facts, so timestamp and version are absent and callers
    // fall back to 0 or "no version".
    auto text = read_file(fs::path(file.string() + ".minisig"));
    if (!text) return {};
    constexpr std::string_view TRUSTED = "trusted comment: ";
    // Only the first "trusted comment: " line counts. Nothing here checks it against a key, so
    // these facts steer choices and never decide trust.
    for (const auto& line : utils::text::split(*text, '\n'))
        if (line.starts_with(TRUSTED))
            return network::read_trusted_comment(std::string_view(line).substr(TRUSTED.size()));
    return {};
}

// On failure the error names the target. The staged file stays where it is and the StagingGuard
// removes it.
Result<> rename_into_place(const fs::path& staged, const fs::path& target) {
    std::error_code ec;
    fs::rename(staged, target, ec);
    if (ec) return fail("cannot publish " + target.string() + ": " + ec.message());
    return {};
}

// "files/patches/a.zip" becomes "files/patches/a.zip.new"; a directory such as client/tes3mp
// becomes client/tes3mp.new.
fs::path staged(const fs::path& target) {
    return fs::path(target.string() + std::string(STAGED));
}

// What a run stages and has not published: removed before a run and after a failed one, so neither
// a failure nor a leftover is ever served.
void remove_staged(const fs::path& tree) {
    // Errors are only collected: an unreadable tree removes less but never fails the run.
    std::error_code ec;
    std::vector<fs::path> leftovers;
    // Paths are gathered first and removed afterwards, so deleting entries does not disturb the
    // walk that is still under way.
    for (auto it = fs::recursive_directory_iterator(tree / FILES_DIR, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename().string().ends_with(STAGED)) leftovers.push_back(it->path());
    for (const auto& p : leftovers) fs::remove(p, ec);
    // The staged reference client sits outside files/, so it is removed separately, as a whole
    // directory.
    fs::remove_all(staged(tree / REFERENCE_CLIENT), ec);
}

// Built first in every publishing entry point. Its destructor runs on every early return, so a run
// that stops at any step takes its staged files with it. The run sets published only after its
// last rename.
struct StagingGuard {
    fs::path tree;
    bool published = false;
    explicit StagingGuard(fs::path t) : tree(std::move(t)) { remove_staged(tree); }
    ~StagingGuard() {
        if (!published) remove_staged(tree);
    }
};

// The ordered JSON is what gets edited and rewritten, so the record's other keys and their order
// survive. The decoded Api is what decisions read.
struct Status {
    nlohmann::ordered_json json;
    network::Api api;
};

Result<Status> read_status(const fs::path& tree) {
    auto text = read_file(tree / STATUS_FILE);
    if (!text) return fail((tree / STATUS_FILE).string() + " is missing");
    auto api = network::decode_api(*text);
    if (!api) return fail(std::string(STATUS_FILE) + ": launchers cannot decode it: " + api.error().detail);
    // With exceptions turned off, a parse failure gives a discarded value instead of throwing.
    return Status{nlohmann::ordered_json::parse(*text, nullptr, false), *api};
}

// Written beside its final name, read back as launchers read it, then renamed over.
Result<> write_status(const fs::path& tree, const nlohmann::ordered_json& json) {
    const std::string text = json.dump(2) + "\n";
    // A record launchers could not decode is refused before anything is written, so the old record
    // stays served.
    if (auto api = network::decode_api(text); !api)
        return fail("the new status record would not decode: " + api.error().detail);
    return appcore::fs::write_file_atomic((tree / STATUS_FILE).string(), text);
}

Result<> copy_into(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // Only the copy's error is reported, because ec is overwritten here. A directory that cannot
    // be made shows up as a failed copy.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail("cannot copy " + from.string() + ": " + ec.message());
    return {};
}

// The address patches live at: beside the newest listed one, else the update host's patches/.
Result<std::string> patch_base(const Status& status, const std::string& given) {
    if (!given.empty())
        return utils::text::trim(given).ends_with('/') ? given.substr(0, given.size() - 1) : given;
    if (status.api.updates)
        for (const auto& [key, urls] : *status.api.updates)
            for (auto it = urls.rbegin(); it != urls.rend(); ++it)
                if (*it != "null" && it->find('/') != std::string::npos) return it->substr(0, it->rfind('/'));
    if (status.api.update_address)
        return "https://" + *status.api.update_address + "/" + std::string(PATCH_FOLDER);
    return fail("no patch is listed and no \"updateAddress\" is set: give --url-base https://HOST/patches");
}

// Considers only listed addresses that map onto a file in the tree. A missing or unparsable
// signature counts as 0, and a record with no updates gives 0.
std::uint64_t newest_listed_patch(const fs::path& tree, const network::Api& api) {
    std::uint64_t newest = 0;
    if (!api.updates) return newest;
    for (const auto& [key, urls] : *api.updates)
        for (const auto& url : urls)
            if (auto file = served_file(tree, url))
                newest = std::max(newest, published_facts(*file).timestamp.value_or(0));
    return newest;
}

// The patched copy of the reference client, its full archive and its signed manifest, staged.
struct ClientStage {
    // The staged copy (client/tes3mp.new). archive and manifest hold final paths, and their staged
    // forms are staged(archive) and staged(manifest).
    fs::path client;
    fs::path archive; // files/client/tes3mp-client-<time>.zip
    fs::path manifest;
};

// Without a patch (an empty `patch`), the reference client as it is, at its own patch state.
Result<ClientStage> stage_client(const fs::path& tree, const fs::path& patch, const std::string& url,
                                 std::uint64_t signed_at, const SecretKey& key) {
    const fs::path reference = tree / REFERENCE_CLIENT;
    std::error_code ec;
    if (!fs::is_directory(reference, ec))
        return fail(reference.string() + " is missing: put the full client there before the first patch");
    ClientStage stage{staged(reference), {}, {}};
    // An earlier staged copy is removed first, so no file from a failed run survives into this
    // copy.
    fs::remove_all(stage.client, ec);
    fs::copy(reference, stage.client, fs::copy_options::recursive, ec);
    if (ec) return fail("cannot copy the reference client: " + ec.message());
    // The branch is skipped for publish_client: without a patch, the reference client's own id and
    // time records are left as they are.
    if (!patch.empty()) {
        // Unpacked by the launcher's own code, as a player's launcher will.
        auto [sender, receiver] = make_channel<appcore::Progress>();
        if (auto ok = appcore::extract_archive(patch.string(), stage.client.string(), sender, false); !ok)
            return fail("the patch does not unpack: " + ok.error().detail);
        const fs::path resources = stage.client / "resources";
        fs::create_directories(resources, ec);
        // The patch's id, taken from its address, is appended to resources/updateId, and signed_at
        // becomes the recorded newest patch time. The staged client then carries the patch state
        // it will be listed with.
        if (auto ok =
                install::append_installed_patch((resources / "updateId").string(), install::patch_id(url));
            !ok)
            return std::unexpected(ok.error());
        if (auto ok = install::record_newest_patch_time((resources / "updateTime").string(), signed_at); !ok)
            return std::unexpected(ok.error());
    }
    // Named after its bytes: the archive a published manifest names is never replaced under it, and
    // the same client gives the same name.
    const fs::path built = tree / FILES_DIR / "client" / ("tes3mp-client.zip" + std::string(STAGED));
    fs::create_directories(built.parent_path(), ec);
    if (auto ok = zip_folder(stage.client, "tes3mp/", built); !ok) return std::unexpected(ok.error());
    CancelToken never;
    auto digest = install::sha256_of_file(built.string(), never);
    if (!digest) return fail("cannot read " + built.string());
    // The first 16 hex digits of the archive's SHA-256 form the name, "client/tes3mp-client-<16
    // hex>.zip". This relative path is what the manifest records.
    const std::string archive_path =
        "client/tes3mp-client-" + install::sha256_hex(*digest).substr(0, 16) + ".zip";
    stage.archive = tree / FILES_DIR / archive_path;
    // The archive is moved to the staged form of its hashed name. An unchanged client therefore
    // targets the very archive already served, and the later rename replaces it with identical
    // bytes.
    fs::rename(built, staged(stage.archive), ec);
    if (ec) return fail("cannot stage " + stage.archive.string() + ": " + ec.message());
    // The manifest lists the staged client's files, with the archive path and signed_at as its
    // patch state.
    auto manifest = tools::list_client(stage.client.string(), {archive_path, signed_at});
    if (!manifest) return fail("the patched client cannot be listed: " + manifest.error().detail);
    stage.manifest = tree / FILES_DIR / "client" / std::string(install::CLIENT_MANIFEST_NAME);
    if (auto ok = appcore::fs::write_file_atomic(staged(stage.manifest).string(),
                                                 install::write_client_manifest(*manifest));
        !ok)
        return std::unexpected(ok.error());
    // The manifest's signature time is never older than the patch state it lists. In
    // publish_client an old updateTime, say 500 against a clock at 2000, signs at 2000.
    const auto manifest_time = std::max(now_seconds(), signed_at);
    // The signature is written as "<manifest>.new.minisig", and publish renames it to
    // "<manifest>.minisig".
    if (auto ok =
            sign_file(key, staged(stage.manifest).string(), staged(stage.manifest).string() + ".minisig",
                      trusted_comment(manifest_time, std::string(install::CLIENT_MANIFEST_NAME)));
        !ok)
        return std::unexpected(ok.error());
    return stage;
}

// Archives of the client no manifest names any more, but the one before the newest: a launcher that
// read the previous manifest may still be fetching from it.
void remove_old_archives(const fs::path& tree, const fs::path& newest, const std::string& previous) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tree / FILES_DIR / "client", ec)) {
        const auto name = entry.path().filename().string();
        if (!name.starts_with("tes3mp-client-") || !name.ends_with(".zip")) continue;
        // Archives named like a versioned client archive survive only as the new one or the one
        // the manifest named before this run. Staged "….zip.new" files never match the name test.
        if (entry.path() == newest || "client/" + name == previous) continue;
        fs::remove(entry.path(), ec);
    }
}

} // namespace

Result<> zip_folder(const fs::path& dir, const std::string& prefix, const fs::path& archive_path) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // Any listing error ends the walk and fails the run, so a partial listing never turns into an
    // archive.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() || it->is_directory()) entries.push_back(it->path());
    if (ec) return fail("cannot list " + dir.string() + ": " + ec.message());
    // Sorted so the entry order does not depend on how the file system happens to list
    // directories.
    std::sort(entries.begin(), entries.end());
    fs::remove(archive_path, ec);
    int err = 0;
    zip_t* zip = zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!zip) return fail("cannot create " + archive_path.string());
    for (const auto& p : entries) {
        const std::string name = prefix + p.lexically_relative(dir).generic_string();
        zip_int64_t index = -1;
        // Directories get entries of their own, so empty folders survive the round trip.
        if (fs::is_directory(p)) {
            index = zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8);
        } else if (zip_source_t* source = zip_source_file(zip, p.c_str(), 0, -1)) {
            index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) zip_source_free(source);
        }
        // Every entry gets FIXED_TIME, so the files' own modification times never reach the bytes.
        if (index < 0 || zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), FIXED_TIME, 0) != 0) {
            // Discarding abandons the changes, so the failed archive is not written out at close.
            zip_discard(zip);
            return fail("cannot add " + name + " to " + archive_path.string());
        }
    }
    // Closing is what writes the archive. A failed close leaves the handle open, so it is
    // discarded.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return fail("cannot write " + archive_path.string());
    }
    return {};
}

Result<std::string> publish_patch(const PatchOptions& o) {
    StagingGuard staging(o.tree);
    // The name is signed and becomes part of an address: plain characters only, so it reads the same
    // in both.
    const bool plain = std::all_of(o.name.begin(), o.name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.';
    });
    // "2024-05.zip" passes. "a b.zip", "x.tar" and ".zip" are refused, the last for starting with
    // a dot.
    if (!plain || !o.name.ends_with(".zip") || o.name.starts_with("."))
        return fail(
            "the patch name must be a file name of letters, digits, '-', '_' and '.', ending in .zip: " +
            o.name);
    auto status = read_status(o.tree);
    if (!status) return std::unexpected(status.error());
    auto base = patch_base(*status, o.url_base);
    if (!base) return std::unexpected(base.error());
    const std::string url = *base + "/" + o.name;
    // The address is mapped onto the tree, for example ".../patches/2024-05.zip" onto
    // files/patches/2024-05.zip. An address with no path, or with a query, has no file there.
    const auto file = served_file(o.tree, url);
    std::error_code ec;
    if (!file) return fail(url + " is no address of the update host");
    // A file nothing lists yet is what a failed run left: it is made anew.
    if (status->api.updates)
        for (const auto& [key, urls] : *status->api.updates)
            if (std::find(urls.begin(), urls.end(), url) != urls.end())
                return fail(url + " is listed already: give the patch a new name");
    // Every file of the patch must be one a client can hold.
    for (auto it = fs::recursive_directory_iterator(o.folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are refused outright. Other non-regular entries, such as directories, pass
        // unchecked.
        if (it->is_symlink()) return fail(it->path().string() + " is a link");
        if (!it->is_regular_file()) continue;
        // Each path is checked in the form the manifest will hold it, under the client folder
        // prefix.
        const std::string path = "tes3mp/" + it->path().lexically_relative(o.folder).generic_string();
        if (auto ok = install::check_manifest_path(path); !ok) return std::unexpected(ok.error());
        // The launcher keeps these itself; the patch's own record is written by it, not shipped.
        if (tools::matches(tools::DEFAULT_EXCLUDE, path) || path == install::UPDATE_ID_PATH ||
            path == install::UPDATE_TIME_PATH)
            return fail(path + " is the launcher's own file: a patch must not carry it");
    }
    // The walk stops at its first error, and the error is reported here rather than inside the
    // loop.
    if (ec) return fail("cannot list " + o.folder.string() + ": " + ec.message());
    // Signed after every listed patch: a launcher refuses a patch older than the newest it installed.
    const std::uint64_t signed_at = std::max(now_seconds(), newest_listed_patch(o.tree, status->api) + 1);
    fs::create_directories(file->parent_path(), ec);
    // The archive holds the client folder's contents: the launcher unpacks it into tes3mp/.
    if (auto ok = zip_folder(o.folder, "", staged(*file)); !ok) return std::unexpected(ok.error());
    if (auto ok = sign_file(o.secret_key, staged(*file).string(), staged(*file).string() + ".minisig",
                            trusted_comment(signed_at, o.name));
        !ok)
        return std::unexpected(ok.error());
    // The client is built from the staged archive, the very bytes that were just signed.
    auto client = stage_client(o.tree, staged(*file), url, signed_at, o.secret_key);
    if (!client) return std::unexpected(client.error());
    // This still reads the manifest that is published now, since nothing has been renamed yet. An
    // unparsable one leaves no previous archive to keep.
    const auto previous = install::parse_client_manifest(read_file(client->manifest).value_or(""));

    // Nothing points at the new patch and archive yet; then the manifest names the archive; then the
    // status record names the patch.
    for (const auto& [from, to] : std::vector<std::pair<fs::path, fs::path>>{
             {fs::path(staged(*file).string() + ".minisig"), fs::path(file->string() + ".minisig")},
             {staged(*file), *file},
             {staged(client->archive), client->archive},
             {fs::path(staged(client->manifest).string() + ".minisig"),
              fs::path(client->manifest.string() + ".minisig")},
             {staged(client->manifest), client->manifest}})
        if (auto ok = rename_into_place(from, to); !ok) return std::unexpected(ok.error());
    // Appended to each platform's list the record has, or to both when it has none.
    auto& updates = status->json["updates"];
    // A missing or non-object "updates" is replaced with an empty object before appending.
    if (!updates.is_object()) updates = nlohmann::ordered_json::object();
    const bool none = !updates.contains("win32") && !updates.contains("win64");
    for (const char* key : {"win32", "win64"}) {
        // With a list for only "win64", the address goes to win64 alone. With neither, both lists
        // are made.
        if (!none && !updates.contains(key)) continue;
        // An entry that is not an array is replaced, so the address starts a new list.
        if (!updates[key].is_array()) updates[key] = nlohmann::ordered_json::array();
        updates[key].push_back(url);
    }
    // Launchers learn of the patch only here, after the patch, archive and manifest are all in
    // place.
    if (auto ok = write_status(o.tree, status->json); !ok) return std::unexpected(ok.error());
    remove_old_archives(o.tree, client->archive, previous ? previous->archive : "");
    const fs::path reference = o.tree / REFERENCE_CLIENT, old = fs::path(reference.string() + ".old");
    fs::remove_all(old, ec);
    // The current reference client is moved aside, so the rename below meets no existing directory
    // at the target.
    fs::rename(reference, old, ec);
    if (auto ok = rename_into_place(client->client, reference); !ok) return std::unexpected(ok.error());
    fs::remove_all(old, ec);
    // Set last: any failure above leaves staged files to the StagingGuard.
    staging.published = true;
    return url;
}

Result<> publish_client(const fs::path& tree, const SecretKey& key) {
    StagingGuard staging(tree);
    // The client's patch state comes from its own resources/updateTime, so the manifest matches
    // what the reference client already holds.
    auto patch_time = tools::recorded_patch_time((tree / REFERENCE_CLIENT).string());
    if (!patch_time) return fail("the reference client's resources/updateTime is not a number");
    auto client = stage_client(tree, {}, {}, *patch_time, key);
    if (!client) return std::unexpected(client.error());
    const auto previous = install::parse_client_manifest(read_file(client->manifest).value_or(""));
    // The status record is untouched: only the archive, then the manifest signature, then the
    // manifest move into place.
    for (const auto& [from, to] :
         std::vector<std::pair<fs::path, fs::path>>{{staged(client->archive), client->archive},
                                                    {fs::path(staged(client->manifest).string() + ".minisig"),
                                                     fs::path(client->manifest.string() + ".minisig")},
                                                    {staged(client->manifest), client->manifest}})
        if (auto ok = rename_into_place(from, to); !ok) return std::unexpected(ok.error());
    remove_old_archives(tree, client->archive, previous ? previous->archive : "");
    std::error_code ec;
    // The reference client itself never changes here; its staged copy served only to build the
    // archive.
    fs::remove_all(client->client, ec);
    staging.published = true;
    return {};
}

Result<> publish_launcher(const LauncherOptions& o) {
    StagingGuard staging(o.tree);
    auto status = read_status(o.tree);
    if (!status) return std::unexpected(status.error());
    // The field is every version in the history file plus the one announced now, so a version
    // announced without a history line still counts.
    std::vector<std::string> field = version_history(o.tree);
    if (status->api.launcher_version) field.push_back(*status->api.launcher_version);
    // Another platform's build of the announced release may follow; anything else must be newer.
    const bool same = status->api.launcher_version &&
                      network::same_launcher_version(o.version, *status->api.launcher_version);
    if (!same)
        if (auto refusal = version_refusal(o.version, field))
            return fail("launcherVersion " + o.version + ": " + *refusal);
    // Also runs for a matching version. With an empty field, version_refusal returns only its
    // not-a-number message, which is certain here because the number failed to parse.
    if (!network::launcher_version_number(o.version)) return fail(*version_refusal(o.version, {}));
    const auto names = launcher_file_names();
    std::vector<std::string> given;
    for (const auto& f : o.files) {
        const auto name = f.filename().string();
        // The message reads three names, one per platform: launcher_file_names gives win32, win64
        // and linux.
        if (std::find(names.begin(), names.end(), name) == names.end())
            return fail(f.string() + ": launchers fetch only \"" + names[0] + "\", \"" + names[1] +
                        "\" and \"" + names[2] + "\"; name the file as it is served");
        given.push_back(name);
    }
    // A published build of another version left beside the new announcement fails its signature check
    // on every launcher of that platform.
    std::error_code ec;
    for (const auto& name : names) {
        const fs::path published = o.tree / FILES_DIR / name;
        if (std::find(given.begin(), given.end(), name) != given.end() || !fs::exists(published, ec))
            continue;
        // An unsigned file, or one signed without a version, reads as "no version" and is refused.
        const auto version = published_facts(published).version;
        if (!version || !network::same_launcher_version(*version, o.version))
            return fail(published.string() + " is signed as " + version.value_or("no version") +
                        ": publish its " + o.version + " build too, or remove it");
    }
    // One signature time for every file of this run.
    const auto signed_at = now_seconds();
    // Every file is copied and signed under its staged name before any rename, so a failed copy or
    // signature publishes nothing.
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        const fs::path target = o.tree / FILES_DIR / given[i];
        if (auto ok = copy_into(o.files[i], staged(target)); !ok) return std::unexpected(ok.error());
        if (auto ok = sign_file(o.secret_key, staged(target).string(), staged(target).string() + ".minisig",
                                trusted_comment(signed_at, given[i], o.version));
            !ok)
            return std::unexpected(ok.error());
    }
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        const fs::path target = o.tree / FILES_DIR / given[i];
        if (auto ok = rename_into_place(staged(target), target); !ok) return std::unexpected(ok.error());
        if (auto ok = rename_into_place(fs::path(staged(target).string() + ".minisig"),
                                        fs::path(target.string() + ".minisig"));
            !ok)
            return std::unexpected(ok.error());
    }
    // The version is announced only once its files are in place.
    status->json["launcherVersion"] = o.version;
    if (auto ok = write_status(o.tree, status->json); !ok) return std::unexpected(ok.error());
    if (!same) {
        std::string history = read_file(o.tree / VERSION_HISTORY).value_or("");
        // A missing final newline is added first, so "1.0" followed by "1.1\n" does not become
        // "1.01.1".
        if (!history.empty() && !history.ends_with('\n')) history += '\n';
        if (auto ok = appcore::fs::write_file_atomic((o.tree / VERSION_HISTORY).string(),
                                                     history + o.version + "\n");
            !ok)
            return std::unexpected(ok.error());
    }
    return {};
}

Result<std::string> make_keys(const fs::path& dir, bool unencrypted) {
    const fs::path pub = dir / "velmora.pub", key = dir / "velmora.key";
    std::error_code ec;
    // Either file existing refuses the run, so an existing key is never overwritten.
    if (fs::exists(pub, ec) || fs::exists(key, ec))
        return fail(key.string() + " or velmora.pub exists already: keep it");
    std::vector<std::string> args = {"-G", "-p", pub.string(), "-s", key.string()};
    if (unencrypted) args.push_back("-W");
    if (auto ok = run_minisign(args); !ok) return std::unexpected(ok.error());
    auto lines = utils::text::split(read_file(pub).value_or(""), '\n');
    // The second line of a public key file holds the key in base64; the first is a comment.
    // Whitespace around it is trimmed before returning.
    if (lines.size() < 2 || !network::parse_public_key(lines[1]))
        return fail(pub.string() + " holds no public key");
    return std::string(utils::text::trim(lines[1]));
}

} // namespace velmora::release

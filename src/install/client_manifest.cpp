/*
 * Parses, validates, writes and fetches the signed manifest that lists the client's files under
 * tes3mp/. `fetch_client_manifest` downloads it from the update host and checks its signature
 * against the newest signing time recorded in the client folder. It then parses it with
 * `parse_client_manifest`, which runs every path through `check_manifest_path` and the whole list
 * through `check_unique`, and resolves the archive address. Only after all of these pass does it
 * record the new signing time. `write_client_manifest` emits the same format, choosing format 2
 * exactly when a patch time is set. Paths are compared through `manifest_path_key`, so two
 * spellings with one key are one file.
 */
#include "install/client_manifest.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include <sodium.h>

#include "appcore/log.hpp"
#include "install/client_verify.hpp"
#include "install/installed_patches.hpp"
#include "network/range_fetch.hpp"
#include "network/signature.hpp"
#include "network/strict_json.hpp"
#include "network/url_policy.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"
#include "utils/windows_names.hpp"

namespace velmora::install {

namespace {

constexpr std::string_view CLIENT_MANIFEST_LOG = "launcher::install::client_manifest";
// Every manifest path must start with this prefix. `check_unique` starts its slash search after
// it, so the client folder itself is never looked up as a parent.
constexpr std::string_view CLIENT_PREFIX = "tes3mp/";

Error invalid(std::string detail) {
    return Error{std::move(detail), ErrorKind::Invalid};
}

// Judges one path component. More than 255 bytes, or anything `name_problem` reports, makes the
// whole path invalid, and the error names both the part and the full path.
Result<> check_part(std::string_view part, std::string_view path) {
    if (part.size() > 255)
        return std::unexpected(invalid("part longer than 255 bytes in \"" + std::string(path) + "\""));
    if (auto problem = utils::windows_names::name_problem(part))
        return std::unexpected(invalid("part \"" + std::string(part) + "\" of \"" + std::string(path) +
                                       "\": " + std::string(*problem)));
    return {};
}

// Only unsigned JSON integers pass. A negative number, a fraction or a string such as "12" is
// refused, not converted.
Result<std::uint64_t> unsigned_field(const nlohmann::json& object, const char* name, std::size_t index) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number_unsigned())
        return std::unexpected(
            invalid("file " + std::to_string(index) + ": \"" + name + "\" is not a whole number of bytes"));
    return it->get<std::uint64_t>();
}

// An entry must be an object with only the keys path, size, sha256 and keep, so a misspelt key is
// an error rather than ignored. Without keep, the field keeps `ClientFile`'s default.
Result<ClientFile> parse_file(const nlohmann::json& entry, std::size_t index) {
    if (!entry.is_object())
        return std::unexpected(invalid("file " + std::to_string(index) + " is not an object"));
    for (auto& [key, value] : entry.items()) {
        if (key != "path" && key != "size" && key != "sha256" && key != "keep")
            return std::unexpected(
                invalid("file " + std::to_string(index) + ": unknown key \"" + key + "\""));
    }
    ClientFile file;
    auto path = entry.find("path");
    if (path == entry.end() || !path->is_string())
        return std::unexpected(invalid("file " + std::to_string(index) + ": \"path\" is not text"));
    file.path = path->get<std::string>();
    if (auto ok = check_manifest_path(file.path); !ok) return std::unexpected(ok.error());
    auto size = unsigned_field(entry, "size", index);
    if (!size) return std::unexpected(size.error());
    // The limit is checked before the size is stored, so no accepted entry declares more than
    // `MAX_CLIENT_FILE_SIZE` bytes.
    if (*size > MAX_CLIENT_FILE_SIZE)
        return std::unexpected(
            invalid("\"" + file.path + "\": size " + std::to_string(*size) + " beyond the limit"));
    file.size = *size;
    auto hash = entry.find("sha256");
    std::optional<Sha256> digest;
    // A missing or non-text sha256 leaves `digest` empty and gets the same error as malformed hex.
    if (hash != entry.end() && hash->is_string())
        digest = sha256_from_hex(hash->get_ref<const std::string&>());
    if (!digest) return std::unexpected(invalid("\"" + file.path + "\": \"sha256\" is not 64 hex digits"));
    file.sha256 = *digest;
    if (auto keep = entry.find("keep"); keep != entry.end()) {
        if (!keep->is_boolean())
            return std::unexpected(invalid("\"" + file.path + "\": \"keep\" is not true or false"));
        file.keep = keep->get<bool>();
    }
    return file;
}

// No two entries for one file, and no entry inside another entry's file.
Result<> check_unique(const std::vector<ClientFile>& files) {
    // The first pass maps each path's key to its index. A failed emplace means a repeat, and the
    // error names both entries.
    std::unordered_map<std::string, std::size_t> seen;
    seen.reserve(files.size() * 2);
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto [it, fresh] = seen.emplace(manifest_path_key(files[i].path), i);
        if (!fresh)
            return std::unexpected(invalid("\"" + files[i].path + "\" and \"" + files[it->second].path +
                                           "\" name the same file"));
    }
    // The second pass looks up every prefix ending before a slash after tes3mp/. For
    // tes3mp/a/b.txt it looks up tes3mp/a, and a hit means a listed file would have to be a
    // folder.
    for (const auto& file : files) {
        std::string key = manifest_path_key(file.path);
        for (auto slash = key.find('/', CLIENT_PREFIX.size()); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            if (auto it = seen.find(key.substr(0, slash)); it != seen.end())
                return std::unexpected(
                    invalid("\"" + file.path + "\" lies inside the file \"" + files[it->second].path + "\""));
        }
    }
    return {};
}

} // namespace

Result<> check_manifest_path(std::string_view path) {
    // Messages quote at most 200 bytes of the path, so an oversized path cannot swell the error
    // text.
    const std::string shown(path.substr(0, 200));
    if (path.size() > MAX_MANIFEST_PATH) return std::unexpected(invalid("path too long: \"" + shown + "…\""));
    if (!utils::text::is_valid_utf8(path)) return std::unexpected(invalid("path is not UTF-8"));
    if (!path.starts_with(CLIENT_PREFIX))
        return std::unexpected(invalid("\"" + shown + "\" is not inside the client folder tes3mp/"));
    // Windows takes DEL; it is refused as the control character it is.
    if (std::any_of(path.begin(), path.end(), [](char c) {
            // The slash is exempt as the separator. Any other character that
            // `is_forbidden_character` rejects, and DEL, makes the path invalid.
            return c == 0x7F || (c != '/' && utils::windows_names::is_forbidden_character(c));
        }))
        return std::unexpected(invalid("forbidden character in \"" + shown + "\""));
    std::string_view rest = path.substr(CLIENT_PREFIX.size());
    // Each part, including an empty one from a doubled or trailing slash, still goes through
    // `check_part` below.
    if (rest.empty()) return std::unexpected(invalid("\"" + shown + "\" names the client folder itself"));
    // For tes3mp/a/b the loop checks "a", then "b", and stops when no slash remains; the first
    // failing part ends the check.
    while (true) {
        auto slash = rest.find('/');
        if (auto ok = check_part(rest.substr(0, slash), path); !ok) return ok;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return {};
}

std::string manifest_path_key(std::string_view path) {
    return utils::windows_names::name_key(path);
}

std::string sha256_hex(const Sha256& digest) {
    // The output is lower case, two digits per byte, high nibble first: byte 0x3a gives "3a".
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned char b : digest) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Both cases are accepted, so "3A" and "3a" decode to the same byte. Any length other than 64, or
// any non-hex character, gives nullopt.
std::optional<Sha256> sha256_from_hex(std::string_view hex) {
    if (hex.size() != 64) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Sha256 out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = value(hex[2 * i]), lo = value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return out;
}

Result<ClientManifest> parse_client_manifest(std::string_view text) {
    if (text.size() > MAX_MANIFEST_TEXT) return std::unexpected(invalid("manifest larger than the limit"));
    auto json = network::parse_strict_json(text);
    if (!json) return std::unexpected(invalid("manifest: " + json.error().detail));
    if (!json->is_object()) return std::unexpected(invalid("manifest is not an object"));
    auto format = json->find("format");
    // A missing or non-unsigned format becomes 0, which the next check refuses like any value
    // other than 1 or 2.
    const std::uint64_t version =
        format != json->end() && format->is_number_unsigned() ? format->get<std::uint64_t>() : 0;
    if (version != 1 && version != 2) return std::unexpected(invalid("manifest: \"format\" is not 1 or 2"));
    // patchTime is a known key only in format 2. In a format 1 manifest it is refused as unknown.
    for (auto& [key, value] : json->items()) {
        if (key != "format" && key != "archive" && key != "files" && !(version == 2 && key == "patchTime"))
            return std::unexpected(invalid("manifest: unknown key \"" + key + "\""));
    }
    ClientManifest manifest;
    auto archive = json->find("archive");
    // Only non-empty text is required here. Whether it is a usable address is decided later by
    // `resolve_archive_url`.
    if (archive == json->end() || !archive->is_string() || archive->get_ref<const std::string&>().empty())
        return std::unexpected(invalid("manifest: \"archive\" is not an address"));
    manifest.archive = archive->get<std::string>();
    if (version == 2) {
        auto patch_time = json->find("patchTime");
        if (patch_time == json->end() || !patch_time->is_number_unsigned())
            return std::unexpected(invalid("manifest: \"patchTime\" is not a whole number of seconds"));
        manifest.patch_time = patch_time->get<std::uint64_t>();
    }
    auto files = json->find("files");
    if (files == json->end() || !files->is_array())
        return std::unexpected(invalid("manifest: \"files\" is not a list"));
    // An empty list, or one longer than `MAX_MANIFEST_FILES`, is refused before any entry is
    // parsed.
    if (files->empty()) return std::unexpected(invalid("manifest lists no file"));
    if (files->size() > MAX_MANIFEST_FILES) return std::unexpected(invalid("manifest lists too many files"));
    manifest.files.reserve(files->size());
    for (std::size_t i = 0; i < files->size(); ++i) {
        // Parsing stops at the first bad entry, and its index appears in the error.
        auto file = parse_file((*files)[i], i);
        if (!file) return std::unexpected(file.error());
        manifest.files.push_back(std::move(*file));
    }
    // Duplicates and nesting compare entries with each other, so they are checked only once every
    // entry has parsed.
    if (auto ok = check_unique(manifest.files); !ok) return std::unexpected(ok.error());
    return manifest;
}

std::string write_client_manifest(const ClientManifest& manifest) {
    // `ordered_json` keeps insertion order. Each entry comes out as path, size, sha256, keep, and
    // the top level as format, archive, patchTime, files.
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& file : manifest.files) {
        nlohmann::ordered_json entry = {
            {"path", file.path}, {"size", file.size}, {"sha256", sha256_hex(file.sha256)}};
        // keep is written only when true. An entry without it parses back with `ClientFile`'s
        // default.
        if (file.keep) entry["keep"] = true;
        files.push_back(std::move(entry));
    }
    // The format follows `patch_time`: with one, the output is format 2 and carries patchTime;
    // without one, it is format 1. These are the combinations `parse_client_manifest` accepts.
    nlohmann::ordered_json out = {{"format", manifest.patch_time ? 2 : 1}, {"archive", manifest.archive}};
    if (manifest.patch_time) out["patchTime"] = *manifest.patch_time;
    out["files"] = std::move(files);
    // `dump(1)` indents by one space, and the text ends with a newline.
    return out.dump(1) + "\n";
}

Result<std::string> client_manifest_url(std::string_view update_host) {
    auto host = network::steered_update_host(std::string(update_host));
    if (!host) return std::unexpected(host.error());
    return "https://" + *host + std::string(CLIENT_MANIFEST_PATH);
}

Result<std::string> resolve_archive_url(std::string_view archive, std::string_view update_host) {
    std::string url;
    // A full https address is taken as given, but it must still pass `check_download_url` at the
    // end.
    if (archive.starts_with("https://")) {
        url = std::string(archive);
    } else {
        // A path on the update host: no scheme, no other host ("//host"), nothing that leaves the root.
        std::string_view path = archive;
        // One leading slash is dropped. A second one would be the "//host" form and is refused
        // next.
        if (path.starts_with("/")) path.remove_prefix(1);
        if (path.empty() || path.starts_with("/") || path.find("://") != std::string_view::npos ||
            path.find('\\') != std::string_view::npos || path.find('?') != std::string_view::npos ||
            path.find('#') != std::string_view::npos)
            return std::unexpected(invalid("archive address \"" + std::string(archive) + "\" refused"));
        for (auto& part : utils::text::split(path, '/')) {
            if (part == ".." || part == ".")
                return std::unexpected(invalid("archive address \"" + std::string(archive) + "\" refused"));
        }
        for (unsigned char c : path) {
            if (c <= 0x20 && c != ' ')
                return std::unexpected(invalid("archive address has a control character"));
        }
        auto host = network::steered_update_host(std::string(update_host));
        if (!host)
            return std::unexpected(
                invalid("archive address \"" + std::string(archive) + "\" refused: " + host.error().detail));
        url = "https://" + *host + "/" + utils::text::replace_all(path, " ", "%20");
    }
    // Both the full address and the one built from a path end here, so every returned URL has
    // passed `check_download_url`.
    if (auto allowed = network::check_download_url(url); !allowed)
        return std::unexpected(invalid("archive address " + url + " refused: " + allowed.error().detail));
    return url;
}

namespace {

// The signature check reads a file: the bytes go to a private temporary file first, and what is
// parsed is exactly what was checked.
Result<std::string> private_copy(const std::string& bytes) {
    // Eight random bytes give a 16-hex-digit name, like velmora-manifest-0011aabbccddeeff.json, in
    // the system temporary folder.
    unsigned char nonce[8];
    randombytes_buf(nonce, sizeof nonce);
    std::string name = "velmora-manifest-";
    for (unsigned char b : nonce) name += "0123456789abcdef"[b >> 4], name += "0123456789abcdef"[b & 15];
    std::error_code ec;
    auto temp_dir = std::filesystem::temp_directory_path(ec);
    if (ec)
        return std::unexpected(Error{"no temporary folder: " + platform::error_message(ec), ErrorKind::Io});
    const std::string temp = platform::from_path(temp_dir / platform::to_path(name + ".json"));
    auto file = platform::File::open(temp, platform::File::Mode::CreateNew);
    if (!file) return std::unexpected(file.error());
    auto ok = file->write(bytes);
    if (ok) ok = file->close();
    // A failed write or close removes the partial file before returning the error. On success the
    // caller owns the file and must remove it.
    if (!ok) {
        (void)platform::remove_path(temp);
        return std::unexpected(ok.error());
    }
    return temp;
}

// The manifest's signature, whose time must not go back: an older manifest signed with the same key
// (one of an older client) is refused like a forged one. Returns the signature time (0 without a key).
Result<std::uint64_t> check_manifest_signature(const std::string& url, const std::string& bytes,
                                               std::uint64_t newest, const CancelToken& cancel) {
    auto temp = private_copy(bytes);
    if (!temp) return std::unexpected(temp.error());
    // A time is required; how it compares is said here, in the manifest's own words.
    const network::SignatureRule rule{std::string(CLIENT_MANIFEST_NAME), 0, std::nullopt};
    auto signature = network::check_update_signature(url, *temp, rule, cancel);
    (void)platform::remove_path(*temp);
    if (!signature) {
        // A failure that follows cancellation is reported as Cancelled, not as an invalid
        // manifest.
        auto kind = cancel.cancelled() ? ErrorKind::Cancelled : ErrorKind::Invalid;
        return std::unexpected(Error{"client manifest " + signature.error().detail, kind});
    }
    const std::uint64_t signed_at = signature->timestamp.value_or(0);
    // Without a timestamp this check is skipped and 0 is returned. With one, signed_at 100 against
    // newest 150 is refused, while 150 against 150 passes.
    if (signature->timestamp && signed_at < newest)
        return std::unexpected(invalid("client manifest signed at " + std::to_string(signed_at) +
                                       ", before the newest one accepted (" + std::to_string(newest) + ")"));
    return signed_at;
}

// Kept only where the client's resources are: an install into an empty folder records it next time.
void record_manifest_time(const std::string& root, std::uint64_t signed_at, std::uint64_t newest) {
    // Only a strictly newer time is written, so a signature without a timestamp (0) or one equal
    // to `newest` changes nothing.
    if (signed_at <= newest) return;
    const std::string path = client_file_path(root, std::string(MANIFEST_TIME_PATH));
    std::error_code ec;
    // The check is on the record file's parent folder. A failure to write the record is ignored.
    if (!std::filesystem::is_directory(platform::to_path(path).parent_path(), ec)) return;
    (void)record_newest_manifest_time(path, signed_at);
}

} // namespace

// Returns an empty optional when the host has no manifest, an error from whichever step fails
// first, and otherwise the parsed manifest with its resolved archive URL.
Result<std::optional<PublishedManifest>>
fetch_client_manifest(const std::string& update_host, const CancelToken& cancel, const std::string& root) {
    auto manifest_url = client_manifest_url(update_host);
    if (!manifest_url) return std::unexpected(manifest_url.error());
    auto body = network::fetch_small_file(*manifest_url, MAX_MANIFEST_TEXT, cancel);
    if (!body) return std::unexpected(body.error());
    if (!*body) {
        appcore::log::info(CLIENT_MANIFEST_LOG, "No client manifest at {}", *manifest_url);
        return std::optional<PublishedManifest>{};
    }
    const std::uint64_t newest =
        newest_manifest_time(client_file_path(root, std::string(MANIFEST_TIME_PATH)));
    auto signed_at = check_manifest_signature(*manifest_url, **body, newest, cancel);
    if (!signed_at) return std::unexpected(signed_at.error());
    auto manifest = parse_client_manifest(**body);
    if (!manifest) return std::unexpected(manifest.error());
    auto archive = resolve_archive_url(manifest->archive, update_host);
    if (!archive) return std::unexpected(archive.error());
    // The time is recorded only after signature, parsing and archive address have all passed. A
    // manifest refused at a later step therefore never raises the recorded time.
    record_manifest_time(root, *signed_at, newest);
    return std::optional<PublishedManifest>(PublishedManifest{std::move(*manifest), std::move(*archive)});
}

} // namespace velmora::install

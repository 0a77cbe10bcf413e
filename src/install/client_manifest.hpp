#pragma once
// The signed list of the client's files: every file of the client folder with its size and SHA-256,
// and where the full-client archive lies. It is published on the update host beside the
// deployment's other files and signed with the same key as the patches, so what it says can be
// trusted as far as the patches are: a damaged or missing file is replaced only with bytes whose hash
// it names. Paths in it are checked as strictly as archive entry names would be, since they choose
// where files are written.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::install {

// Where the manifest lies on the update host, and the file name its signature must vouch for.
inline constexpr std::string_view CLIENT_MANIFEST_PATH = "/client/manifest.json";
inline constexpr std::string_view CLIENT_MANIFEST_NAME = "manifest.json";

// Limits a real client stays far below; a manifest beyond them is not one.
inline constexpr std::size_t MAX_MANIFEST_TEXT = 32u << 20;
inline constexpr std::size_t MAX_MANIFEST_FILES = 500'000;
inline constexpr std::uint64_t MAX_CLIENT_FILE_SIZE = 64ull << 30;
inline constexpr std::size_t MAX_MANIFEST_PATH = 1024;

using Sha256 = std::array<unsigned char, 32>;

struct ClientFile {
    std::string path; // "tes3mp/…", '/' separators, checked by check_manifest_path
    std::uint64_t size = 0;
    Sha256 sha256{};
    // A file the player or the launcher changes after installing (openmw.cfg, the client settings,
    // the installed patches list): restored only when missing, never compared or replaced.
    bool keep = false;
};

struct ClientManifest {
    std::string archive; // as written: a path on the update host, or an absolute HTTPS address
    std::vector<ClientFile> files;
    // The patch state the listed files are: the signature time of the newest patch the client
    // includes (0: none). Format 2 states it ("patchTime"); a format 1 manifest cannot, and is
    // then taken for a client without any patch.
    std::optional<std::uint64_t> patch_time;
};

// Parses and checks the whole text: the exact field types, no unknown keys, every path checked, no
// two paths that Windows would take for one file (case-insensitively) and no file inside a path
// another entry names as a file. Never throws, whatever the bytes.
Result<ClientManifest> parse_client_manifest(std::string_view text);

// The text of a manifest (the maintainer's tool writes it; parse_client_manifest reads it back):
// format 2 with its patch state, format 1 when it states none.
std::string write_client_manifest(const ClientManifest& manifest);

// A relative path inside the client folder that means the same file on Windows and elsewhere:
// "tes3mp/" first, '/' separators, no empty, "." or ".." part, no backslash, drive or stream colon,
// control or Windows-forbidden character, no part that Windows would rename (a trailing dot or
// space) or take for a device (CON, NUL, COM1, …).
Result<> check_manifest_path(std::string_view path);

// The key two paths share when Windows would take them for the same file.
std::string manifest_path_key(std::string_view path);

std::string sha256_hex(const Sha256& digest);
std::optional<Sha256> sha256_from_hex(std::string_view hex);

// https://<update host>/client/manifest.json, the host under network::steered_update_host's rule.
Result<std::string> client_manifest_url(std::string_view update_host);

// The archive's address: an absolute HTTPS address as it is, else a path on the update host (under
// the same host rule). Either must pass the download rules (HTTPS, trusted hosts).
Result<std::string> resolve_archive_url(std::string_view archive, std::string_view update_host);

struct PublishedManifest {
    ClientManifest manifest;
    std::string archive_url; // resolved and allowed
};

// Fetches the manifest of `update_host`, checks its signature (the deployment's key; the trusted
// comment must name "manifest.json" and carry a time not before the newest manifest accepted for
// the client under `root`, which it then records in MANIFEST_TIME_PATH there) and parses it. Nothing
// when the host has none (404): the deployment publishes no manifest and the launcher goes on as
// without one. ErrorKind::Invalid for a refused signature or a malformed manifest,
// ErrorKind::Network for a refused host or a failed transfer.
Result<std::optional<PublishedManifest>> fetch_client_manifest(const std::string& update_host,
                                                               const CancelToken& cancel,
                                                               const std::string& root = ".");

} // namespace velmora::install

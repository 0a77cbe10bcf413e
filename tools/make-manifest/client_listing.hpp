#pragma once
// Listing a client folder for its manifest: shared by velmora-manifest and velmora-release, so the
// command that publishes a release and the one that lists a folder by hand agree on every path.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "install/client_manifest.hpp"
#include "utils/result.hpp"

namespace velmora::tools {

// Files the player or the launcher changes once installed: restored only when missing.
extern const std::vector<std::string> DEFAULT_KEEP;
// What the launcher makes or downloads inside the client folder: never part of the client.
extern const std::vector<std::string> DEFAULT_EXCLUDE;
// Where a patched client keeps the signature time of its newest patch, relative to the client folder.
inline constexpr const char* CLIENT_PATCH_TIME = "resources/updateTime";

// A manifest path matches a pattern equal to it, or one ending in '/' that it lies under.
bool matches(const std::vector<std::string>& patterns, const std::string& path);

// Seconds as decimal digits (surrounding white space allowed, as the launcher writes a line).
std::optional<std::uint64_t> seconds_of(std::string text);

// The patch time a client folder records (resources/updateTime), 0 without one; nothing when the
// record is not a number.
std::optional<std::uint64_t> recorded_patch_time(const std::string& client_dir);

struct ListingOptions {
    std::string archive;
    std::uint64_t patch_time = 0;
    std::vector<std::string> keep = DEFAULT_KEEP;
    std::vector<std::string> exclude = DEFAULT_EXCLUDE;
};

// Every regular file under `client_dir` as "tes3mp/…" with its size and SHA-256, in name order, less
// the excluded ones; a link or a path the launcher would refuse is an error naming it. The result
// has been read back through the launcher's own parser.
Result<install::ClientManifest> list_client(const std::string& client_dir, const ListingOptions& options);

} // namespace velmora::tools

#pragma once
// `velmora-release check`: the launcher's own decoding and trust rules run over a published tree, so
// each fault is named here before any player meets it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "network/master_client.hpp"
#include "network/signature.hpp"

namespace velmora::release {

struct CheckOptions {
    network::PublicKey key;
    std::vector<std::string> trusted_hosts;  // the build's TRUSTED_DOWNLOAD_HOSTS
    std::vector<std::string> field_versions; // launcher versions in use besides launcher-versions
};

struct CheckReport {
    std::vector<std::string> faults; // one line each: where, then what a launcher would do
    std::optional<network::Api> status;
    std::uint64_t newest_patch_time = 0; // the newest signature time of a listed patch
};

CheckReport check_tree(const std::filesystem::path& tree, const CheckOptions& options);

// A signed file's trusted comment when its .minisig verifies with `key`, else why not.
Result<network::SignedFacts> signed_facts(const std::filesystem::path& file, const network::PublicKey& key);

struct DryRun {
    std::string version;                // of the launcher asked about
    std::vector<std::string> installed; // its installed patch ids (or addresses)
    std::string platform_key = "win32";
};

// What a launcher of `run.version` with `run.installed` would do with the tree's status record: the
// files it would fetch, with their sizes, and whether it would replace itself first.
std::vector<std::string> dry_run(const std::filesystem::path& tree, const network::Api& status,
                                 const DryRun& run);

} // namespace velmora::release

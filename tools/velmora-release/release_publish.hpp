#pragma once
// `velmora-release patch`, `launcher` and `init`: each stages every new file beside its final name
// and publishes by renames, in an order that never serves a state a launcher would refuse: new files
// first, then what points at them (the manifest at its archive, the status record at the patches and
// the launcher version); a file is removed only once nothing points at it.
#include <filesystem>
#include <string>
#include <vector>

#include "minisign_tool.hpp"
#include "utils/result.hpp"

namespace velmora::release {

struct PatchOptions {
    std::filesystem::path folder; // new or changed client files, laid out as inside tes3mp/
    std::string name;             // the patch file name, "2024-05.zip"
    SecretKey secret_key;
    std::filesystem::path tree;
    std::string url_base; // "https://host/patches"; default: beside the last listed patch
};
// Returns the patch's address.
Result<std::string> publish_patch(const PatchOptions& options);

// The full-client archive and the signed manifest remade from the reference client as it is (the
// first release, or a manifest to put right), its patch state from its resources/updateTime.
Result<> publish_client(const std::filesystem::path& tree, const SecretKey& key);

struct LauncherOptions {
    std::vector<std::filesystem::path> files; // each named as the update host serves it
    std::string version;
    SecretKey secret_key;
    std::filesystem::path tree;
};
Result<> publish_launcher(const LauncherOptions& options);

// A new key pair `dir`/velmora.key (password-protected unless `unencrypted`: minisign asks for it)
// and velmora.pub; returns the public key's base64 line.
Result<std::string> make_keys(const std::filesystem::path& dir, bool unencrypted);

// A deterministic ZIP archive of `dir`: entries named `prefix` + their path, in name order, with one
// fixed time, so the same folder always gives the same bytes.
Result<> zip_folder(const std::filesystem::path& dir, const std::string& prefix,
                    const std::filesystem::path& archive);

} // namespace velmora::release

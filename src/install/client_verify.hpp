#pragma once
// Checks the client folder against its manifest: every listed file is hashed (SHA-256, streamed in
// large blocks) by a small pool of workers, one per core. Only listed files are read; nothing is
// written, and files the manifest does not list (the player's settings, the resource copy, mods)
// are never looked at.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "install/client_manifest.hpp"
#include "utils/result.hpp"

namespace velmora::install {

struct VerifyProgress {
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
};

struct VerifyReport {
    // Manifest paths, in manifest order.
    std::vector<std::string> missing; // nothing at the path
    std::vector<std::string> damaged; // another size or hash, or a folder where the file belongs
    bool complete() const { return missing.empty() && damaged.empty(); }
};

struct VerifyOptions {
    unsigned workers = 0; // 0 = one per core
};

// The SHA-256 of a file, read in large blocks; `on_bytes` (optional) hears of each block. Stops
// with ErrorKind::Cancelled when `cancel` is set.
Result<Sha256> sha256_of_file(const std::string& path, const CancelToken& cancel,
                              const std::function<void(std::uint64_t)>& on_bytes = {});

// `root` is the folder holding tes3mp/ (the launcher's working folder). Progress records go out at
// the start, after every 16 MiB or 256 files, and at the end (then bytes_done == bytes_total; files
// not read count with their listed size, "keep" files with none). A file that exists but cannot be
// read counts as damaged; a cancelled run returns ErrorKind::Cancelled.
Result<VerifyReport> verify_client(const ClientManifest& manifest, const std::string& root,
                                   const CancelToken& cancel, const Sender<VerifyProgress>& progress,
                                   const VerifyOptions& options = {});

// Whether `manifest` describes the client under `root` as patched as it is: a repair from a manifest
// older than an installed patch would put back files that patch replaced. Refused (ErrorKind::Invalid)
// when the newest installed patch (UPDATE_TIME_PATH under root) is newer than the manifest's patch
// state, and, for a manifest that states none, when any patch is installed at all.
Result<> check_manifest_patch_state(const ClientManifest& manifest, const std::string& root);

// The manifest path under `root` as a path of this system's file functions.
std::string client_file_path(const std::string& root, const std::string& manifest_path);

} // namespace velmora::install

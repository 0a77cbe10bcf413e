#pragma once
// Repairs the client folder from the full-client archive without downloading it: the archive's
// directory is read with ranged requests, then only the entries of the broken files are fetched,
// unpacked, checked against the manifest's SHA-256 and put in place atomically (written beside,
// flushed, renamed over). Archive entry names are only matched against manifest paths; they never
// choose where anything is written, and nothing whose hash does not match is ever put in place.
//
// A repair can be interrupted at any point: each file is put in place as soon as it is complete and
// checked, and the next run sees it as good and does not fetch it again; a half-written file beside
// its target is discarded and fetched anew.
#include <cstdint>
#include <string>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "install/client_manifest.hpp"
#include "utils/result.hpp"

namespace velmora::install {

struct RepairProgress {
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0; // archive bytes received
    std::uint64_t bytes_total = 0;
};

struct RepairReport {
    std::vector<std::string> repaired;     // manifest paths put in place by this run
    std::vector<std::string> already_good; // listed but found good on a second look (an earlier run)
    std::uint64_t bytes_fetched = 0;       // archive bytes received, directory included
    std::uint64_t requests = 0;            // ranged requests made
};

// The suffix of a file being written beside its target.
inline constexpr std::string_view PART_SUFFIX = ".velmora-part";

// Replaces the files at `paths` (manifest paths, e.g. a VerifyReport's missing and damaged lists)
// under `root` (the folder holding tes3mp/) with their entries of the archive at `archive_url`.
// Nothing is written when the manifest is older than an installed patch (check_manifest_patch_state,
// ErrorKind::Invalid). Errors: ErrorKind::Invalid when the archive is not in step with the manifest (an entry
// missing, of another size, or whose bytes do not hash to the listed value: such a file is not written, the
// others are); ErrorKind::Network for a failed transfer; ErrorKind::Io for a write failure or a disk
// too full (the detail says so); ErrorKind::Locked (path set) when another program keeps holding a
// file; ErrorKind::Cancelled.
Result<RepairReport> repair_client(const ClientManifest& manifest, const std::string& archive_url,
                                   const std::string& root, const std::vector<std::string>& paths,
                                   const CancelToken& cancel, const Sender<RepairProgress>& progress);

// A fresh installation into `root` (a folder without tes3mp/): every manifest file, fetched and checked
// as a repair does. An interrupted installation is continued by calling it again: files already in
// place and good are kept.
Result<RepairReport> install_client(const ClientManifest& manifest, const std::string& archive_url,
                                    const std::string& root, const CancelToken& cancel,
                                    const Sender<RepairProgress>& progress);

} // namespace velmora::install

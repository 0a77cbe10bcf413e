/*
 * Compares every file a client manifest lists with what lies under a root folder, hashing several
 * files at once. verify_client builds one Shared record and runs work on the calling thread plus
 * extra jthreads. Each worker claims manifest indices from an atomic counter, judges one file with
 * check_one and stores the verdict at that index, while Shared::add folds bytes and files into a
 * throttled progress record. Once all workers have joined, the verdicts become missing and damaged
 * lists in manifest order.
 */
#include "install/client_verify.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "appcore/log.hpp"
#include "install/installed_patches.hpp"
#include "platform/platform.hpp"
#include "platform/sha256.hpp"

namespace velmora::install {

namespace {

constexpr std::string_view CLIENT_VERIFY_LOG = "launcher::install::client_verify";
// Large reads keep the disk streaming; the hash, not the read, is then what limits.
constexpr std::size_t READ_BLOCK = 1u << 20;
// A progress record after this many bytes (or files) since the last one.
constexpr std::uint64_t PROGRESS_BYTES = 16u << 20;
constexpr std::uint64_t PROGRESS_FILES = 256;

// Good is also the pre-filled value for indices no worker reached, so verdicts mean something only
// for a run that was not cancelled.
enum class Verdict { Good, Missing, Damaged };

// Holds references to verify_client's arguments, so it lives only within that call. Each verdicts
// slot is written only by the worker that claimed its index, so the slots need no lock.
struct Shared {
    const ClientManifest& manifest;
    const std::string& root;
    const CancelToken& cancel;
    const Sender<VerifyProgress>& progress;
    std::atomic<std::size_t> next{0};
    std::vector<Verdict> verdicts;
    std::mutex mutex; // guards the counters below and the sends
    VerifyProgress done{};
    std::uint64_t sent_bytes = 0;
    std::uint64_t sent_files = 0;

    // Sends a copy once 16 MiB or 256 files have passed since the last sent record; sending under
    // the lock keeps records in non-decreasing order. Hashing one large file in 1 MiB blocks sends
    // on every 16th block.
    void add(std::uint64_t files, std::uint64_t bytes) {
        std::lock_guard lock(mutex);
        done.files_done += files;
        done.bytes_done += bytes;
        if (done.bytes_done - sent_bytes >= PROGRESS_BYTES ||
            done.files_done - sent_files >= PROGRESS_FILES) {
            sent_bytes = done.bytes_done;
            sent_files = done.files_done;
            progress.send(done);
        }
    }
};

// `counted` gets the bytes reported while reading.
Verdict check_one(Shared& shared, const ClientFile& file, std::uint64_t& counted) {
    const auto path = platform::to_path(client_file_path(shared.root, file.path));
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return Verdict::Missing;
    if (file.keep) return Verdict::Good; // the player's copy wins once there
    if (!std::filesystem::is_regular_file(status)) return Verdict::Damaged;
    const auto size = std::filesystem::file_size(path, ec);
    // Another size needs no reading: the file is not the listed one.
    if (ec || size != file.size) return Verdict::Damaged;
    // Bytes are reported only up to the listed size: for a listed 3 MiB file read as four 1 MiB
    // blocks, this reports 1, 1, 1 and 0. `counted` still keeps the full amount read.
    auto digest = sha256_of_file(platform::from_path(path), shared.cancel, [&](std::uint64_t n) {
        shared.add(0, counted >= file.size ? 0 : std::min(n, file.size - counted));
        counted += n;
    });
    // A cancelled hash also lands here as Damaged, but verify_client drops every verdict after a
    // cancel.
    if (!digest) {
        if (digest.error().kind != ErrorKind::Cancelled)
            appcore::log::warn(CLIENT_VERIFY_LOG, "Cannot read {}: {}", file.path, digest.error().detail);
        return Verdict::Damaged;
    }
    return *digest == file.sha256 ? Verdict::Good : Verdict::Damaged;
}

void work(Shared& shared) {
    const auto& files = shared.manifest.files;
    for (;;) {
        if (shared.cancel.cancelled()) return;
        const std::size_t i = shared.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= files.size()) return;
        std::uint64_t counted = 0;
        const Verdict verdict = check_one(shared, files[i], counted);
        shared.verdicts[i] = verdict;
        // What was not read (a missing file, another size, a read cut short) counts with its listed
        // size, so the bytes reach their total; a file that grew meanwhile is not counted beyond it.
        const std::uint64_t listed = files[i].keep ? 0 : files[i].size;
        // Example: a listed 10 MiB file cut short after 4 MiB got 4 MiB through the callback and
        // gets the other 6 MiB here.
        shared.add(1, counted < listed ? listed - counted : 0);
    }
}

} // namespace

// Joins with at most one separator: root "games/" and "tes3mp/x" give "games/tes3mp/x", and root
// "." gives "tes3mp/x" unchanged.
std::string client_file_path(const std::string& root, const std::string& manifest_path) {
    if (root.empty() || root == ".") return manifest_path;
    if (root.back() == '/' || root.back() == platform::PATH_SEPARATOR) return root + manifest_path;
    return root + "/" + manifest_path;
}

Result<> check_manifest_patch_state(const ClientManifest& manifest, const std::string& root) {
    // Example: a manifest patch_time of 1000 passes with a recorded time of 1000 or less and is
    // refused at 1200. A missing or unreadable time file reads as 0.
    const std::uint64_t installed = newest_patch_time(client_file_path(root, std::string(UPDATE_TIME_PATH)));
    if (manifest.patch_time) {
        if (installed <= *manifest.patch_time) return {};
        return std::unexpected(Error{"the client manifest describes patches up to " +
                                         std::to_string(*manifest.patch_time) +
                                         ", an installed patch is of " + std::to_string(installed),
                                     ErrorKind::Invalid});
    }
    // Without a stated patch time, the manifest passes only if no time is recorded and the ids
    // file has no non-blank line.
    if (installed == 0 && !any_patch_listed(client_file_path(root, std::string(UPDATE_ID_PATH)))) return {};
    return std::unexpected(
        Error{"the client manifest states no patch state and patches are installed", ErrorKind::Invalid});
}

Result<Sha256> sha256_of_file(const std::string& path, const CancelToken& cancel,
                              const std::function<void(std::uint64_t)>& on_bytes) {
    std::ifstream in;
    in.rdbuf()->pubsetbuf(nullptr, 0); // whole blocks straight into our buffer
    in.open(platform::to_path(path), std::ios::binary);
    if (!in) return std::unexpected(Error{"cannot open " + path, ErrorKind::Io});
    auto buffer = std::make_unique<char[]>(READ_BLOCK);
    platform::Sha256Hasher hasher;
    for (;;) {
        if (cancel.cancelled()) return std::unexpected(Error{"verification cancelled", ErrorKind::Cancelled});
        in.read(buffer.get(), static_cast<std::streamsize>(READ_BLOCK));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n > 0) {
            hasher.update(buffer.get(), n);
            if (on_bytes) on_bytes(n);
        }
        // A short read means end of file or an error; only badbit marks the error, because
        // reaching the end also sets failbit. An empty file breaks on the first pass and gives the
        // hash of no data.
        if (n < READ_BLOCK) {
            if (in.bad()) return std::unexpected(Error{"cannot read " + path, ErrorKind::Io});
            break;
        }
    }
    return hasher.finish();
}

Result<VerifyReport> verify_client(const ClientManifest& manifest, const std::string& root,
                                   const CancelToken& cancel, const Sender<VerifyProgress>& progress,
                                   const VerifyOptions& options) {
    Shared shared{manifest, root, cancel, progress};
    shared.verdicts.assign(manifest.files.size(), Verdict::Good);
    shared.done.files_total = manifest.files.size();
    for (const auto& file : manifest.files) {
        if (!file.keep) shared.done.bytes_total += file.size;
    }
    progress.send(shared.done);
    // Example: 0 requested on 8 cores with 3 files gives 3 workers, two jthreads plus the caller;
    // an empty manifest still runs one worker, which returns at once.
    unsigned workers = options.workers ? options.workers : std::max(1u, std::thread::hardware_concurrency());
    workers = static_cast<unsigned>(
        std::min<std::size_t>(workers, std::max<std::size_t>(1, manifest.files.size())));
    {
        std::vector<std::jthread> pool;
        pool.reserve(workers - 1);
        for (unsigned i = 1; i < workers; ++i) pool.emplace_back([&] { work(shared); });
        work(shared); // this thread is one of the workers
    }
    // Checked after the join, because unreached files still hold Good and must not turn into a
    // clean report.
    if (cancel.cancelled()) return std::unexpected(Error{"verification cancelled", ErrorKind::Cancelled});
    progress.send(shared.done);
    VerifyReport report;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        if (shared.verdicts[i] == Verdict::Missing) report.missing.push_back(manifest.files[i].path);
        if (shared.verdicts[i] == Verdict::Damaged) report.damaged.push_back(manifest.files[i].path);
    }
    appcore::log::info(CLIENT_VERIFY_LOG, "Client check: {} files, {} missing, {} damaged",
                       manifest.files.size(), report.missing.size(), report.damaged.size());
    return report;
}

} // namespace velmora::install

// velmora-bench verify / repair: the client check and the ranged repair outside the GUI.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/fs.hpp"
#include "appcore/task_runtime.hpp"
#include "bench.hpp"
#include "install/client_manifest.hpp"
#include "install/client_repair.hpp"
#include "install/client_verify.hpp"

namespace velmora::bench {

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// MANIFEST ROOT [WORKERS]: hashes every listed file; prints the missing and damaged counts.
int verify_command(const std::vector<std::string>& args) {
    // Too few arguments return 2, the code main uses for bad usage; read, parse and verify
    // failures return 1 after printing the error.
    if (args.size() < 2) return 2;
    auto text = appcore::fs::read_file(args[0]);
    if (!text) {
        std::fprintf(stderr, "verify: %s\n", text.error().detail.c_str());
        return 1;
    }
    auto manifest = install::parse_client_manifest(*text);
    if (!manifest) {
        std::fprintf(stderr, "verify: %s\n", manifest.error().detail.c_str());
        return 1;
    }
    install::VerifyOptions options;
    // WORKERS is read with std::stoul; without it the worker count stays at the VerifyOptions
    // default.
    if (args.size() > 2) options.workers = static_cast<unsigned>(std::stoul(args[2]));
    // The progress receiver is held but never drained here; verify_client only needs a sender to
    // report to.
    auto [sender, receiver] = make_channel<install::VerifyProgress>();
    CancelToken cancel;
    auto report = install::verify_client(*manifest, args[1], cancel, sender, options);
    if (!report) {
        std::fprintf(stderr, "verify: %s\n", report.error().detail.c_str());
        return 1;
    }
    std::printf("missing %zu damaged %zu\n", report->missing.size(), report->damaged.size());
    return 0;
}

// UPDATE_HOST ROOT: fetches the signed manifest, checks ROOT against it and repairs what is broken
// (installs everything into a ROOT without tes3mp/); prints the archive bytes and requests it took.
int repair_command(const std::vector<std::string>& args) {
    if (args.size() < 2) return 2;
    CancelToken cancel;
    auto published = install::fetch_client_manifest(args[0], cancel);
    // A fetch can succeed yet carry an empty inner value when no manifest is published, and that
    // case gets its own message instead of an error detail.
    if (!published || !*published) {
        std::fprintf(stderr, "repair: %s\n",
                     published ? "no manifest published" : published.error().detail.c_str());
        return 1;
    }
    const auto& p = **published;
    // The clock starts after the manifest fetch, so verify_s measures only the check of ROOT
    // against the manifest.
    auto start = std::chrono::steady_clock::now();
    auto [vs, vr] = make_channel<install::VerifyProgress>();
    auto report = install::verify_client(p.manifest, args[1], cancel, vs);
    if (!report) {
        std::fprintf(stderr, "repair: %s\n", report.error().detail.c_str());
        return 1;
    }
    const double verify_s = seconds_since(start);
    // Missing files come first, then damaged ones; the combined list is what repair_client is
    // asked to fetch again.
    std::vector<std::string> broken = report->missing;
    broken.insert(broken.end(), report->damaged.begin(), report->damaged.end());
    // The clock restarts here so repair_s leaves the verification time out.
    start = std::chrono::steady_clock::now();
    auto [rs, rr] = make_channel<install::RepairProgress>();
    auto done = install::repair_client(p.manifest, p.archive_url, args[1], broken, cancel, rs);
    if (!done) {
        std::fprintf(stderr, "repair: %s\n", done.error().detail.c_str());
        return 1;
    }
    // repaired counts the files repair_client reports as done, which is printed beside broken so
    // the two can be compared.
    std::printf("broken %zu repaired %zu bytes_fetched %llu requests %llu verify_s %.2f repair_s %.2f\n",
                broken.size(), done->repaired.size(), static_cast<unsigned long long>(done->bytes_fetched),
                static_cast<unsigned long long>(done->requests), verify_s, seconds_since(start));
    return 0;
}

} // namespace

// The usage strings given here are what main prints when the command name is absent or unknown.
VELMORA_BENCH("verify", "MANIFEST ROOT [WORKERS]", verify_command);
VELMORA_BENCH("repair", "UPDATE_HOST ROOT", repair_command);

} // namespace velmora::bench

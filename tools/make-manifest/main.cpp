// velmora-manifest: writes the client manifest of a client folder to standard output, for the
// deployment to sign with minisign and publish beside the full-client archive (see README.md).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "client_listing.hpp"
#include "install/client_manifest.hpp"

using namespace velmora;

namespace {

// Filled in by parse. keep and exclude start from the shared defaults, so --keep and --exclude add
// to them, while --no-default-keep and --no-default-exclude empty them.
struct Options {
    std::string client;
    std::string archive;
    std::vector<std::string> keep = tools::DEFAULT_KEEP;
    std::vector<std::string> exclude = tools::DEFAULT_EXCLUDE;
    std::optional<std::string> patch_time; // as given; else the client's own record
};

void usage() {
    std::fprintf(
        stderr,
        "usage: velmora-manifest --client DIR --archive URL_OR_PATH [--patch-time SECONDS]\n"
        "                        [--keep PATH]... [--exclude PATH]... [--no-default-keep] "
        "[--no-default-exclude]\n"
        "  DIR is the client folder (its files are listed as tes3mp/...); URL_OR_PATH is the full-client\n"
        "  archive's address: a path on the update host (client/tes3mp-client.zip) or https://...\n"
        "  PATH is a manifest path (tes3mp/...); one ending in '/' means everything under that folder.\n"
        "  SECONDS is the signature time of the newest patch the client includes (default: the client's\n"
        "  resources/updateTime, else 0 for a client without patches).\n");
}

// Arguments are handled in the order given, so a clearing flag also drops earlier additions:
// "--keep a --no-default-keep" leaves keep empty. Every other flag takes the next argument as its
// value, and an unknown flag makes the whole command line invalid.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--no-default-keep") {
            o.keep.clear();
            continue;
        }
        if (a == "--no-default-exclude") {
            o.exclude.clear();
            continue;
        }
        // A value-taking flag in last place has no value, which counts as a usage error.
        if (i + 1 >= argc) return false;
        std::string v = argv[++i];
        if (a == "--client")
            o.client = v;
        else if (a == "--archive")
            o.archive = v;
        else if (a == "--keep")
            o.keep.push_back(v);
        else if (a == "--exclude")
            o.exclude.push_back(v);
        else if (a == "--patch-time")
            o.patch_time = v;
        else
            return false;
    }
    // --client and --archive are both required; --patch-time may be left out.
    return !o.client.empty() && !o.archive.empty();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    // A given --patch-time wins over the client's own resources/updateTime record. In either case
    // a value that is not a number gives nothing and stops the run before any listing.
    const auto patch_time = options.patch_time ? tools::seconds_of(*options.patch_time)
                                               : tools::recorded_patch_time(options.client);
    if (!patch_time) {
        std::fprintf(stderr, "velmora-manifest: the patch time is not a whole number of seconds\n");
        return 1;
    }
    auto manifest =
        tools::list_client(options.client, {options.archive, *patch_time, options.keep, options.exclude});
    if (!manifest) {
        std::fprintf(stderr, "velmora-manifest: %s\n", manifest.error().detail.c_str());
        return 1;
    }
    const std::string text = install::write_client_manifest(*manifest);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The exit status is 0 only when the whole manifest was flushed to standard output; a failed
    // flush gives 1, and usage errors give 2.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

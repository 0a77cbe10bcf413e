// velmora-release: the operator's one command to publish a release (a patch, a launcher, the keys) and
// to check a published tree with the launcher's own decoding and trust rules. See README.md.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "appcore/endpoints.hpp"
#include "network/signature.hpp"
#include "release_check.hpp"
#include "release_publish.hpp"
#include "release_tree.hpp"
#include "utils/text.hpp"

namespace fs = std::filesystem;
using namespace velmora;

namespace {

void usage() {
    std::fprintf(
        stderr,
        "usage: velmora-release check DIR [--key FILE|LINE] [--trusted-hosts A,B] [--field-version V]...\n"
        "                             [--as-version V [--installed P1,P2] [--platform win32|win64|linux]]\n"
        "       velmora-release patch FOLDER NAME --key SECRET --tree DIR [--url-base https://HOST/patches]\n"
        "       velmora-release launcher FILE... VERSION --key SECRET --tree DIR\n"
        "       velmora-release init [--unencrypted] [--dir DIR]\n");
}

// Sorts the arguments after the command word into three kinds. --unencrypted is the one bare flag.
// Any other --name takes the next argument as its value and may repeat. Everything else is
// positional.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> options;
    std::vector<std::string> flags;
    bool has(const std::string& flag) const {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    }
    // The last value given wins, so "--key a --key b" gives b; an absent option gives fallback.
    std::string one(const std::string& name, std::string fallback = {}) const {
        auto it = options.find(name);
        return it == options.end() || it->second.empty() ? fallback : it->second.back();
    }
};

// Starts at argv[2] because argv[1] is the command word. A trailing --name with nothing after it
// lands among the positional arguments, so "check DIR --key" has two of them and the check command
// prints its usage.
Args parse(int argc, char** argv) {
    Args a;
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        if (s == "--unencrypted")
            a.flags.push_back(s);
        else if (s.starts_with("--") && i + 1 < argc)
            a.options[s].push_back(argv[++i]);
        else
            a.positional.push_back(s);
    }
    return a;
}

// Splits on commas, trims each item and drops empty ones: " a, ,b " gives {a, b}.
std::vector<std::string> list_of(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& item : utils::text::split(text, ','))
        if (auto v = std::string(utils::text::trim(item)); !v.empty()) out.push_back(v);
    return out;
}

// A .pub file (its second line) or the base64 line itself; else the build's key.
Result<network::PublicKey> public_key(const std::string& given) {
    // A path naming a regular file is read as a .pub file. Any other non-empty text is taken as
    // the key line itself. A file with fewer than two lines leaves an empty line for
    // parse_public_key.
    std::string line = given;
    std::error_code ec;
    if (!given.empty() && fs::is_regular_file(given, ec)) {
        auto lines = utils::text::split(release::read_file(given).value_or(""), '\n');
        line = lines.size() >= 2 ? lines[1] : "";
    } else if (given.empty()) {
        auto built = appcore::endpoints::update_public_key();
        if (!built) return fail("no public key: give --key FILE|LINE (this build has none)");
        line = *built;
    }
    return network::parse_public_key(utils::text::trim(line));
}

// Prints each fault, or one "ok" line when there are none. When --as-version is given and the
// status file decoded, it then prints the dry run. Key errors exit with 2; otherwise any fault
// gives 1, even when the dry run ran.
int check(const Args& a) {
    if (a.positional.size() != 1) return usage(), 2;
    auto key = public_key(a.one("--key"));
    if (!key) {
        std::fprintf(stderr, "velmora-release: %s\n", key.error().detail.c_str());
        return 2;
    }
    // The build's trusted hosts apply unless --trusted-hosts replaces them; --field-version may
    // repeat, and every value given is kept.
    release::CheckOptions options{*key, appcore::endpoints::trusted_download_hosts(), {}};
    if (a.options.contains("--trusted-hosts")) options.trusted_hosts = list_of(a.one("--trusted-hosts"));
    if (auto it = a.options.find("--field-version"); it != a.options.end())
        options.field_versions = it->second;
    const fs::path tree = a.positional[0];
    const auto report = release::check_tree(tree, options);
    for (const auto& fault : report.faults) std::printf("fault: %s\n", fault.c_str());
    if (report.faults.empty()) std::printf("ok: %s\n", tree.string().c_str());
    if (a.options.contains("--as-version") && report.status) {
        release::DryRun run{a.one("--as-version"), list_of(a.one("--installed")),
                            a.one("--platform", "win32")};
        for (const auto& line : release::dry_run(tree, *report.status, run))
            std::printf("%s\n", line.c_str());
    }
    return report.faults.empty() ? 0 : 1;
}

int report(const Result<>& result) {
    if (result) return 0;
    std::fprintf(stderr, "velmora-release: %s\n", result.error().detail.c_str());
    return 1;
}

// Needs exactly FOLDER and NAME plus --key and --tree. The secret key is opened, with a password
// prompt when it is protected, before anything is published.
int patch(const Args& a) {
    if (a.positional.size() != 2 || a.one("--key").empty() || a.one("--tree").empty()) return usage(), 2;
    auto key = release::open_secret_key(a.one("--key"));
    if (!key) return report(std::unexpected(key.error()));
    auto url = release::publish_patch(
        {a.positional[0], a.positional[1], *key, a.one("--tree"), a.one("--url-base")});
    if (!url) return report(std::unexpected(url.error()));
    std::printf("published %s\n", url->c_str());
    return 0;
}

// Takes no positional argument; it publishes the tree's client with the opened key.
int client(const Args& a) {
    if (!a.positional.empty() || a.one("--key").empty() || a.one("--tree").empty()) return usage(), 2;
    auto key = release::open_secret_key(a.one("--key"));
    if (!key) return report(std::unexpected(key.error()));
    if (int rc = report(release::publish_client(a.one("--tree"), *key)); rc != 0) return rc;
    std::printf("published the client of %s\n", a.one("--tree").c_str());
    return 0;
}

int launcher(const Args& a) {
    if (a.positional.size() < 2 || a.one("--key").empty() || a.one("--tree").empty()) return usage(), 2;
    release::LauncherOptions o;
    o.files.assign(a.positional.begin(), a.positional.end() - 1);
    o.version = a.positional.back();
    auto key = release::open_secret_key(a.one("--key"));
    if (!key) return report(std::unexpected(key.error()));
    o.secret_key = *key;
    o.tree = a.one("--tree");
    if (int rc = report(release::publish_launcher(o)); rc != 0) return rc;
    std::printf("announced launcher %s\n", o.version.c_str());
    return 0;
}

int init(const Args& a) {
    if (!a.positional.empty()) return usage(), 2;
    // Keys go into --dir, which defaults to the current folder; the returned line is printed as a
    // -DUPDATE_PUBLIC_KEY compiler definition.
    auto line = release::make_keys(a.one("--dir", "."), a.has("--unencrypted"));
    if (!line) return report(std::unexpected(line.error()));
    std::printf("-DUPDATE_PUBLIC_KEY=%s\n", line->c_str());
    return 0;
}

} // namespace

// Options are parsed the same way for every command before dispatch; an unknown command word
// prints usage and returns 2, like other usage errors.
int main(int argc, char** argv) {
    if (argc < 2) return usage(), 2;
    const std::string command = argv[1];
    const Args args = parse(argc, argv);
    if (command == "check") return check(args);
    if (command == "patch") return patch(args);
    if (command == "client") return client(args);
    if (command == "launcher") return launcher(args);
    if (command == "init") return init(args);
    usage();
    return 2;
}

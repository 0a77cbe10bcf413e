// velmora-release: a tree published with init, patch and launcher passes check, and each fault a
// player would meet is named when injected into a copy of it.
#include <array>
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appcore/log.hpp"
#include "install/client_manifest.hpp"
#include "install/client_verify.hpp"
#include "install/updater.hpp"
#include "minisign_tool.hpp"
#include "release_check.hpp"
#include "release_publish.hpp"
#include "release_tree.hpp"
#include "release_versions.hpp"
#include "support/devserver.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"
#include "utils/text.hpp"

namespace fs = std::filesystem;
namespace release = velmora::release;
namespace test = velmora::test;
namespace network = velmora::network;

namespace {

// The single trusted host: it is the tree's updateAddress, the host in every published patch URL,
// and the only host CheckOptions accepts.
constexpr const char* HOST = "updates.example.org";

// One good tree is published once for the whole suite into a shared folder; tests that change
// things work on a recursive copy of it, so the good tree must stay untouched.
class ReleaseTree : public ::testing::Test {
protected:
    // Heap-allocated in SetUpTestSuite and deleted in TearDownTestSuite so the folder lasts across
    // all tests of the suite.
    static inline test::TempDir* dir_ = nullptr;
    static inline std::string public_line_;
    // Set only after every publish step succeeded; SetUp then fails each test if the tree is
    // incomplete.
    static inline bool built_ = false;

    static fs::path good() { return dir_->path() / "good"; }
    static std::string secret() { return (dir_->path() / "velmora.key").string(); }

    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        // Writes velmora.key and velmora.pub into the folder, the names secret() and the
        // command-line test use, and returns the public key line.
        auto line = release::make_keys(dir_->path(), true);
        if (!line) return;
        public_line_ = *line;
        const fs::path tree = good();
        // "port" is a string here, which the "port as a number" fault then breaks.
        test::write_text(tree / "meta.json",
                         std::string(R"({"errorState": false, "port": "25565", "updateAddress": ")") + HOST +
                             "\"}");
        test::write_text(tree / "client/tes3mp/openmw.cfg", "data=\"data\"\n");
        test::write_text(tree / "client/tes3mp/data/a.esp", "first a");
        // An empty updateId stands for a client with no patch applied; publishing fills it.
        test::write_text(tree / "client/tes3mp/resources/updateId", "");
        test::write_text(dir_->path() / "p1/data/a.esp", "patched a");
        test::write_text(dir_->path() / "p1/data/b.txt", "new b");
        test::write_text(dir_->path() / "p2/data/c.txt", "new c");
        // p1 is published before p2, so p2 carries the later signed time; the patch-order faults
        // depend on that.
        for (const char* name : {"p1", "p2"}) {
            auto url =
                release::publish_patch({dir_->path() / name, std::string(name) + ".zip", secret(), tree, {}});
            // Returning before `built_ = true` makes every test fail in SetUp with the publish
            // error recorded.
            if (!url) return ADD_FAILURE() << url.error().detail;
        }
        std::vector<fs::path> builds;
        // One fake build per launcher file name, each with different content.
        for (const auto& name : release::launcher_file_names()) {
            builds.push_back(dir_->path() / "build" / name);
            test::write_text(builds.back(), "MZ launcher " + name);
        }
        // 1.1.10 is the version the version tests and fault expectations assume.
        if (auto ok = release::publish_launcher({builds, "1.1.10", secret(), tree}); !ok)
            return ADD_FAILURE() << ok.error().detail;
        built_ = true;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(built_) << "the good tree could not be published (is minisign installed?)";
    }

    // The public key line is parsed and dereferenced; SetUp has already checked the tree, and so
    // the key, was built.
    static release::CheckOptions options() { return {*network::parse_public_key(public_line_), {HOST}, {}}; }
    static std::string faults_of(const fs::path& tree) {
        std::string all;
        // Faults joined one per line, so tests search the text for an expected substring.
        for (const auto& f : release::check_tree(tree, options()).faults) all += f + "\n";
        return all;
    }
    // Re-signs a published file as `comment` says.
    static void resign(const fs::path& file, const std::string& comment) {
        ASSERT_TRUE(release::sign_file(secret(), file.string(), file.string() + ".minisig", comment));
    }
    static std::uint64_t signed_time(const fs::path& file) {
        // A signature without a timestamp gives 0; fault cases add to this time to re-sign later.
        return release::signed_facts(file, *network::parse_public_key(public_line_))->timestamp.value_or(0);
    }
};

TEST_F(ReleaseTree, PublishedTreePassesTheCheck) {
    // No faults means an empty string.
    EXPECT_EQ(faults_of(good()), "");
    const auto status = network::decode_api(test::read_text(good() / "meta.json"));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->launcher_version, "1.1.10");
    const std::vector<std::string> list = {std::string("https://") + HOST + "/patches/p1.zip",
                                           std::string("https://") + HOST + "/patches/p2.zip"};
    // Both patches appear under win32, in publish order.
    EXPECT_EQ(status->updates->at("win32"), list);
    const auto comment = test::read_text(good() / "files/Velmora Launcher x64.exe.minisig");
    // The launcher's trusted comment carries tab-separated file and version fields.
    EXPECT_NE(comment.find("\tfile:Velmora Launcher x64.exe\tversion:1.1.10\thashed\n"), std::string::npos)
        << comment;
    // The reference client is patched as a launcher would leave it.
    EXPECT_EQ(test::read_text(good() / "client/tes3mp/data/a.esp"), "patched a");
    // Each applied patch adds an empty line and its relative path, giving this text after p1 and
    // p2.
    EXPECT_EQ(test::read_text(good() / "client/tes3mp/resources/updateId"),
              "\npatches/p1.zip\n\npatches/p2.zip\n");
    // The reference client records the signed time of p2, the last patch applied.
    EXPECT_EQ(test::read_text(good() / "client/tes3mp/resources/updateTime"),
              std::to_string(signed_time(good() / "files/patches/p2.zip")) + "\n");
}

// The launcher unpacks a patch into tes3mp/: the archive holds the folder's contents, and the same
// folder always gives the same bytes.
TEST_F(ReleaseTree, PatchArchiveIsDeterministicAndHoldsTheClientFoldersContents) {
    const fs::path a = dir_->path() / "a.zip", b = dir_->path() / "b.zip";
    ASSERT_TRUE(release::zip_folder(dir_->path() / "p1", "", a));
    // Zipping the same folder twice must give identical bytes.
    ASSERT_TRUE(release::zip_folder(dir_->path() / "p1", "", b));
    EXPECT_EQ(test::read_text(a), test::read_text(b));
    const auto bytes = test::read_text(good() / "files/patches/p1.zip");
    EXPECT_NE(bytes.find("data/a.esp"), std::string::npos);
    // Patch entries are relative to tes3mp/, unlike the client archive, which is zipped with the
    // "tes3mp/" prefix.
    EXPECT_EQ(bytes.find("tes3mp/"), std::string::npos);
}

TEST_F(ReleaseTree, DryRunSaysWhatALauncherWouldFetch) {
    const auto status = network::decode_api(test::read_text(good() / "meta.json"));
    ASSERT_TRUE(status);
    // A win32 launcher at 1.1.6 gets exactly one line, its self-update, with the percent-encoded
    // x32 build in its URL.
    auto old = release::dry_run(good(), *status, {"1.1.6", {}, "win32"});
    ASSERT_EQ(old.size(), 1u);
    EXPECT_NE(old[0].find("self-update to 1.1.10"), std::string::npos) << old[0];
    EXPECT_NE(old[0].find("Velmora%20Launcher%20x32.exe"), std::string::npos) << old[0];
    // A current launcher that already has p1 gets three lines: no self-update, then p2 only.
    auto current = release::dry_run(good(), *status, {"1.1.10", {"patches/p1.zip"}, "win32"});
    ASSERT_EQ(current.size(), 3u);
    EXPECT_NE(current[0].find("no self-update"), std::string::npos);
    EXPECT_NE(current[1].find("/patches/p2.zip ("), std::string::npos) << current[1];
    EXPECT_EQ(current[1].find("p1.zip"), std::string::npos);
}

TEST_F(ReleaseTree, TheCommandExitsNonZeroOnAFault) {
    const fs::path copy = dir_->path() / "exit";
    fs::copy(good(), copy, fs::copy_options::recursive);
    // Runs the release tool's check on a copy with the public key file; exit 0 on the good copy,
    // non-zero once p2's signature is removed.
    const std::string base = std::string(VELMORA_RELEASE) + " check '" + copy.string() + "' --key '" +
                             (dir_->path() / "velmora.pub").string() + "' --trusted-hosts " + HOST +
                             " >/dev/null";
    EXPECT_EQ(std::system(base.c_str()), 0);
    fs::remove(copy / "files/patches/p2.zip.minisig");
    EXPECT_NE(std::system(base.c_str()), 0);
}

// The first release has no patch yet: its client alone is published, and twice gives the same archive.
TEST_F(ReleaseTree, FirstClientWithoutPatchesPassesTheCheck) {
    const fs::path tree = dir_->path() / "first";
    test::write_text(tree / "meta.json",
                     std::string(R"({"errorState": false, "updateAddress": ")") + HOST + "\"}");
    test::write_text(tree / "client/tes3mp/data/a.esp", "first a");
    ASSERT_TRUE(release::publish_client(tree, secret()));
    // The second publish of the same folder must succeed too.
    ASSERT_TRUE(release::publish_client(tree, secret()));
    EXPECT_EQ(faults_of(tree), "");
    std::size_t archives = 0;
    for (const auto& entry : fs::directory_iterator(tree / "files/client"))
        archives += entry.path().extension() == ".zip";
    EXPECT_EQ(archives, 1u);
}

// A named fault: `inject` damages a copy of the good tree and `named` is a substring the check
// must report.
struct Fault {
    const char* name;
    std::function<void(const fs::path& tree)> inject;
    const char* named; // what the check must say
};

// ordered_json keeps the keys' order when meta.json is rewritten.
void rewrite_status(const fs::path& tree, const std::function<void(nlohmann::ordered_json&)>& edit) {
    auto json = nlohmann::ordered_json::parse(test::read_text(tree / "meta.json"));
    edit(json);
    test::write_text(tree / "meta.json", json.dump());
}

std::string comment(std::uint64_t time, const std::string& file, const std::string& version = {}) {
    return release::trusted_comment(time, file, version);
}

TEST_F(ReleaseTree, EachInjectedFaultIsNamed) {
    const auto p1 = [](const fs::path& t) { return t / "files/patches/p1.zip"; };
    const auto p2 = [](const fs::path& t) { return t / "files/patches/p2.zip"; };
    const auto manifest = [](const fs::path& t) { return t / "files/client/manifest.json"; };
    // Each case changes one thing in its own copy, so each expected message is the fault of that
    // one change.
    const std::vector<Fault> faults = {
        {"port as a number", [](const fs::path& t) { rewrite_status(t, [](auto& j) { j["port"] = 25565; }); },
         "\"port\" is a number, expected a string"},
        {"untrusted host",
         [](const fs::path& t) {
             // Adds an address on a host other than HOST, which launchers would refuse.
             rewrite_status(
                 t, [](auto& j) { j["updates"]["win64"][0] = "https://mirror.example.net/patches/p1.zip"; });
         },
         "updates.win64 https://mirror.example.net/patches/p1.zip: launchers refuse the address"},
        {"missing file", [&](const fs::path& t) { fs::remove(p1(t)); }, "files/patches/p1.zip: missing"},
        {"missing signature", [&](const fs::path& t) { fs::remove(p2(t).string() + ".minisig"); },
         "files/patches/p2.zip: no signature"},
        {"signature of another key",
         [&](const fs::path& t) {
             // Writing a file under other/ creates that folder before make_keys puts the second
             // key pair there.
             test::write_text(t / "other/x", "");
             ASSERT_TRUE(release::make_keys(t / "other", true));
             // Same time and file name as the real signature, so only the key differs.
             ASSERT_TRUE(release::sign_file((t / "other/velmora.key").string(), p2(t).string(),
                                            p2(t).string() + ".minisig",
                                            comment(signed_time(p2(t)), "p2.zip")));
         },
         "files/patches/p2.zip: signature refused: signed with key"},
        {"signature names another file",
         [&](const fs::path& t) { resign(p1(t), comment(signed_time(p1(t)), "p2.zip")); },
         "files/patches/p1.zip: signature refused: signed for \"p2.zip\""},
        {"earlier patch re-signed after a later one",
         [&](const fs::path& t) { resign(p1(t), comment(signed_time(p2(t)) + 10, "p1.zip")); },
         "files/patches/p2.zip: signature refused: signed at"},
        {"patch without a new manifest",
         [&](const fs::path& t) { resign(p2(t), comment(signed_time(p2(t)) + 10, "p2.zip")); },
         "\"patchTime\" is"},
        {"archive differs from the manifest",
         [&](const fs::path& t) {
             // The client archive is rebuilt under the manifest's archive name from a copy with a
             // changed file and an extra one.
             auto listed = velmora::install::parse_client_manifest(test::read_text(manifest(t)));
             ASSERT_TRUE(listed);
             const fs::path client = t / "changed/tes3mp";
             fs::create_directories(client.parent_path());
             fs::copy(t / "client/tes3mp", client, fs::copy_options::recursive);
             test::write_text(client / "data/a.esp", "damaged a");
             test::write_text(client / "data/extra.txt", "extra");
             ASSERT_TRUE(release::zip_folder(client, "tes3mp/", t / "files" / listed->archive));
         },
         "tes3mp/data/a.esp differs from the manifest"},
        {"launcher record in the manifest",
         [&](const fs::path& t) {
             auto listed = velmora::install::parse_client_manifest(test::read_text(manifest(t)));
             ASSERT_TRUE(listed);
             // A record for the launcher's own file is added and the manifest re-signed, so only
             // the listing is at fault.
             listed->files.push_back({"tes3mp/resources/manifestTime", 1, {}, false});
             test::write_text(manifest(t), velmora::install::write_client_manifest(*listed));
             resign(manifest(t), comment(signed_time(p2(t)), "manifest.json"));
         },
         "tes3mp/resources/manifestTime is the launcher's own file"},
        {"updateTime listed to be replaced",
         [&](const fs::path& t) {
             auto listed = velmora::install::parse_client_manifest(test::read_text(manifest(t)));
             ASSERT_TRUE(listed);
             // updateTime is marked not kept, that is to be replaced.
             for (auto& f : listed->files)
                 if (f.path == "tes3mp/resources/updateTime") f.keep = false;
             test::write_text(manifest(t), velmora::install::write_client_manifest(*listed));
             resign(manifest(t), comment(signed_time(p2(t)), "manifest.json"));
         },
         "tes3mp/resources/updateTime is written by the launcher"},
        {"errorState set",
         [](const fs::path& t) { rewrite_status(t, [](auto& j) { j["errorState"] = true; }); },
         "\"errorState\" is true"},
        {"archive holds a file the manifest lacks",
         [&](const fs::path& t) {
             auto listed = velmora::install::parse_client_manifest(test::read_text(manifest(t)));
             ASSERT_TRUE(listed);
             const fs::path client = t / "changed/tes3mp";
             fs::create_directories(client.parent_path());
             fs::copy(t / "client/tes3mp", client, fs::copy_options::recursive);
             test::write_text(client / "data/extra.txt", "extra");
             // Same rebuild as above but only adding a file, so the archive holds one the manifest
             // lacks.
             ASSERT_TRUE(release::zip_folder(client, "tes3mp/", t / "files" / listed->archive));
         },
         "tes3mp/data/extra.txt is in the archive but not in the manifest"},
        {"no manifest", [&](const fs::path& t) { fs::remove(manifest(t)); },
         "files/client/manifest.json: missing: launchers cannot check, repair or install the client"},
        {"unreadable launcher version",
         [](const fs::path& t) { rewrite_status(t, [](auto& j) { j["launcherVersion"] = "1.1.10-beta"; }); },
         "\"1.1.10-beta\" is no launcher version"},
        {"patch carries the launcher's record",
         [&](const fs::path& t) {
             // A patch folder holding resources/updateId is zipped over p1 and re-signed, so the
             // signature is valid and only the entry is at fault.
             test::write_text(t / "p/resources/updateId", "patches/p1.zip\n");
             ASSERT_TRUE(release::zip_folder(t / "p", "", p1(t)));
             resign(p1(t), comment(signed_time(p1(t)), "p1.zip"));
         },
         "files/patches/p1.zip: entry \"resources/updateId\" overwrites the launcher's own"},
        {"launcher version seen as older",
         [](const fs::path& t) { rewrite_status(t, [](auto& j) { j["launcherVersion"] = "1.2.0"; }); },
         "launchers at 1.1.10 never install it; use 1.1.11 or 1.2.00"},
        {"launcher signed for another version",
         [&](const fs::path& t) {
             const fs::path exe = t / "files/Velmora Launcher x64.exe";
             // Re-signed with version 1.1.9 in its trusted comment while meta.json still says
             // 1.1.10.
             resign(exe, comment(signed_time(exe), "Velmora Launcher x64.exe", "1.1.9"));
         },
         "files/Velmora Launcher x64.exe: signature refused: signed as version \"1.1.9\""},
    };
    // SCOPED_TRACE puts the fault's name in every failure message; each copy gets its own folder
    // under faulty/.
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        const fs::path copy = dir_->path() / "faulty" / fault.name;
        fs::create_directories(copy.parent_path());
        fs::copy(good(), copy, fs::copy_options::recursive);
        fault.inject(copy);
        const std::string said = faults_of(copy);
        EXPECT_NE(said.find(fault.named), std::string::npos) << said;
    }
}

TEST_F(ReleaseTree, LauncherVersionsLaunchersWouldSkipAreRefused) {
    const fs::path copy = dir_->path() / "skip";
    fs::copy(good(), copy, fs::copy_options::recursive);
    const fs::path build = dir_->path() / "build" / "Velmora Launcher x32.exe";
    // Works on a copy so the good tree keeps version 1.1.10 for the other tests.
    auto refused = release::publish_launcher({{build}, "1.2.0", secret(), copy});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().detail.find("use 1.1.11 or 1.2.00"), std::string::npos)
        << refused.error().detail;
    // A newer version must come with every published platform's build.
    auto partial = release::publish_launcher({{build}, "1.1.11", secret(), copy});
    ASSERT_FALSE(partial);
    EXPECT_NE(partial.error().detail.find("Velmora Launcher x64.exe is signed as 1.1.10"), std::string::npos)
        << partial.error().detail;
}

// The password reaches minisign through its standard input (each use of a protected key costs minisign
// seconds of key derivation: one key, one signature).
TEST(ReleaseKeys, ProtectedKeySignsWithThePasswordGivenOnce) {
    test::TempDir dir;
    const std::string pub = (dir.path() / "k.pub").string(), key = (dir.path() / "k.key").string();
    // Key generation reads the password twice (entry and confirmation), one per line.
    ASSERT_TRUE(release::run_minisign({"-G", "-p", pub, "-s", key}, std::string("pass word\npass word")));
    // The password is held once in SecretKey and reused when signing.
    auto opened = release::SecretKey{key, std::string("pass word")};
    const fs::path file = dir.path() / "f.zip";
    test::write_text(file, "bytes");
    ASSERT_TRUE(release::sign_file(opened, file.string(), file.string() + ".minisig",
                                   release::trusted_comment(5, "f.zip")));
    // The second line of a minisign public key file is the key itself.
    auto line = velmora::utils::text::split(test::read_text(pub), '\n').at(1);
    auto facts = release::signed_facts(file, *network::parse_public_key(line));
    ASSERT_TRUE(facts) << facts.error().detail;
    EXPECT_EQ(facts->file, "f.zip");
}

struct VersionCase {
    const char* current;
    const char* proposed;
    std::vector<std::string> after;
};

TEST(ReleaseVersions, SmallestVersionsSeenAsNewer) {
    // Each case: the launcher's current version, a proposed one, and the smallest versions the
    // function says would be seen as newer; an empty list when it names none.
    const std::vector<VersionCase> cases = {
        {"1.1.10", "1.2.0", {"1.1.11", "1.2.00"}},
        {"1.1.9", "1.1.10", {"1.1.10"}},
        {"1.1.10", "1.2", {"1.1.11", "1.200"}},
        {"1.2.05", "1.2.0", {"1.2.06"}},
        {"6.5.535", "1.0", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.current) + " then " + c.proposed);
        EXPECT_EQ(release::versions_after(c.current, c.proposed), c.after);
    }
    // An empty optional means the version is accepted.
    EXPECT_FALSE(release::version_refusal("1.1.11", {"1.1.10"}));
    EXPECT_TRUE(release::version_refusal("1.2.0", {"1.1.10"}));
    // An unreadable version is refused even when no versions are published.
    EXPECT_TRUE(release::version_refusal("1.x", {}));
}

// The launcher's own update code, against the devserver serving a tree published here: the patch
// passes its signature rules and unpacks, and the client it leaves is the one the manifest lists.
TEST(ReleaseServed, ALauncherInstallsWhatWasPublished) {
    // The test runs without any VELMORA_TRUSTED_DOWNLOAD_HOSTS taken from the environment.
    unsetenv("VELMORA_TRUSTED_DOWNLOAD_HOSTS");
    test::TempDir dir, player;
    ASSERT_TRUE(velmora::appcore::log::open(player.str("launcher.log")));
    auto line = release::make_keys(dir.path(), true);
    ASSERT_TRUE(line) << line.error().detail;
    // The launcher's verification uses this freshly made public key for the test's scope.
    test::ScopedEnv key("VELMORA_UPDATE_PUBLIC_KEY", *line);
    const fs::path tree = dir.path() / "tree";
    test::write_text(tree / "meta.json", R"({"errorState": false})");
    test::write_text(tree / "client/tes3mp/openmw.cfg", "data=data\n");
    test::write_text(tree / "client/tes3mp/data/a.esp", "first a");
    test::write_text(tree / "client/tes3mp/resources/updateId", "");
    // The player's install starts as a copy of the reference client, with tes3mp/ at its root.
    fs::copy(tree / "client", player.path(), fs::copy_options::recursive);
    test::write_text(dir.path() / "p1/data/a.esp", "patched a");
    test::write_text(dir.path() / "p1/data/b.txt", "new b");
    test::DevServer server(tree);
    ASSERT_TRUE(server.started()) << server.error();
    // Published with the devserver's HTTPS address, so the returned URL points at the running
    // server.
    auto url = release::publish_patch(
        {dir.path() / "p1", "p1.zip", (dir.path() / "velmora.key").string(), tree, server.https("/patches")});
    ASSERT_TRUE(url) << url.error().detail;

    // The update calls that take no folder then act on the player's install.
    test::ScopedCwd cwd(player.path());
    velmora::CancelToken cancel;
    auto [sender, receiver] = velmora::make_channel<velmora::appcore::Progress>();
    // The steps run in the launcher's order: prepare, fetch and check the signature, fetch,
    // unpack, then record the patch.
    velmora::install::prepare_update_folder();
    auto signature = velmora::install::fetch_patch_signature(*url, cancel);
    ASSERT_TRUE(signature) << signature.error().detail;
    ASSERT_TRUE(velmora::install::check_patch_order(*url, *signature, 0));
    auto patch = velmora::install::fetch_patch(sender, *url, *signature, cancel);
    ASSERT_TRUE(patch) << patch.error().detail;
    ASSERT_TRUE(patch->signed_at);
    const std::uint64_t signed_at = *patch->signed_at;
    ASSERT_TRUE(velmora::install::unpack_patch(sender, cancel));
    ASSERT_TRUE(velmora::install::record_patch(*url, *patch, 0));
    // The manifest is fetched from the loopback HTTPS port of this server.
    const std::string host = "127.0.0.1:" + std::to_string(server.https_port());
    auto published = velmora::install::fetch_client_manifest(host, cancel, player.str());
    // The outer result must succeed and hold a manifest.
    ASSERT_TRUE(published && *published) << (published ? "no manifest" : published.error().detail);
    // The published manifest's patch time must equal the patch's signed time.
    EXPECT_EQ((*published)->manifest.patch_time, signed_at);
    EXPECT_TRUE(velmora::install::check_manifest_patch_state((*published)->manifest, player.str()));
    auto [vsender, vreceiver] = velmora::make_channel<velmora::install::VerifyProgress>();
    auto report = velmora::install::verify_client((*published)->manifest, player.str(), cancel, vsender);
    ASSERT_TRUE(report) << report.error().detail;
    // The verified client must match every file the manifest lists.
    EXPECT_TRUE(report->complete());
    // The log is closed before the player folder holding launcher.log is removed at scope end.
    velmora::appcore::log::close();
}

} // namespace

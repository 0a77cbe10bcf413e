/*
 * Tests the client manifest parser and writer and the builders of the manifest and archive
 * addresses. Two helpers assemble manifests as JSON text, so each case changes only the top-level
 * fields or a file record. Parse results hold either a manifest or an error, and the tests check
 * the error's kind. Accepted manifests are written back and parsed again to show that paths,
 * hashes, keep flags and patch state survive. Refused inputs cover bad JSON, unknown keys or
 * formats, unsafe or colliding paths, bad sizes and hashes, and addresses off the trusted HTTPS
 * host.
 */
#include "install/client_manifest.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"

namespace install = velmora::install;

namespace {

// A 64-digit hex digest, so every file record passes the hash check unless a case overrides it.
// Its first byte parses to 0xaa.
const std::string HASH_A(64, 'a');

// Defaults to format 1 with an archive, so only the files list varies. Passing top replaces both
// fields, for example to test format 2.
std::string manifest_with(const std::string& files,
                          const std::string& top = "\"format\": 1, \"archive\": \"client/c.zip\"") {
    return "{" + top + ", \"files\": [" + files + "]}";
}

// Size and hash are spliced in as raw JSON, so a caller can pass quoted text to test a wrong type,
// such as a size given as a string.
std::string file(const std::string& path, const std::string& size = "3",
                 const std::string& hash = "\"" + HASH_A + "\"") {
    return "{\"path\": \"" + path + "\", \"size\": " + size + ", \"sha256\": " + hash + "}";
}

TEST(ClientManifest, ReadsAGoodManifest) {
    // Mixes a non-ASCII path with a space, an uppercase-hex hash, and a zero-size entry marked
    // keep, to show that each is accepted.
    auto m = install::parse_client_manifest(
        manifest_with(file("tes3mp/tes3mp.exe", "12") + "," + file("tes3mp/Velmora/Музыка/Трек 1.mp3") + "," +
                      "{\"path\": \"tes3mp/openmw.cfg\", \"size\": 0, \"sha256\": \"" + std::string(64, 'F') +
                      "\", \"keep\": true}"));
    ASSERT_TRUE(m) << m.error().detail;
    EXPECT_EQ(m->archive, "client/c.zip");
    ASSERT_EQ(m->files.size(), 3u);
    EXPECT_EQ(m->files[0].size, 12u);
    EXPECT_EQ(m->files[1].path, "tes3mp/Velmora/Музыка/Трек 1.mp3");
    // The hex pair "aa" becomes the byte 0xaa, so the digest is held as bytes, not as text.
    EXPECT_EQ(m->files[0].sha256[0], 0xaa);
    EXPECT_TRUE(m->files[2].keep);
    EXPECT_FALSE(m->files[0].keep);
    // What the tool writes reads back the same.
    auto again = install::parse_client_manifest(install::write_client_manifest(*m));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->files[1].path, m->files[1].path);
    EXPECT_EQ(again->files[2].sha256, m->files[2].sha256);
    EXPECT_TRUE(again->files[2].keep);
}

struct Refused {
    const char* why;
    std::string text;
};

TEST(ClientManifest, RefusesWhatCouldWriteElsewhereOrMislead) {
    // One past the limit, written as a plain JSON number, so the size rule rather than the number
    // syntax has to refuse it.
    const std::string big = std::to_string(install::MAX_CLIENT_FILE_SIZE + 1);
    const Refused cases[] = {
        {"not JSON", "{\"format\": 1,"},
        {"repeated key",
         "{\"format\": 1, \"format\": 1, \"archive\": \"a.zip\", \"files\": [" + file("tes3mp/a") + "]}"},
        {"unknown format", manifest_with(file("tes3mp/a"), "\"format\": 3, \"archive\": \"a.zip\"")},
        {"format 2 without its patch state",
         manifest_with(file("tes3mp/a"), "\"format\": 2, \"archive\": \"a.zip\"")},
        {"patch state in format 1",
         manifest_with(file("tes3mp/a"), "\"format\": 1, \"archive\": \"a.zip\", \"patchTime\": 5")},
        {"patch state as text",
         manifest_with(file("tes3mp/a"), "\"format\": 2, \"archive\": \"a.zip\", \"patchTime\": \"5\"")},
        {"negative patch state",
         manifest_with(file("tes3mp/a"), "\"format\": 2, \"archive\": \"a.zip\", \"patchTime\": -1")},
        {"no archive", manifest_with(file("tes3mp/a"), "\"format\": 1")},
        {"unknown top key", manifest_with(file("tes3mp/a"), "\"format\": 1, \"archive\": \"a\", \"x\": 1")},
        {"no files", manifest_with("")},
        {"absolute path", manifest_with(file("/tes3mp/a"))},
        {"outside the client folder", manifest_with(file("MODS/a"))},
        {"the client folder itself", manifest_with(file("tes3mp/"))},
        {"parent step", manifest_with(file("tes3mp/../launcher.cfg"))},
        {"dot step", manifest_with(file("tes3mp/./a"))},
        {"empty step", manifest_with(file("tes3mp//a"))},
        {"trailing slash", manifest_with(file("tes3mp/a/"))},
        {"backslash", manifest_with(file("tes3mp/a\\\\..\\\\..\\\\x"))},
        {"drive letter", manifest_with(file("tes3mp/C:/Windows/x"))},
        {"stream colon", manifest_with(file("tes3mp/a.txt:stream"))},
        {"control character", manifest_with(file("tes3mp/a\\u0001b"))},
        {"device name", manifest_with(file("tes3mp/Data/nul.txt"))},
        {"trailing dot", manifest_with(file("tes3mp/a."))},
        {"trailing space", manifest_with(file("tes3mp/a "))},
        {"duplicate", manifest_with(file("tes3mp/a") + "," + file("tes3mp/a"))},
        {"duplicate by case", manifest_with(file("tes3mp/Data/A.esp") + "," + file("tes3mp/data/a.ESP"))},
        {"duplicate by Cyrillic case", manifest_with(file("tes3mp/Файл") + "," + file("tes3mp/фАЙЛ"))},
        {"file inside a file", manifest_with(file("tes3mp/a") + "," + file("tes3mp/A/b"))},
        {"negative size", manifest_with(file("tes3mp/a", "-1"))},
        {"fractional size", manifest_with(file("tes3mp/a", "3.5"))},
        {"size as text", manifest_with(file("tes3mp/a", "\"3\""))},
        {"size beyond the limit", manifest_with(file("tes3mp/a", big))},
        {"short hash", manifest_with(file("tes3mp/a", "3", "\"abc\""))},
        {"hash not hex", manifest_with(file("tes3mp/a", "3", "\"" + std::string(64, 'g') + "\""))},
        {"keep not boolean",
         manifest_with("{\"path\": \"tes3mp/a\", \"size\": 1, \"sha256\": \"" + HASH_A + "\", \"keep\": 1}")},
        {"unknown file key",
         manifest_with("{\"path\": \"tes3mp/a\", \"size\": 1, \"sha256\": \"" + HASH_A + "\", \"mode\": 1}")},
    };
    // Each refusal must carry the Invalid kind, so a parse that fails for some other reason still
    // fails the test.
    for (const auto& c : cases) {
        auto m = install::parse_client_manifest(c.text);
        ASSERT_FALSE(m) << c.why;
        EXPECT_EQ(m.error().kind, velmora::ErrorKind::Invalid) << c.why;
    }
}

// Windows folds case beyond ASCII and counts superscript digits in device names: two names it takes
// for one file, or a name it takes for a device, are refused on every system.
TEST(ClientManifest, RefusesWhatWindowsTakesForOneFileOrForADevice) {
    const std::pair<std::string, std::string> one_file[] = {
        {"ā.txt", "Ā.txt"}, {"ÿ", "Ÿ"}, {"ａ.esp", "Ａ.esp"}, {"Моды/я", "мОДЫ/Я"}, {"Data/ς", "data/Σ"},
    };
    for (const auto& [a, b] : one_file) {
        // The second name is tried alone and with "/inside" appended, so a file whose folder folds
        // onto an existing file is refused as well.
        for (const auto& second : {b, b + "/inside"}) {
            auto m = install::parse_client_manifest(
                manifest_with(file("tes3mp/" + a) + "," + file("tes3mp/" + second)));
            EXPECT_FALSE(m) << a << " / " << second;
            if (!m) {
                EXPECT_EQ(m.error().kind, velmora::ErrorKind::Invalid);
            }
        }
    }
    for (const std::string path :
         {"tes3mp/COM¹.txt", "tes3mp/Data/LPT²", "tes3mp/lpt³.log", "tes3mp/Com² .esp/x", "tes3mp/conin$"}) {
        // Each path must fail both the standalone path check and the full manifest parse, so the
        // device-name rule holds on both routes.
        EXPECT_FALSE(install::check_manifest_path(path)) << path;
        EXPECT_FALSE(install::parse_client_manifest(manifest_with(file(path)))) << path;
    }
}

TEST(ClientManifest, KeepsApartWhatWindowsKeepsApart) {
    // Each pair differs only by characters that Windows does not fold together, such as dotless i
    // and I, so both names must be accepted as separate files.
    const std::pair<std::string, std::string> apart[] = {
        {"ı", "I"}, {"ſ", "s"}, {"ß", "ẞ"}, {"е", "ё"}, {"a", "á"},
    };
    for (const auto& [a, b] : apart) {
        auto m =
            install::parse_client_manifest(manifest_with(file("tes3mp/" + a) + "," + file("tes3mp/" + b)));
        // gtest evaluates the streamed m.error() only when the expectation fails, that is, only
        // when m holds an error.
        EXPECT_TRUE(m) << a << " / " << b << ": " << m.error().detail;
    }
}

// Format 2 states the patch state the files are; format 1 states none, and stays readable.
TEST(ClientManifest, PatchStateIsReadAndWritten) {
    auto m = install::parse_client_manifest(
        manifest_with(file("tes3mp/a"), "\"format\": 2, \"archive\": \"a.zip\", \"patchTime\": 1704067200"));
    ASSERT_TRUE(m) << m.error().detail;
    EXPECT_EQ(m->patch_time, 1704067200u);
    auto again = install::parse_client_manifest(install::write_client_manifest(*m));
    ASSERT_TRUE(again) << again.error().detail;
    EXPECT_EQ(again->patch_time, 1704067200u);
    auto old = install::parse_client_manifest(manifest_with(file("tes3mp/a")));
    ASSERT_TRUE(old) << old.error().detail;
    // A format 1 manifest has no patch time, and writing it back keeps "format": 1 instead of
    // upgrading it.
    EXPECT_FALSE(old->patch_time);
    EXPECT_NE(install::write_client_manifest(*old).find("\"format\": 1"), std::string::npos);
}

// The manifest's address is built on the update host only under its rule: "updateAddress" naming a
// folder (where an older release signed with the same key is kept) or an untrusted host is refused.
TEST(ClientManifest, ManifestAddressOnlyOnABareTrustedUpdateHost) {
    // Trusts only this host name while the test runs. The address with port 8443 is still
    // accepted, so the port is not part of the trusted name.
    velmora::test::ScopedEnv trusted("VELMORA_TRUSTED_DOWNLOAD_HOSTS", "updates.example");
    auto url = install::client_manifest_url("updates.example:8443");
    ASSERT_TRUE(url) << url.error().detail;
    EXPECT_EQ(*url, "https://updates.example:8443/client/manifest.json");
    // Each address adds a path, a query, userinfo or a different host to the trusted one. All must
    // fail with a Network error, and the archive resolver must refuse them too.
    for (const char* host : {"updates.example/old", "updates.example:8443/old", "other.example",
                             "updates.example@other.example", "updates.example/old?x="}) {
        auto refused = install::client_manifest_url(host);
        ASSERT_FALSE(refused) << host;
        EXPECT_EQ(refused.error().kind, velmora::ErrorKind::Network) << host;
        EXPECT_FALSE(install::resolve_archive_url("client/c.zip", host)) << host;
    }
}

TEST(ClientManifest, ArchiveAddressStaysOnHttpsAndTheUpdateHost) {
    // A relative archive path is joined onto the update host over HTTPS, with its space
    // percent-encoded.
    auto relative = install::resolve_archive_url("client/full client.zip", "updates.example:8443");
    ASSERT_TRUE(relative) << relative.error().detail;
    EXPECT_EQ(*relative, "https://updates.example:8443/client/full%20client.zip");
    // An absolute HTTPS address on another host is accepted. Plain HTTP, scheme-relative
    // addresses, parent steps, other schemes, queries and backslashes are refused.
    EXPECT_TRUE(install::resolve_archive_url("https://cdn.example/c.zip", "updates.example"));
    for (const char* refused : {"http://cdn.example/c.zip", "//evil.example/c.zip", "../c.zip",
                                "client/../../c.zip", "ftp://x/c.zip", "c.zip?x=1", "client\\c.zip"})
        EXPECT_FALSE(install::resolve_archive_url(refused, "updates.example")) << refused;
}

} // namespace

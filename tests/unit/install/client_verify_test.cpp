/*
 * Tests the client check against its manifest: hashing one file, sorting listed files into missing
 * and damaged, and stopping on cancel. Each manifest entry is built from the file as it stands on
 * disk at that moment. So a test first writes a sound client, records it, then breaks some files
 * and expects the report to name exactly those. Progress records go out through the sender of a
 * channel handed to verify_client, and the test reads them from the receiver after the call
 * returns.
 */
#include "install/client_verify.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace install = velmora::install;
namespace test = velmora::test;
namespace fs = std::filesystem;
using velmora::CancelToken;

namespace {

// Builds the entry a file under root matches right now: relative path, current size, SHA-256 and
// keep flag. A failed hash fails the calling test and falls back to a default-constructed digest.
install::ClientFile listed(const fs::path& root, const std::string& path, bool keep = false) {
    CancelToken never;
    auto digest = install::sha256_of_file((root / path).string(), never);
    EXPECT_TRUE(digest);
    return {path, fs::file_size(root / path), digest.value_or(install::Sha256{}), keep};
}

// The three bytes abc must give the well-known SHA-256 digest, written by sha256_hex as 64
// lowercase hex digits.
TEST(ClientVerify, HashMatchesTheKnownValue) {
    test::TempDir dir;
    test::write_text(dir.path() / "abc", "abc");
    CancelToken never;
    auto digest = install::sha256_of_file(dir.str("abc"), never);
    ASSERT_TRUE(digest);
    EXPECT_EQ(install::sha256_hex(*digest),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A client as the manifest lists it, then broken in every way a player's disk breaks it.
TEST(ClientVerify, FindsMissingAndDamagedFilesAndIgnoresTheRest) {
    test::TempDir root;
    // 3 << 20 is 3,145,728 bytes.
    const std::string big(3 << 20, 'x'); // more than one read block
    test::write_text(root.path() / "tes3mp/tes3mp.exe", "MZ program");
    test::write_text(root.path() / "tes3mp/DataFiles/Morrowind.esm", big);
    test::write_text(root.path() / "tes3mp/DataFiles/Tribunal.esm", "tribunal");
    test::write_text(root.path() / "tes3mp/resources/shaders/water.glsl", "shader");
    test::write_text(root.path() / "tes3mp/Velmora/music.mp3", "music");
    test::write_text(root.path() / "tes3mp/openmw.cfg", "data=DataFiles\n");
    test::write_text(root.path() / "tes3mp/gone.dll", "dll");
    install::ClientManifest manifest;
    manifest.archive = "client/c.zip";
    for (const char* path :
         {"tes3mp/tes3mp.exe", "tes3mp/DataFiles/Morrowind.esm", "tes3mp/DataFiles/Tribunal.esm",
          "tes3mp/resources/shaders/water.glsl", "tes3mp/Velmora/music.mp3", "tes3mp/gone.dll"})
        manifest.files.push_back(listed(root.path(), path));
    // Listed with keep set: the player's later edit is expected in neither list, and the file is
    // expected unchanged afterwards.
    manifest.files.push_back(listed(root.path(), "tes3mp/openmw.cfg", true));

    // Only the hash can catch this one, since the size still matches the manifest.
    std::string flipped = big;
    flipped[flipped.size() - 2] = 'y'; // same size, one byte off near the end
    test::write_text(root.path() / "tes3mp/DataFiles/Morrowind.esm", flipped);
    test::write_text(root.path() / "tes3mp/DataFiles/Tribunal.esm", "tribunal, longer now");
    fs::remove(root.path() / "tes3mp/gone.dll");
    fs::remove(root.path() / "tes3mp/Velmora/music.mp3");
    // A folder at a listed path counts as damaged, not missing; only the removed gone.dll is
    // missing.
    fs::create_directories(root.path() / "tes3mp/Velmora/music.mp3"); // a folder where the file belongs
    test::write_text(root.path() / "tes3mp/openmw.cfg", "data=MODS/mine\n"); // the player's edit
    test::write_text(root.path() / "tes3mp/vmresources/mine.ttf", "not listed");
    // Kept to show that verification does not touch files outside the manifest.
    const auto unlisted_time = fs::last_write_time(root.path() / "tes3mp/vmresources/mine.ttf");

    auto [sender, receiver] = velmora::make_channel<install::VerifyProgress>();
    CancelToken cancel;
    auto report = install::verify_client(manifest, root.str(), cancel, sender, {2});
    ASSERT_TRUE(report) << report.error().detail;
    // Damaged paths are expected in the order the manifest lists them.
    EXPECT_EQ(report->missing, std::vector<std::string>{"tes3mp/gone.dll"});
    EXPECT_EQ(report->damaged,
              (std::vector<std::string>{"tes3mp/DataFiles/Morrowind.esm", "tes3mp/DataFiles/Tribunal.esm",
                                        "tes3mp/Velmora/music.mp3"}));
    EXPECT_EQ(test::read_text(root.path() / "tes3mp/openmw.cfg"), "data=MODS/mine\n");
    EXPECT_EQ(fs::last_write_time(root.path() / "tes3mp/vmresources/mine.ttf"), unlisted_time);

    // The last record says everything was counted.
    std::optional<install::VerifyProgress> last;
    while (auto p = receiver.try_recv()) last = p;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->files_done, last->files_total);
    EXPECT_EQ(last->bytes_done, last->bytes_total);
    EXPECT_EQ(last->files_total, manifest.files.size());
}

// A token cancelled before the call makes verify_client return a Cancelled error instead of a
// report.
TEST(ClientVerify, StopsWhenCancelled) {
    test::TempDir root;
    test::write_text(root.path() / "tes3mp/a", "a");
    install::ClientManifest manifest{"c.zip", {listed(root.path(), "tes3mp/a")}};
    auto [sender, receiver] = velmora::make_channel<install::VerifyProgress>();
    CancelToken cancel;
    cancel.cancel();
    auto report = install::verify_client(manifest, root.str(), cancel, sender);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind, velmora::ErrorKind::Cancelled);
}

} // namespace

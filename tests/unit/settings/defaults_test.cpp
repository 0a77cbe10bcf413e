/*
 * Tests load_defaults, which reads a base64 text file and decodes it to UTF-8 INI text for the
 * same typed getters. A file that is missing, not valid base64, or not valid UTF-8 after decoding
 * gives an empty document instead of an error.
 */
#include "settings/defaults.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora::settings;

namespace {

// The engine's own defaults.bin from Debian's openmw-data, read where the package installs it.
TEST(EngineDefaults, DecodesRealFile) {
    // The test reads the fixed install location and skips when that file is absent, so it passes
    // on machines without the package.
    const std::string path = "/etc/openmw/defaults.bin";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "openmw-data is not installed";
    auto defaults = load_defaults(path);
    ASSERT_FALSE(defaults.document.empty());

    // Values the decoded text holds.
    EXPECT_EQ(defaults.get_int("Video", "resolution x", 0), 800);
    EXPECT_EQ(defaults.get_int("Video", "resolution y", 0), 600);
    EXPECT_FALSE(defaults.get_bool("Video", "vsync", true));
    EXPECT_DOUBLE_EQ(defaults.get_float("Camera", "viewing distance", 1.0), 7168.0);
    EXPECT_DOUBLE_EQ(defaults.get_float("Camera", "field of view", 1.0), 60.0);
    EXPECT_EQ(defaults.get_uint("General", "anisotropy", 0), 4u);
}

TEST(EngineDefaults, BrokenFilesGiveEmptyDocument) {
    velmora::test::TempDir dir;
    // Decoding is strict: the trailing line break alone is enough to reject the file.
    velmora::test::write_text(dir.path() / "notb64.bin", "W1ZpZGVvXQ==\n"); // trailing line break
    velmora::test::write_text(dir.path() / "notutf8.bin", "/w==");          // decodes to 0xFF
    EXPECT_TRUE(load_defaults(dir.str("notb64.bin")).document.empty());
    EXPECT_TRUE(load_defaults(dir.str("notutf8.bin")).document.empty());
    EXPECT_TRUE(load_defaults(dir.str("missing.bin")).document.empty());
    velmora::test::write_text(dir.path() / "ok.bin", "W1ZpZGVvXQp4PTEK"); // "[Video]\nx=1\n"
    EXPECT_EQ(load_defaults(dir.str("ok.bin")).get_int("Video", "x", 0), 1);
}

} // namespace

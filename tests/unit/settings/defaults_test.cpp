#include "settings/defaults.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora::settings;

namespace {

// The engine's own defaults.bin from Debian's openmw-data, read where the package installs it.
TEST(EngineDefaults, DecodesRealFileAndLayers) {
    const std::string path = "/etc/openmw/defaults.bin";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "openmw-data is not installed";
    auto defaults = load_defaults(path);
    ASSERT_FALSE(defaults.document.empty());

    ConfigFile user = config_from_text("[Video]\nresolution x = 1920\n[Camera]\nfield of view = 75\n");
    // Values the decoded text holds: [Video] resolution x = 800, resolution y = 600, vsync = false,
    // [Camera] viewing distance = 7168.0, field of view = 60.0, [General] anisotropy = 4.
    EXPECT_EQ(layered_int(user, defaults, "Video", "resolution x", 1360), 1920);
    EXPECT_EQ(layered_int(user, defaults, "Video", "resolution y", 768), 600);
    EXPECT_FALSE(layered_bool(user, defaults, "Video", "vsync", true));
    EXPECT_DOUBLE_EQ(layered_float(user, defaults, "Camera", "viewing distance", 1.0), 7168.0);
    EXPECT_DOUBLE_EQ(layered_float(user, defaults, "Camera", "field of view", 1.0), 75.0);
    EXPECT_EQ(layered_uint(user, defaults, "General", "anisotropy", 0), 4u);
    EXPECT_EQ(layered_text(user, defaults, "Nowhere", "nothing", "builtin"), "builtin");
}

TEST(EngineDefaults, BrokenFilesGiveEmptyDocument) {
    velmora::test::TempDir dir;
    velmora::test::write_text(dir.path() / "notb64.bin", "W1ZpZGVvXQ==\n"); // trailing line break
    velmora::test::write_text(dir.path() / "notutf8.bin", "/w==");          // decodes to 0xFF
    EXPECT_TRUE(load_defaults(dir.str("notb64.bin")).document.empty());
    EXPECT_TRUE(load_defaults(dir.str("notutf8.bin")).document.empty());
    EXPECT_TRUE(load_defaults(dir.str("missing.bin")).document.empty());
    velmora::test::write_text(dir.path() / "ok.bin", "W1ZpZGVvXQp4PTEK"); // "[Video]\nx=1\n"
    EXPECT_EQ(load_defaults(dir.str("ok.bin")).get_int("Video", "x", 0), 1);
}

} // namespace

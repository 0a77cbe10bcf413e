/*
 * Tests path helpers and platform queries that depend on the environment and the working
 * directory: the client path prefix, the user config folder from HOME and the desktop folder
 * settings file, the launcher folder prefix, the platform key from SystemRoot, opening a path
 * through xdg-open found on PATH, atomic file writes, read-only detection, and endpoint settings
 * read from environment variables. Variables are set or unset with ScopedEnv for the rest of their
 * block, so a later ScopedEnv on the same name takes precedence over an earlier one.
 */
#include "appcore/paths.hpp"

#include <cstdlib>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "appcore/endpoints.hpp"
#include "appcore/fs.hpp"
#include "platform/platform.hpp"
#include "platform/platform_key.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace velmora;

namespace {

using velmora::test::ScopedEnv;

TEST(Paths, ClientPath) {
    // client_path puts the client folder and a slash in front of the relative path, so an empty
    // path gives only the prefix.
    EXPECT_EQ(appcore::paths::client_path("Velmora/Music/Explore"), "tes3mp/Velmora/Music/Explore");
    EXPECT_EQ(appcore::paths::client_path(""), "tes3mp/");
}

// Without XDG_CONFIG_HOME the config folder is "My Games/OpenMW" under the documents folder; a
// .config/user-dirs.dirs entry for XDG_DOCUMENTS_DIR, with $HOME expanded, moves it, and with HOME
// unset the result is empty.
TEST(Paths, UserConfigDirFollowsDocumentsRedirection) {
    test::TempDir home;
    ScopedEnv h("HOME", home.str().c_str());
    ScopedEnv x("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(appcore::paths::user_config_dir(), home.str() + "/Documents/My Games/OpenMW");
    test::write_text(home.path() / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(appcore::paths::user_config_dir(), home.str() + "/Dokumente/My Games/OpenMW");
    ScopedEnv none("HOME", nullptr);
    EXPECT_EQ(appcore::paths::user_config_dir(), "");
}

TEST(Paths, LauncherDirPrefixAndPlatformKey) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    // The prefix is the working directory followed by a backslash, whatever the host's own
    // separator.
    EXPECT_EQ(appcore::paths::launcher_dir_prefix(), std::filesystem::current_path().string() + "\\");

    ScopedEnv unset("SystemRoot", nullptr);
    // With SystemRoot unset the key is "win32"; once SystemRoot names a folder containing SysWOW64
    // it becomes "win64".
    EXPECT_EQ(platform::platform_key(), "win32");
    std::filesystem::create_directories(dir.path() / "Windows/SysWOW64");
    ScopedEnv root("SystemRoot", dir.str("Windows").c_str());
    EXPECT_EQ(platform::platform_key(), "win64");
}

TEST(Platform, OpenPathRunsXdgOpenWithArgumentVector) {
    test::TempDir dir;
    auto record = dir.path() / "args.txt";
    // A stand-in opener that records its arguments one per line.
    test::write_text(dir.path() / "bin/xdg-open",
                     "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() +
                         "'; done\n");
    std::filesystem::permissions(dir.path() / "bin/xdg-open", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", (dir.str("bin") + ":/usr/bin:/bin").c_str());
    // The recording script writes each argument on its own line, so an exact match with one
    // trailing newline shows the URL arrived as a single unchanged argument; no "pwned" file shows
    // the $( ) and backtick parts were never run by a shell.
    const std::string hostile = "https://example.org/?a=1&b=$(touch pwned);`id`";
    ASSERT_TRUE(appcore::paths::open_path(hostile));
    // open_path can return before the opener has run, so the test waits up to 100 times 20 ms for
    // the record file.
    for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test::read_text(record), hostile + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // With PATH naming a missing folder no xdg-open is found and open_path reports failure.
    ScopedEnv empty("PATH", dir.str("nowhere").c_str());
    EXPECT_FALSE(appcore::paths::open_path("MODS"));
}

TEST(Platform, ReadOnlyAndAtomicWrite) {
    test::TempDir dir;
    auto file = dir.str("f.txt");
    ASSERT_TRUE(appcore::fs::write_file_atomic(file, "one"));
    ASSERT_TRUE(appcore::fs::write_file_atomic(file, "two"));
    EXPECT_EQ(appcore::fs::read_file(file).value(), "two");
    // After two atomic writes only f.txt is in the folder, so no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporaries
    EXPECT_FALSE(platform::is_read_only(file));
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    EXPECT_TRUE(platform::is_read_only(file));
    // A file that does not exist is not reported as read-only.
    EXPECT_FALSE(platform::is_read_only(dir.str("missing")));
}

TEST(Endpoints, EnvironmentOverrides) {
    EXPECT_EQ(appcore::endpoints::LAUNCHER_VERSION, "1.1.6");
    {
        ScopedEnv p("VELMORA_STATUS_PORT", nullptr);
        // Unset, the status port defaults to 24654.
        EXPECT_EQ(appcore::endpoints::status_port(), 24654);
    }
    ScopedEnv p("VELMORA_STATUS_PORT", "31000");
    EXPECT_EQ(appcore::endpoints::status_port(), 31000);
    ScopedEnv bad("VELMORA_STATUS_PORT", "99999");
    // 99999 does not fit a port, so the default is used instead of a cut-down value.
    EXPECT_EQ(appcore::endpoints::status_port(), 24654);
    ScopedEnv m("VELMORA_MASTER_HOST", "master.example");
    EXPECT_EQ(appcore::endpoints::master_host(), "master.example");
    ScopedEnv t("VELMORA_TRUSTED_DOWNLOAD_HOSTS", " A.example , b.example,,");
    // Hosts are split on commas, trimmed, lowercased, and empty entries are dropped.
    EXPECT_EQ(appcore::endpoints::trusted_download_hosts(),
              (std::vector<std::string>{"a.example", "b.example"}));
    ScopedEnv c("VELMORA_CA_FILE", "/tmp/ca.pem");
    EXPECT_EQ(appcore::endpoints::ca_file(), "/tmp/ca.pem");
}

} // namespace

/*
 * Tests the TES3MP launch path. build_launch_arguments turns a LaunchArguments record into the
 * client's argument list, and patch_cmd_text wraps that list in a batch file. The check_*
 * functions refuse names and ports that could break the batch line, and start_game ties these
 * together by writing patch.cmd in the working folder and starting it through wine. The StartGame
 * tests run in a temporary working folder with PATH leading to a recording wine script, so each
 * launch is judged by its recorded arguments and by the patch.cmd it leaves.
 */
#include "tes3mp/launch.hpp"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace velmora::tes3mp;
namespace test = velmora::test;
using velmora::ErrorKind;

namespace {

// The arguments every launch carries, in their order: the data folders, the fallback archives,
// then the encoding. The other cases insert plugins, archives and folders between these groups.
std::vector<std::string> minimum() {
    return {"--data=DataFiles",
            "--data=Velmora",
            "--data=TamrielRebuilt",
            "--fallback-archive=Morrowind.bsa",
            "--fallback-archive=Tribunal.bsa",
            "--fallback-archive=Bloodmoon.bsa",
            "--fallback-archive=PT_Data.bsa",
            "--fallback-archive=TR_Data.bsa",
            "--encoding=win1251"};
}

TEST(LaunchArguments, Table) {
    struct Case {
        const char* name;
        LaunchArguments in;
        std::vector<std::string> expected;
    };
    // Only connect_address is set, so every flag stays false and every list empty: the result is
    // minimum() with --connect appended.
    LaunchArguments base;
    base.connect_address = "H:25565";

    LaunchArguments example = base;
    example.plugins = {"Morrowind.esm", "Tribunal.esm"};
    // With these folders present and no switch on, --data=CaustDisabled and --data=NewMusic follow
    // the three fixed data folders, and --resources=vmresources follows the encoding.
    example.caust_disabled_dir_exists = example.new_music_dir_exists = example.resource_copy_exists = true;

    LaunchArguments caust_on = example;
    // Both switches on drop the two extra data folders although they exist, while --resources
    // stays because resource_copy_exists is still true.
    caust_on.caust_enabled = true;
    caust_on.disable_new_music = true;

    LaunchArguments lists = base;
    lists.plugins = {"My Plugin.esp"};
    lists.bsas = {"A.bsa", "B c.bsa"};
    // MR.bsa goes after the fixed archives and before the listed ones. Archives are written
    // unquoted and plugins quoted, and with no resource copy there is no --resources.
    lists.mr_bsa_exists = true;

    const Case cases[] = {
        // The minimum command line has 11 entries: tes3mp.exe and these ten arguments.
        {"minimum", base,
         [] {
             auto v = minimum();
             v.push_back("--connect=H:25565");
             return v;
         }()},
        {"example",
         example,
         {"--data=DataFiles", "--data=Velmora", "--data=TamrielRebuilt", "--data=CaustDisabled",
          "--data=NewMusic", "--content=\"Morrowind.esm\"", "--content=\"Tribunal.esm\"",
          "--fallback-archive=Morrowind.bsa", "--fallback-archive=Tribunal.bsa",
          "--fallback-archive=Bloodmoon.bsa", "--fallback-archive=PT_Data.bsa",
          "--fallback-archive=TR_Data.bsa", "--encoding=win1251", "--resources=vmresources",
          "--connect=H:25565"}},
        {"switches_suppress_folders",
         caust_on,
         {"--data=DataFiles", "--data=Velmora", "--data=TamrielRebuilt", "--content=\"Morrowind.esm\"",
          "--content=\"Tribunal.esm\"", "--fallback-archive=Morrowind.bsa", "--fallback-archive=Tribunal.bsa",
          "--fallback-archive=Bloodmoon.bsa", "--fallback-archive=PT_Data.bsa",
          "--fallback-archive=TR_Data.bsa", "--encoding=win1251", "--resources=vmresources",
          "--connect=H:25565"}},
        {"quoting_and_archives",
         lists,
         {"--data=DataFiles", "--data=Velmora", "--data=TamrielRebuilt", "--content=\"My Plugin.esp\"",
          "--fallback-archive=Morrowind.bsa", "--fallback-archive=Tribunal.bsa",
          "--fallback-archive=Bloodmoon.bsa", "--fallback-archive=PT_Data.bsa",
          "--fallback-archive=TR_Data.bsa", "--fallback-archive=MR.bsa", "--fallback-archive=A.bsa",
          "--fallback-archive=B c.bsa", "--encoding=win1251", "--connect=H:25565"}},
    };
    // The case name labels any failure, so a mismatch points at its case.
    for (const auto& c : cases) EXPECT_EQ(build_launch_arguments(c.in), c.expected) << c.name;
    // The ten arguments of the base case plus tes3mp.exe make eleven.
    EXPECT_EQ(build_launch_arguments(base).size() + 1, 11u);
}

TEST(LaunchArguments, PatchCmdBytes) {
    // The batch text is echo off, a change into tes3mp, and then the executable with its arguments
    // joined by single spaces, each line ending in a bare line feed.
    EXPECT_EQ(patch_cmd_text({"--data=DataFiles", "--connect=h:1"}),
              "@echo off\ncd tes3mp\ntes3mp.exe --data=DataFiles --connect=h:1\n");
}

TEST(LaunchChecks, NamesAndPorts) {
    for (const char* ok : {"Morrowind.esm", "My Plugin.esp", "Tamriel_Data.esm", "Лор.esp"})
        EXPECT_TRUE(check_batch_safe_name(ok)) << ok;
    for (const char* bad : {"a\"b.esp", "50%.esp", "x!.esp", "a&calc.esp", "a|b", "a<b", "a>b", "a^b", "a\nb",
                            "a\rb", "tab\there", ""}) {
        auto e = check_batch_safe_name(bad);
        ASSERT_FALSE(e) << bad;
        EXPECT_EQ(e.error().kind, ErrorKind::Invalid);
        // The empty name skips the detail check, since finding an empty string in any text always
        // succeeds.
        if (*bad) {
            EXPECT_NE(e.error().detail.find(bad), std::string::npos);
        }
    }
    // Names that would add or bend an argument of the client's command line.
    struct NameCase {
        const char* name;
        bool quoted;
        bool allowed;
    };
    // quoted is true for plugins, which are written inside quotes, and false for archives, which
    // are not. That is why a space passes only in a quoted name.
    const NameCase names[] = {
        {"My Plugin.esp", true, true},
        {"Лор Р.esp", true, true},
        {"Tamriel_Data.bsa", false, true},
        {"x.bsa --data=\\\\host\\share", false, false}, // a space adds an argument
        {"B c.bsa", false, false},
        {"a\xC2\xA0"
         "b.bsa",
         false, false},
        {"Plugin.esp\\", true, false}, // a trailing backslash escapes the closing quote
        {"-x.esp", true, false},
        {"--data=C.bsa", false, false},
        {"..\\..\\evil.esp", true, false},
        {"sub/dir.esp", true, false},
        {"C:evil.bsa", false, false},
        {"..", false, false},
        {"a\"b.esp", true, false},
        {"tab\there.esp", true, false},
    };
    for (const auto& c : names) {
        auto e = check_client_file_name(c.name, c.quoted);
        // Allowed names return a value. Each refusal must carry the refused name in its detail.
        EXPECT_EQ(e.has_value(), c.allowed) << c.name;
        if (!e) {
            EXPECT_NE(e.error().detail.find(c.name), std::string::npos) << e.error().detail;
        }
    }
    EXPECT_TRUE(check_port("25565"));
    EXPECT_TRUE(check_port("1"));
    EXPECT_TRUE(check_port("65535"));
    // A port is plain decimal from 1 to 65535 with no sign or trailing text. An absent port is
    // refused too.
    for (std::optional<std::string> bad :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"0"},
          std::optional<std::string>{"65536"}, std::optional<std::string>{"+80"},
          std::optional<std::string>{"80 & calc"}, std::optional<std::string>{"-1"}})
        EXPECT_FALSE(check_port(bad)) << bad.value_or("<absent>");
}

// Sets PATH to a folder holding a stand-in `wine` that records its arguments.
struct FakeWine {
    test::TempDir bin;
    std::string old_path;
    std::filesystem::path record;
    // PATH is saved here, and an unset PATH is saved as empty, so the destructor can put it back.
    FakeWine() : old_path(std::getenv("PATH") ? std::getenv("PATH") : "") {
        record = bin.path() / "wine-args.txt";
        // The record appears whole (written aside, then renamed): the stand-in runs detached and
        // the test must not read it half written.
        test::write_text(bin.path() / "wine", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                                  record.string() + ".part'; done\nmv '" + record.string() +
                                                  ".part' '" + record.string() + "'\n");
        // Owner execute permission lets the shell run the script found through PATH.
        std::filesystem::permissions(bin.path() / "wine", std::filesystem::perms::owner_all);
        ::setenv("PATH", (bin.str() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~FakeWine() { ::setenv("PATH", old_path.c_str(), 1); }
    // Polls up to 1000 times at 20 ms, about 20 seconds, before reading the record.
    std::string recorded() {
        // A detached start can take seconds on a loaded machine.
        for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return test::read_text(record);
    }
};

TEST(StartGame, WritesPatchCmdAndStartsInterpreter) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    FakeWine wine;
    // Any file at this path satisfies the check for the client executable; without it start_game
    // fails as NotFound naming CLIENT_EXE.
    test::write_text("tes3mp/tes3mp.exe", "MZ");
    // This folder's presence is what adds --resources=vmresources to the expected command.
    std::filesystem::create_directories("tes3mp/vmresources");
    LaunchInput in;
    in.plugins = std::vector<std::string>{"Morrowind.esm"};
    in.port = "25565";
    in.master_host = "play.example";
    // start_game must succeed without a prior patch.cmd and without a bsas list.
    ASSERT_TRUE(start_game(in)); // no patch.cmd before: counts as deleted; no "bsas": empty list
    EXPECT_EQ(
        test::read_text("patch.cmd"),
        "@echo off\ncd tes3mp\ntes3mp.exe --data=DataFiles --data=Velmora --data=TamrielRebuilt "
        "--content=\"Morrowind.esm\" --fallback-archive=Morrowind.bsa --fallback-archive=Tribunal.bsa "
        "--fallback-archive=Bloodmoon.bsa --fallback-archive=PT_Data.bsa --fallback-archive=TR_Data.bsa "
        "--encoding=win1251 --resources=vmresources --connect=play.example:25565\n");
    // The script writes one line per argument, so wine was called with exactly cmd, /c and
    // patch.cmd.
    EXPECT_EQ(wine.recorded(), "cmd\n/c\npatch.cmd\n");
}

// cmd.exe reads batch files in the OEM code page (866 on a Russian Windows, and for Wine's cmd
// under the Russian locale): UTF-8 names would reach the client garbled, a name the code page
// lacks would name another file.
TEST(StartGame, PatchCmdIsWrittenInTheInterpretersCodePage) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    FakeWine wine;
    test::write_text("tes3mp/tes3mp.exe", "MZ");
    LaunchInput in;
    in.plugins = std::vector<std::string>{"Лор.esp"};
    in.bsas = std::vector<std::string>{"Текстуры.bsa"};
    in.port = "25565";
    in.master_host = "h";
    // The Cyrillic plugin and archive must reach patch.cmd re-encoded, not as their UTF-8 bytes.
    ASSERT_TRUE(start_game(in));
    const auto patch = test::read_text("patch.cmd");
    EXPECT_NE(patch.find(" --content=\"\x8b\xae\xe0.esp\" "), std::string::npos) << patch;
    EXPECT_NE(patch.find(" --fallback-archive=\x92\xa5\xaa\xe1\xe2\xe3\xe0\xeb.bsa "), std::string::npos)
        << patch;
    EXPECT_EQ(wine.recorded(), "cmd\n/c\npatch.cmd\n");

    // Removing the file lets the later refusals be checked for writing none.
    std::filesystem::remove("patch.cmd");
    for (const char* name : {"Café.esp", "Мод — 2.esp"}) {
        in.plugins = std::vector<std::string>{name};
        // Names holding characters that code page 866 lacks are refused as Invalid, with the error
        // path naming the plugin.
        auto r = start_game(in);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().kind, ErrorKind::Invalid);
        EXPECT_EQ(r.error().path, name);
    }
    in.plugins.reset();
    // Archives go through the same re-encoding check as plugins.
    in.bsas = std::vector<std::string>{"€.bsa"};
    EXPECT_FALSE(start_game(in));
    EXPECT_FALSE(std::filesystem::exists("patch.cmd"));
}

TEST(StartGame, FailuresLeaveNoBatchFile) {
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    FakeWine wine;
    LaunchInput in;
    in.port = "25565";
    in.master_host = "h";
    // With no client executable the launch stops before writing anything.
    auto r = start_game(in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path, CLIENT_EXE);
    EXPECT_EQ(r.error().kind, ErrorKind::NotFound);

    test::write_text("tes3mp/tes3mp.exe", "MZ");
    // A command separator in an archive name is refused, and the detail quotes the name.
    in.bsas = std::vector<std::string>{"evil.bsa & del C:"};
    r = start_game(in);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().detail.find("evil.bsa & del C:"), std::string::npos);
    // A space in an unquoted archive name would start a new argument, so it is refused.
    in.bsas = std::vector<std::string>{"x.bsa --data=\\\\host\\share"};
    r = start_game(in);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().path, "x.bsa --data=\\\\host\\share");
    in.bsas.reset();
    // A trailing backslash in a quoted plugin would escape the closing quote.
    in.plugins = std::vector<std::string>{"Velmora.esp\\"};
    EXPECT_FALSE(start_game(in));
    in.plugins.reset();
    // With the port absent, the launch is refused as check_port refuses it.
    in.port.reset();
    EXPECT_FALSE(start_game(in));
    // None of the refused launches left a batch file behind.
    EXPECT_FALSE(std::filesystem::exists("patch.cmd"));
}

} // namespace

/*
 * Checks, inside a temporary working folder, that the game-file check reports each client entry it
 * cannot find, in list order, and logs one ERROR record per missing entry. Each parameterised case
 * builds a client tree without some entries, opens the log, runs the check, closes the log, and
 * then parses the log lines back. A second test checks that the entry list is the client entries
 * followed by the launcher's own absolute executable path.
 */
#include "install/check_game.hpp"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "platform/platform.hpp"
#include "support/test_support.hpp"

using namespace velmora;
namespace stdfs = std::filesystem;

namespace {

// The client entries in the order they are expected to be reported. An entry whose name holds a
// dot is created as a file, and any other entry as a folder.
const std::vector<std::string> CLIENT_ENTRIES = {
    "tes3mp",           "tes3mp/openmw.cfg", "tes3mp/defaults.bin",   "tes3mp/tes3mp-client-default.cfg",
    "tes3mp/DataFiles", "tes3mp/Velmora",    "tes3mp/TamrielRebuilt", "tes3mp/resources",
};

struct CheckCase {
    const char* name;
    std::vector<std::string> absent;   // entries not created
    std::vector<std::string> as_files; // folder entries created as plain files
    std::vector<std::string> reported; // the log's records, in order
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckGameFiles : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckGameFiles, ReportsEveryMissingEntryInOrder) {
    const auto& c = GetParam();
    test::TempDir dir;
    test::ScopedCwd cwd(dir.path());
    auto contains = [](const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    for (const auto& entry : CLIENT_ENTRIES) {
        // Leaving out "tes3mp" also skips every entry beneath it, so the client_folder_missing
        // case expects the whole list to be reported.
        if (contains(c.absent, entry) || (entry != "tes3mp" && contains(c.absent, "tes3mp"))) continue;
        // Example: "tes3mp/defaults.bin" holds a dot and is written as a one-byte file, while
        // "tes3mp/DataFiles" becomes a folder unless as_files names it.
        bool file = entry.find('.') != std::string::npos || contains(c.as_files, entry);
        if (file)
            test::write_text(dir.path() / entry, "x");
        else
            stdfs::create_directories(dir.path() / entry);
    }
    ASSERT_TRUE(appcore::log::open(dir.str("launcher.log")));
    EXPECT_EQ(install::missing_game_files(), c.reported);
    appcore::log::close();

    std::vector<std::string> records;
    std::istringstream in(test::read_text(dir.path() / "launcher.log"));
    for (std::string line; std::getline(in, line);) {
        // The level field starts two characters after the first ") " and is seven characters wide
        // with its padding. The message follows it.
        auto level = line.find(") ") + 2;
        EXPECT_EQ(line.substr(level, 7), "ERROR  ");
        records.push_back(line.substr(level + 7));
    }
    std::vector<std::string> expected;
    for (const auto& entry : c.reported) expected.push_back("Game files missing: " + entry);
    EXPECT_EQ(records, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Installs, CheckGameFiles,
    testing::Values(CheckCase{"complete", {}, {}, {}},
                    CheckCase{"two_folders_missing",
                              {"tes3mp/DataFiles", "tes3mp/TamrielRebuilt"},
                              {},
                              {"tes3mp/DataFiles", "tes3mp/TamrielRebuilt"}},
                    CheckCase{
                        "file_satisfies_folder_entry", {}, {"tes3mp/DataFiles", "tes3mp/resources"}, {}},
                    CheckCase{"client_folder_missing", {"tes3mp"}, {}, CLIENT_ENTRIES},
                    CheckCase{"one_file_missing", {"tes3mp/defaults.bin"}, {}, {"tes3mp/defaults.bin"}}));

TEST(GameFileEntries, EndWithTheLaunchersOwnExecutable) {
    auto entries = install::game_file_entries();
    auto exe = platform::own_executable_path();
    ASSERT_TRUE(exe);
    auto expected = CLIENT_ENTRIES;
    expected.push_back(*exe);
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(stdfs::path(entries.back()).is_absolute());
}

} // namespace

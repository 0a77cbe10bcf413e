#include "flows/mods_list_flow.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using namespace velmora::settings;
using velmora::test::write_text;
namespace stdfs = std::filesystem;

namespace {

// A launcher folder with MODS, its working mods list, and the flow that does the list's disk work.
class ModsListFlowTest : public testing::Test {
protected:
    ModsListFlowTest() : cwd_(dir_.path()) {
        appcore::log::open(dir_.str("launcher.log"));
        flow_.bind(runtime_, {});
    }
    ~ModsListFlowTest() override {
        runtime_.shutdown(std::chrono::seconds(5));
        appcore::log::close();
    }

    stdfs::path at(std::string_view rel) const { return dir_.path() / rel; }
    void mod(std::string_view folder) const { stdfs::create_directories(at("MODS") / folder); }
    void load() { list_ = make_mods_list(load_openmw_config()); }
    // The frames until every task reported.
    void settle() {
        for (int i = 0; i < 5000 && flow_.busy(); ++i) {
            flow_.poll(list_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(flow_.busy()) << "a task never reported";
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : list_.entries) out.push_back(e.display_name);
        return out;
    }
    std::size_t row(std::string_view name) const {
        for (std::size_t i = 0; i < list_.entries.size(); ++i)
            if (list_.entries[i].display_name == name) return i;
        ADD_FAILURE() << name << " is not listed";
        return 0;
    }

    test::TempDir dir_;
    test::ScopedCwd cwd_;
    TaskRuntime runtime_;
    flows::ModsListFlow flow_;
    ModsList list_;
};

// The row being deleted leaves the list when the task reports, wherever the player moved it
// meanwhile; the moves made meanwhile stay. A folder of MODS leaves the disk, one elsewhere stays.
TEST_F(ModsListFlowTest, DeletionLeavesTheListAsThePlayerLeftItMeanwhile) {
    struct Case {
        bool inside_mods;
        bool folder_changed;
        std::size_t rows_left;
    } cases[] = {{true, true, 2}, {false, false, 3}};
    for (const auto& c : cases) {
        for (auto name : {"A", "B", "C"}) mod(name);
        stdfs::create_directories(at("elsewhere/Data"));
        const std::string outside = at("elsewhere/Data").string();
        write_text(at("tes3mp/openmw.cfg"),
                   "data=\"" + (c.inside_mods ? mods_folder_path("B") : outside) + "\"\n");
        load();
        const std::size_t index = row(c.inside_mods ? "B" : "Data");
        const std::string deleted = list_.entries[index].path;
        const std::string name = list_.entries[index].display_name;
        request_delete(list_, index);
        flow_.delete_mod(list_, index);
        EXPECT_TRUE(flow_.deleting(deleted));
        ASSERT_TRUE(move_mod_to_top(list_, list_.entries.size() - 1)); // a move while it goes
        settle();

        EXPECT_FALSE(flow_.deleting(deleted));
        for (const auto& e : list_.entries) EXPECT_NE(e.path, deleted) << name;
        EXPECT_EQ(list_.entries.size(), c.rows_left) << name;
        EXPECT_EQ(list_.folder_changed, c.folder_changed) << name;
        EXPECT_TRUE(list_.list_changed) << name << ": the move made meanwhile";
        EXPECT_EQ(stdfs::exists(at("MODS/B")), !c.inside_mods);
        EXPECT_TRUE(stdfs::exists(at("elsewhere/Data")));
        stdfs::remove_all(at("MODS"));
    }
}

// "Обновить список" appends what MODS holds and the list does not name, as the list is when the
// listing arrives: a row an install added meanwhile is not listed twice, a tick made meanwhile stays.
TEST_F(ModsListFlowTest, RescanAndInstallsMergeWithTheListAsItIsThen) {
    mod("A");
    load();
    ASSERT_EQ(names(), (std::vector<std::string>{"A"}));
    mod("Rain");
    mod("Sky_pack");
    write_text(at("MODS/Sky_pack/mod.txt"), "Clouds");
    mod("b");

    flow_.rescan();
    EXPECT_TRUE(flow_.rescanning());
    flow_.add_installed("Sky", true);
    set_mod_enabled(list_, 0, true);
    settle();

    // Whichever task reported first, each folder is listed once.
    auto listed = names();
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector<std::string>{"A", "Rain", "Sky", "b"}));
    EXPECT_TRUE(list_.entries[row("A")].enabled);
    EXPECT_TRUE(list_.entries[row("Sky")].enabled) << "an install is ticked";
    EXPECT_EQ(list_.entries[row("Sky")].description, "Clouds");
    EXPECT_FALSE(list_.entries[row("Rain")].enabled) << "a rescanned folder is not";
    EXPECT_TRUE(pack_installed(list_, "Sky"));
    EXPECT_TRUE(list_.list_changed);

    flow_.rescan(); // nothing new: nothing changes
    list_.list_changed = false;
    settle();
    EXPECT_EQ(list_.entries.size(), 4u);
    EXPECT_FALSE(list_.list_changed);
}

} // namespace

#include "flows/settings_save_flow.hpp"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "flows/document_writes.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using namespace velmora::settings;
using velmora::test::read_text;
using velmora::test::write_text;
namespace stdfs = std::filesystem;

namespace {

constexpr std::chrono::seconds PATIENCE{10};

// A launcher folder as the working folder, its documents loaded as start-up loads them, and the
// flow that reads and writes them on tasks.
class SettingsSaveFlowTest : public testing::Test {
protected:
    SettingsSaveFlowTest() : cwd_(dir_.path()) { appcore::log::open(dir_.str("launcher.log")); }
    ~SettingsSaveFlowTest() override {
        runtime_.shutdown(std::chrono::seconds(5));
        appcore::log::close();
    }

    stdfs::path at(std::string_view rel) const { return dir_.path() / rel; }
    static DocumentPaths paths() {
        return {.launcher = "launcher.cfg", .user_settings = "user/settings.cfg", .client = "client.cfg"};
    }

    test::TempDir dir_;
    test::ScopedCwd cwd_;
    TaskRuntime runtime_;
    flows::SettingsSaveFlow flow_{runtime_};
    Documents docs_;
};

// The settings page opens at once; the files are read on a task. What another writer (an update's
// patch) put there joins the working copies, and an edit made before or while they were read stays.
TEST_F(SettingsSaveFlowTest, RefreshKeepsEditsMadeBeforeAndWhileItReads) {
    write_text(at("launcher.cfg"), "[General]\r\nsound volume=50\r\n");
    write_text(at("tes3mp/openmw.cfg"), "fallback=A,1\n");
    docs_.load(paths());
    set_fallback(docs_.openmw, "A", "2");
    write_text(at("launcher.cfg"), "[General]\r\nsound volume=20\r\n");
    write_text(at("tes3mp/openmw.cfg"), "fallback=A,1\nfallback=B,5\n");

    flow_.refresh(docs_);
    docs_.launcher_cfg.set_text("Other", "k", "v"); // while the task reads
    ASSERT_TRUE(flow_.finish(docs_, PATIENCE));

    EXPECT_EQ(docs_.launcher_cfg.find("General", "sound volume"), "20");
    EXPECT_EQ(docs_.launcher_cfg.find("Other", "k"), "v");
    EXPECT_TRUE(docs_.launcher_cfg.modified);
    EXPECT_EQ(get_fallback(docs_.openmw, "A", ""), "2");
    EXPECT_EQ(get_fallback(docs_.openmw, "B", ""), "5");
    EXPECT_TRUE(docs_.openmw.modified);
    // Nothing was written by reading.
    EXPECT_EQ(read_text(at("launcher.cfg")), "[General]\r\nsound volume=20\r\n");
}

// The sound values of Close wait for a task that runs and are written after it; only they reach
// the file, the page's unsaved edit stays unsaved. At shutdown the wait is bounded: a writer that
// holds the files longer is left (and logged), the window does not wait for it.
TEST_F(SettingsSaveFlowTest, LauncherValuesWaitTheirTurnAndShutdownWaitsBounded) {
    write_text(at("launcher.cfg"), "[General]\r\nsound volume=50\r\n");
    docs_.load(paths());
    docs_.launcher_cfg.set_bool("Assets", "disable new music", true);
    {
        auto held = flows::lock_document_writes(); // another writer holds the files
        flow_.refresh(docs_);
        flow_.store_launcher_values(docs_, {{"General", "sound volume", "30"}});
        flow_.store_launcher_values(docs_, {{"General", "sound volume", "40"}}); // the later one counts
        EXPECT_FALSE(flow_.finish(docs_, std::chrono::milliseconds(50)));
        EXPECT_TRUE(flow_.busy());
    }
    ASSERT_TRUE(flow_.finish(docs_, PATIENCE));
    EXPECT_EQ(read_text(at("launcher.cfg")), "[General]\r\nsound volume=40\r\n");
    EXPECT_EQ(docs_.launcher_cfg.find("General", "sound volume"), "40");
    EXPECT_EQ(docs_.launcher_cfg.find("Assets", "disable new music"), "true");
    EXPECT_TRUE(docs_.launcher_cfg.modified);
}

// A client installed into an empty folder brings the files start-up found missing: they are read
// on a task, with an edit made meanwhile kept over them.
TEST_F(SettingsSaveFlowTest, ReloadReadsFilesThatAppearedAndKeepsEditsMadeMeanwhile) {
    docs_.load(paths());
    ASSERT_EQ(docs_.client_cfg.find("Chat", "say"), std::nullopt);
    write_text(at("client.cfg"), "[Chat]\r\nsay=Y\r\n");
    write_text(at("tes3mp/openmw.cfg"), "fallback=A,1\n");

    flow_.reload(docs_, paths(), "tes3mp/defaults.bin");
    docs_.launcher_cfg.set_text("General", "sound volume", "70");
    ASSERT_TRUE(flow_.finish(docs_, PATIENCE));

    EXPECT_EQ(docs_.client_cfg.find("Chat", "say"), "Y");
    EXPECT_EQ(get_fallback(docs_.openmw, "A", ""), "1");
    EXPECT_EQ(docs_.launcher_cfg.find("General", "sound volume"), "70");
    EXPECT_FALSE(stdfs::exists(at("launcher.cfg"))) << "reading writes nothing";
}

} // namespace

#include "settings/documents.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "appcore/log.hpp"
#include "flows/settings_save_flow.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace velmora;
using namespace velmora::settings;
using velmora::test::read_text;
using velmora::test::write_text;
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view LIGHT = "LightAttenuation_LinearRadiusMult";
constexpr std::string_view SNOW = "Weather_Snow_Max_Snowflakes";

// A launcher folder as the working folder, its documents loaded as start-up loads them.
class DocumentsTest : public testing::Test {
protected:
    DocumentsTest() : cwd_(dir_.path()) { appcore::log::open(dir_.str("launcher.log")); }
    ~DocumentsTest() override { appcore::log::close(); }

    stdfs::path at(std::string_view rel) const { return dir_.path() / rel; }
    DocumentPaths paths() const {
        return {.launcher = "launcher.cfg", .user_settings = "user/settings.cfg", .client = "client.cfg"};
    }

    test::TempDir dir_;
    test::ScopedCwd cwd_;
    Documents docs_;
};

// An update merges openmw.cfg.patch on its own thread while the settings page holds the model
// loaded at start-up. Whichever comes first, the patch's values and the player's edit both land.
TEST_F(DocumentsTest, PatchAndPageSaveKeepBothInEitherOrder) {
    enum class Step { Edit, Patch, Save };
    const std::vector<std::vector<Step>> orders = {
        {Step::Patch, Step::Edit, Step::Save},
        {Step::Edit, Step::Patch, Step::Save},
        {Step::Edit, Step::Save, Step::Patch, Step::Save}, // a later save must not undo the patch
    };
    for (std::size_t n = 0; n < orders.size(); ++n) {
        // Names repeat in the file: each content line must keep its own plugin.
        write_text(at("tes3mp/openmw.cfg"),
                   "content=Morrowind.esm\ncontent=Tribunal.esm\nfallback=" + std::string(LIGHT) +
                       ",1.0\nfallback=" + std::string(SNOW) + ",25\n");
        stdfs::remove(at("tes3mp/openmw.cfg.patch"));
        docs_.load(paths());
        for (Step step : orders[n]) {
            if (step == Step::Edit) set_fallback(docs_.openmw, LIGHT, "3.0");
            if (step == Step::Patch) {
                write_text(at("tes3mp/openmw.cfg.patch"), "fallback=Weather_Snow_Max_Snowflakes,50\nnew=1\n");
                ASSERT_TRUE(apply_openmw_patch());
            }
            if (step == Step::Save) {
                EXPECT_TRUE(docs_.save_openmw().empty()) << n;
            }
        }
        EXPECT_EQ(read_text(at("tes3mp/openmw.cfg")),
                  "content=Morrowind.esm\ncontent=Tribunal.esm\nfallback=" + std::string(LIGHT) +
                      ",3.0\nfallback=" + std::string(SNOW) + ",50\nfallback=new,1\n")
            << "order " << n;
        EXPECT_EQ(get_fallback(docs_.openmw, SNOW, ""), "50") << "order " << n;
    }
}

TEST_F(DocumentsTest, ChangedFilesAreMergedUnderUnsavedEdits) {
    write_text(at("launcher.cfg"), "[General]\r\nsound volume=50\r\n");
    docs_.load(paths());
    docs_.launcher_cfg.set_bool("Assets", "caust enabled", true);
    write_text(at("launcher.cfg"), "[General]\r\nsound volume=20\r\n[Other]\r\nk=v\r\n");
    docs_.refresh();
    EXPECT_EQ(docs_.launcher_cfg.find("General", "sound volume"), "20");
    EXPECT_EQ(docs_.launcher_cfg.find("Assets", "caust enabled"), "true");
    EXPECT_TRUE(docs_.launcher_cfg.modified);
    EXPECT_TRUE(docs_.save_settings().empty());
    EXPECT_EQ(read_text(at("launcher.cfg")),
              "[Assets]\r\ncaust enabled=true\r\n[General]\r\nsound volume=20\r\n[Other]\r\nk=v\r\n");

    // A file that is there but cannot be read is not taken for an empty one.
    stdfs::remove(at("launcher.cfg"));
    stdfs::create_directory(at("launcher.cfg"));
    docs_.launcher_cfg.set_text("General", "sound volume", "30");
    docs_.refresh();
    EXPECT_EQ(docs_.launcher_cfg.find("Other", "k"), "v");
    EXPECT_EQ(docs_.launcher_cfg.find("Assets", "caust enabled"), "true");
}

// The sound switch at exit and the glow switch at a game start write single values at once: the
// page's other edits stay unsaved, and a later page save keeps the stored values.
TEST_F(DocumentsTest, StoredValuesLeaveThePagesEditsUnsaved) {
    write_text(at("launcher.cfg"), "[General]\r\nsound enabled=true\r\nsound volume=50\r\n");
    docs_.load(paths());
    docs_.launcher_cfg.set_bool("Assets", "disable new music", true);
    docs_.launcher_cfg.set_text("General", "sound volume", "70"); // the page changed this one

    const StoredValue values[] = {{"General", "sound enabled", "false"}, {"General", "sound volume", "30"}};
    ASSERT_TRUE(docs_.store_launcher_values(values));
    EXPECT_EQ(read_text(at("launcher.cfg")), "[General]\r\nsound enabled=false\r\nsound volume=30\r\n");
    EXPECT_EQ(docs_.saved_launcher_cfg().find("Assets", "disable new music"), std::nullopt);
    EXPECT_EQ(docs_.launcher_cfg.find("General", "sound enabled"), "false");
    EXPECT_EQ(docs_.launcher_cfg.find("General", "sound volume"), "70");

    EXPECT_TRUE(docs_.save_settings().empty());
    EXPECT_EQ(
        read_text(at("launcher.cfg")),
        "[Assets]\r\ndisable new music=true\r\n[General]\r\nsound enabled=false\r\nsound volume=70\r\n");
}

// A save writes a copy of the documents on a task while the pages go on editing the originals. What
// the copy wrote becomes the saved state; an edit made meanwhile stays unsaved and the next save
// writes it over the first.
TEST_F(DocumentsTest, AWrittenCopyIsAdoptedUnderEditsMadeMeanwhile) {
    constexpr DocumentKind every[] = {DocumentKind::Client, DocumentKind::Launcher,
                                      DocumentKind::UserSettings, DocumentKind::OpenMw};
    for (bool edited_meanwhile : {false, true}) {
        write_text(at("user/settings.cfg"), "[Video]\r\nvsync=false\r\n");
        write_text(at("tes3mp/openmw.cfg"), "fallback=A,1\n");
        docs_.load(paths());
        docs_.user_settings.set_text("Input", "always run", "true");
        set_fallback(docs_.openmw, "A", "2");
        docs_.mods_list().list_changed = true;

        const Documents before = docs_;
        Documents written = docs_;
        ASSERT_TRUE(written.save_settings().empty());
        ASSERT_TRUE(written.save_openmw().empty());
        if (edited_meanwhile) {
            docs_.user_settings.set_text("Video", "vsync", "true");
            set_fallback(docs_.openmw, "A", "3");
        }
        docs_.adopt_written(before, std::move(written), every);
        const std::string where = edited_meanwhile ? "edited meanwhile" : "left alone";
        EXPECT_EQ(docs_.user_settings.modified, edited_meanwhile) << where;
        EXPECT_EQ(docs_.openmw.modified, edited_meanwhile) << where;
        EXPECT_FALSE(docs_.mods_list().list_changed) << where;
        EXPECT_EQ(docs_.user_settings.find("Input", "always run"), "true") << where;

        EXPECT_TRUE(docs_.save_settings().empty()) << where;
        EXPECT_TRUE(docs_.save_openmw().empty()) << where;
        EXPECT_EQ(read_text(at("user/settings.cfg")),
                  std::string("[Input]\r\nalways run=true\r\n[Video]\r\nvsync=") +
                      (edited_meanwhile ? "true" : "false") + "\r\n")
            << where;
        EXPECT_EQ(read_text(at("tes3mp/openmw.cfg")), edited_meanwhile ? "fallback=A,3\n" : "fallback=A,2\n")
            << where;
    }
}

TEST_F(DocumentsTest, SaveReportsEveryFileThatFailedAndWhy) {
    const std::string broken = "[Video]\n[broken\n";
    write_text(at("user/settings.cfg"), broken);
    write_text(at("tes3mp/openmw.cfg"), "fallback=A,1\n");
    stdfs::permissions(at("tes3mp/openmw.cfg"), stdfs::perms::owner_read);
    docs_.load(paths());
    docs_.user_settings.set_text("Input", "always run", "true");
    docs_.client_cfg.set_text("Chat", "keySay", "F5");
    set_fallback(docs_.openmw, "A", "2");

    auto failures = docs_.save_settings();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].document, DocumentKind::UserSettings);
    EXPECT_EQ(failures[0].error.kind, ErrorKind::Invalid);
    EXPECT_EQ(flows::save_failure_text(failures[0]),
              "Не удалось сохранить user/settings.cfg: файл повреждён и оставлен без изменений.");
    EXPECT_EQ(read_text(at("client.cfg")), "[Chat]\r\nkeySay=F5\r\n");
    EXPECT_EQ(read_text(at("user/settings.cfg")), broken);
    EXPECT_TRUE(docs_.user_settings.modified);

    failures = docs_.save_openmw();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "tes3mp/openmw.cfg");
    EXPECT_EQ(failures[0].error.kind, ErrorKind::ReadOnly);
    EXPECT_TRUE(docs_.openmw.modified);
    EXPECT_EQ(get_fallback(docs_.openmw, "A", ""), "2");

    // A file the game or a sync client kept holding (Windows) is named with what to do.
    EXPECT_EQ(flows::save_failure_text({DocumentKind::UserSettings, "user/settings.cfg",
                                        Error{"held", ErrorKind::Locked, "user/settings.cfg"}}),
              "Файл user/settings.cfg занят другой программой. Закройте игру и проверьте антивирус, затем "
              "попробуйте снова.");
}

TEST_F(DocumentsTest, WithoutAProfileFolderNoUserSettingsAreRead) {
    test::ScopedEnv home("HOME", nullptr);
    test::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const DocumentPaths standard = standard_document_paths();
    EXPECT_EQ(standard.user_settings, "");
    EXPECT_EQ(standard.launcher, "launcher.cfg");
    docs_.load(standard);
    EXPECT_EQ(docs_.user_settings.path, "");
    EXPECT_TRUE(docs_.user_settings.document.empty());
    docs_.user_settings.set_text("Input", "always run", "true");
    auto failures = docs_.save_settings();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].error.kind, ErrorKind::NotFound);
}

} // namespace

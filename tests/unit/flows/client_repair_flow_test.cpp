/*
 * Tests ClientRepairFlow, which checks the game client against a signed manifest, repairs only
 * broken files, installs a missing client, and offers repair or install on the start panel. Each
 * action starts a job on the TaskRuntime; poll takes the job's results on the test thread and
 * updates view(), and take_finished reports a finished job once. The fixture passes
 * ClientCheckOperations made of lambdas that record each call under a mutex, so tests can check
 * which operations ran and with what arguments. client_check_error_text is tested for the message
 * chosen by step and error kind.
 */
#include "flows/client_repair_flow.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
namespace flows = velmora::flows;
namespace install = velmora::install;
using flows::ClientCheckPhase;
using flows::ClientCheckStep;
using flows::ClientOffer;
using velmora::CancelToken;
using velmora::Error;
using velmora::ErrorKind;
using velmora::Sender;

namespace {

// Polls the flow and checks the condition after each poll, for about 2000 tries with 1 ms sleeps.
bool poll_until(flows::ClientRepairFlow& flow, const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        flow.poll();
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST(ClientCheckErrorText, StepAndKindPickTheMessage) {
    struct Case {
        ClientCheckStep step;
        ErrorKind kind;
        std::string message;
    };
    const Case cases[] = {
        {ClientCheckStep::NoManifest, ErrorKind::NotFound,
         "Проверка файлов игры недоступна на этом сервере."},
        {ClientCheckStep::Manifest, ErrorKind::Invalid,
         "Список файлов игры на сервере не прошёл проверку подписи.\nНичего не изменено."},
        {ClientCheckStep::Manifest, ErrorKind::Network, "Не удалось загрузить список файлов игры."},
        {ClientCheckStep::Stale, ErrorKind::Invalid,
         "Список файлов игры на сервере устарел.\nПопробуйте позже."},
        {ClientCheckStep::Repair, ErrorKind::Invalid,
         "Архив игры на сервере не совпадает со списком файлов.\nНепроверенные файлы не записаны."},
        {ClientCheckStep::Repair, ErrorKind::Network, "Ошибка загрузки файлов игры!"},
        {ClientCheckStep::Repair, ErrorKind::Io, "Ошибка записи файлов игры! Проверьте права на запись."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flows::client_check_error_text({c.step, Error{"x", c.kind}}).message, c.message)
            << static_cast<int>(c.step);
    // A Locked error with a path gives a message that names that path.
    Error held{"held", ErrorKind::Locked};
    held.path = "tes3mp/tes3mp.exe";
    EXPECT_NE(flows::client_check_error_text({ClientCheckStep::Repair, held}).message.find("tes3mp"),
              std::string::npos);
}

// Stand-ins for the operations: a manifest of three files, of which the verify finds one missing
// and one damaged; every call is recorded.
class ClientRepairFlowTest : public testing::Test {
protected:
    // The operation lambdas run on runtime threads and take this mutex before changing the fields
    // below.
    std::mutex mutex;
    int fetches = 0;
    // When false, fetch_manifest returns an empty optional: the server publishes no manifest.
    bool publish = true;
    bool client_present = true;
    std::vector<std::string> repaired_paths;
    int installs = 0;
    // Runs inside verify with the job's token, so a test can hold the job there.
    std::function<void(const CancelToken&)> during_verify = [](const CancelToken&) {};
    std::string fetched_host;
    // The manifest's patch state; nullopt means the manifest states none.
    std::optional<std::uint64_t> patch_time = 0;
    int verifies = 0;
    velmora::test::TempDir root; // the folder holding tes3mp/

    flows::ClientCheckOperations ops() {
        flows::ClientCheckOperations o;
        o.fetch_manifest =
            [this](const std::string& host, const std::string&,
                   const CancelToken&) -> velmora::Result<std::optional<install::PublishedManifest>> {
            std::lock_guard lock(mutex);
            ++fetches;
            fetched_host = host;
            if (!publish) return std::optional<install::PublishedManifest>{};
            install::PublishedManifest m;
            m.archive_url = "https://host/client.zip";
            m.manifest.patch_time = patch_time;
            // Three files of size 1; the verify reports the first as missing and the third as
            // damaged.
            for (const char* p : {"tes3mp/a", "tes3mp/b", "tes3mp/c"}) m.manifest.files.push_back({p, 1});
            return m;
        };
        o.verify =
            [this](
                const install::ClientManifest& m, const std::string&, const CancelToken& cancel,
                const Sender<install::VerifyProgress>& progress) -> velmora::Result<install::VerifyReport> {
            progress.send({1, 3, 1, 3});
            {
                std::lock_guard lock(mutex);
                ++verifies;
            }
            during_verify(cancel);
            // Only a token cancelled while in the hook turns verify into a Cancelled error.
            if (cancel.cancelled()) return std::unexpected(Error{"stop", ErrorKind::Cancelled});
            return install::VerifyReport{{m.files[0].path}, {m.files[2].path}};
        };
        // Records the paths asked for and reports all of them as repaired.
        o.repair = [this](const install::ClientManifest&, const std::string& url, const std::string&,
                          const std::vector<std::string>& paths, const CancelToken&,
                          const Sender<install::RepairProgress>&) -> velmora::Result<install::RepairReport> {
            EXPECT_EQ(url, "https://host/client.zip");
            std::lock_guard lock(mutex);
            repaired_paths = paths;
            return install::RepairReport{paths, {}, 10, 2};
        };
        // Reports every manifest file as written, so a full install of the three files gives
        // repaired 3.
        o.install = [this](const install::ClientManifest& m, const std::string&, const std::string&,
                           const CancelToken&,
                           const Sender<install::RepairProgress>&) -> velmora::Result<install::RepairReport> {
            std::lock_guard lock(mutex);
            ++installs;
            install::RepairReport r;
            for (const auto& f : m.files) r.repaired.push_back(f.path);
            return r;
        };
        o.client_present = [this](const std::string&) { return client_present; };
        // A fixed archive size, which appears as install_size when install is offered.
        o.archive_size = [](const std::string&, const CancelToken&) { return std::uint64_t{5000}; };
        o.after_install = [] {};
        o.root = root.str();
        return o;
    }
    // Declared last, the runtime is destroyed before the fields its jobs' lambdas use.
    velmora::TaskRuntime runtime;
};

// The result lists what is broken; the repair gets exactly those paths with the manifest of the
// verify (not fetched again), and the update is told once.
TEST_F(ClientRepairFlowTest, VerifyThenRepairOnlyTheBrokenFiles) {
    flows::ClientRepairFlow flow(ops());
    flow.verify(runtime, std::nullopt);
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().phase == ClientCheckPhase::Result; }));
    EXPECT_EQ(flow.view().missing, std::vector<std::string>{"tes3mp/a"});
    EXPECT_EQ(flow.view().damaged, std::vector<std::string>{"tes3mp/c"});
    // Verify alone does not count as a finished job; after the repair take_finished is true once,
    // then false again.
    EXPECT_FALSE(flow.take_finished());
    flow.repair(runtime);
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().phase == ClientCheckPhase::Done; }));
    EXPECT_EQ(repaired_paths, (std::vector<std::string>{"tes3mp/a", "tes3mp/c"}));
    EXPECT_EQ(flow.view().repaired, 2u);
    // One fetch in total: repair works on the manifest the verify already fetched.
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(flow.take_finished());
    EXPECT_FALSE(flow.take_finished());
}

TEST_F(ClientRepairFlowTest, NoManifestSaysCheckingIsNotAvailable) {
    publish = false;
    flows::ClientRepairFlow flow(ops());
    flow.verify(runtime, std::nullopt);
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().phase == ClientCheckPhase::Failed; }));
    EXPECT_EQ(flow.view().error_message, "Проверка файлов игры недоступна на этом сервере.");
    // Without a manifest no offer is made; the 50 ms sleep and poll give any job time to answer.
    flow.ask_offer(runtime, std::nullopt);
    std::this_thread::sleep_for(50ms);
    flow.poll();
    EXPECT_EQ(flow.view().offer, ClientOffer::None);
}

// The start panel's offer: repair where tes3mp/ is, install with the archive's size where it is
// not; asked once until a job ended well.
TEST_F(ClientRepairFlowTest, OfferFollowsTheClientFolder) {
    for (bool present : {true, false}) {
        client_present = present;
        flows::ClientRepairFlow flow(ops());
        flow.ask_offer(runtime, std::nullopt);
        // Present gives Repair with install_size 0; absent gives Install with the 5000-byte size.
        ASSERT_TRUE(poll_until(flow, [&] { return flow.view().offer != ClientOffer::None; }));
        EXPECT_EQ(flow.view().offer, present ? ClientOffer::Repair : ClientOffer::Install);
        EXPECT_EQ(flow.view().install_size, present ? 0u : 5000u);
        const int before = fetches;
        // A second ask_offer before a job has ended well fetches nothing.
        flow.ask_offer(runtime, std::nullopt);
        EXPECT_EQ(fetches, before);
        if (present) {
            flow.verify_and_repair(runtime, std::nullopt);
            ASSERT_TRUE(poll_until(flow, [&] { return flow.view().phase == ClientCheckPhase::Done; }));
            EXPECT_EQ(repaired_paths, (std::vector<std::string>{"tes3mp/a", "tes3mp/c"}));
        } else {
            flow.install(runtime, std::nullopt);
            ASSERT_TRUE(poll_until(flow, [&] { return flow.view().phase == ClientCheckPhase::Done; }));
            EXPECT_EQ(installs, 1);
            EXPECT_EQ(flow.view().repaired, 3u);
        }
        // A job that ended well clears the offer.
        EXPECT_EQ(flow.view().offer, ClientOffer::None);
        EXPECT_TRUE(flow.take_finished());
    }
}

// An "updateAddress" naming a folder on a trusted host (where an older release signed with the same
// key is kept) never reaches the manifest fetch: the player is told the list could not be loaded.
TEST_F(ClientRepairFlowTest, UpdateAddressWithAFolderNeverReachesTheFetch) {
    velmora::test::ScopedEnv trusted("VELMORA_TRUSTED_DOWNLOAD_HOSTS", "updates.example");
    velmora::network::Api status;
    status.update_address = "updates.example/old";
    flows::ClientRepairFlow flow(ops());
    // The host is trusted but the address carries a folder, so the flow fails before
    // fetch_manifest is called.
    flow.verify_and_repair(runtime, status);
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().phase == ClientCheckPhase::Failed; }));
    EXPECT_EQ(flow.view().error_title, "Сетевая ошибка");
    EXPECT_EQ(flow.view().error_message, "Не удалось загрузить список файлов игры.");
    flow.ask_offer(runtime, status);
    std::this_thread::sleep_for(50ms);
    flow.poll();
    EXPECT_EQ(flow.view().offer, ClientOffer::None);
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(repaired_paths.empty());

    // A host with a port and no folder is accepted and passed to the fetch unchanged.
    status.update_address = "updates.example:8443";
    flow.verify(runtime, status);
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().phase == ClientCheckPhase::Result; }));
    EXPECT_EQ(fetched_host, "updates.example:8443");
}

// A manifest of an older patch state than the installed patches (or, stating none, while any patch
// is installed) is refused before any file is read, let alone written.
TEST_F(ClientRepairFlowTest, ManifestOlderThanTheInstalledPatchesIsRefused) {
    // updateTime holds the installed signed patch state and updateId lists installed patches;
    // refused when the manifest's state is lower, or absent while updateTime exists or updateId
    // lists a patch. Traced: 1000 against 2000 is refused, 2000 against 2000 goes on to repair.
    struct Case {
        const char* name;
        std::optional<std::uint64_t> manifest_state;
        const char* update_time; // nullptr: none recorded
        const char* update_id;
        bool refused;
    };
    const Case cases[] = {
        {"older patch state", 1000, "2000\n", "patches/2.zip\n", true},
        {"same patch state", 2000, "2000\n", "patches/2.zip\n", false},
        {"no patch state, a signed patch installed", std::nullopt, "2000\n", "", true},
        {"no patch state, a patch listed", std::nullopt, nullptr, "\npatches/1.zip\n", true},
        {"no patch state, no patch", std::nullopt, nullptr, "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client folder is removed each case so the previous case's files do not carry over.
        std::filesystem::remove_all(root.path() / "tes3mp");
        if (c.update_time)
            velmora::test::write_text(root.path() / "tes3mp/resources/updateTime", c.update_time);
        velmora::test::write_text(root.path() / "tes3mp/resources/updateId", c.update_id);
        patch_time = c.manifest_state;
        verifies = 0;
        repaired_paths.clear();
        flows::ClientRepairFlow flow(ops());
        flow.verify_and_repair(runtime, std::nullopt);
        ASSERT_TRUE(poll_until(flow, [&] {
            return flow.view().phase == ClientCheckPhase::Failed ||
                   flow.view().phase == ClientCheckPhase::Done;
        }));
        if (c.refused) {
            EXPECT_EQ(flow.view().phase, ClientCheckPhase::Failed);
            EXPECT_EQ(flow.view().error_title, "Проверка файлов игры");
            EXPECT_EQ(flow.view().error_message, "Список файлов игры на сервере устарел.\nПопробуйте позже.");
            // Refused before verify ran, so no file was read or written.
            EXPECT_EQ(verifies, 0);
            EXPECT_TRUE(repaired_paths.empty());
        } else {
            EXPECT_EQ(flow.view().phase, ClientCheckPhase::Done) << flow.view().error_message;
            EXPECT_EQ(repaired_paths, (std::vector<std::string>{"tes3mp/a", "tes3mp/c"}));
        }
    }
}

// Cancel returns at once; the job sees its token and what it still sends is not shown.
TEST_F(ClientRepairFlowTest, CancelStopsTheJobAndDropsItsRecords) {
    std::atomic<bool> entered = false, saw_cancel = false;
    during_verify = [&](const CancelToken& cancel) {
        entered = true;
        // Blocks the job for up to 5 s; true only if its token was cancelled meanwhile.
        saw_cancel = cancel.wait_for(5s);
    };
    flows::ClientRepairFlow flow(ops());
    flow.verify(runtime, std::nullopt);
    ASSERT_TRUE(poll_until(flow, [&] { return entered.load(); }));
    flow.cancel();
    // cancel sets the phase to Idle at once, without waiting for the job.
    EXPECT_EQ(flow.view().phase, ClientCheckPhase::Idle);
    // Waits for the job to leave verify so its Cancelled result has been sent before the poll
    // below.
    runtime.shutdown(5s);
    EXPECT_TRUE(saw_cancel);
    flow.poll();
    // The result the job sent after cancel is ignored: the phase stays Idle and no job counts as
    // finished.
    EXPECT_EQ(flow.view().phase, ClientCheckPhase::Idle);
    EXPECT_FALSE(flow.take_finished());
}

} // namespace

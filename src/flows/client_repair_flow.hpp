#pragma once
// Checking the client's files against the deployment's signed manifest, repairing what is broken
// and installing the client into an empty folder. The flow owns one job at a time (its task, its
// cancel token and its channel ends) and the texts of every failure; the settings page and the
// main page's error panel draw its view and call its intents. All file and network work runs on the
// task runtime.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "flows/texts.hpp"
#include "install/client_manifest.hpp"
#include "install/client_repair.hpp"
#include "install/client_verify.hpp"
#include "network/master_client.hpp"

namespace velmora::flows {

enum class ClientCheckPhase : std::uint8_t {
    Idle,
    Fetching,  // the manifest is asked for
    Verifying, // files and bytes hashed so far
    Result,    // the lists of missing and damaged files (both empty: all fine)
    Repairing, // broken files fetched from the archive (every file for an install)
    Done,      // the repair or install ended well
    Failed,    // the error texts are set
};

// What the main page's error panel may offer after a failed installation check.
enum class ClientOffer : std::uint8_t {
    None,    // not asked yet, being asked, or no manifest on this server
    Repair,  // tes3mp/ is there: verify and repair what is broken
    Install, // no tes3mp/: install every file
};

struct ClientCheckView {
    ClientCheckPhase phase = ClientCheckPhase::Idle;
    std::uint64_t files_done = 0;
    std::uint64_t files_total = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    std::vector<std::string> missing; // manifest paths, in manifest order
    std::vector<std::string> damaged;
    std::size_t repaired = 0; // files put in place by the last repair or install
    bool installing = false;  // the running or finished job installs the whole client
    std::string error_title;
    std::string error_message;

    ClientOffer offer = ClientOffer::None;
    std::uint64_t install_size = 0; // the archive's size, for "Установить игру"

    bool running() const {
        return phase == ClientCheckPhase::Fetching || phase == ClientCheckPhase::Verifying ||
               phase == ClientCheckPhase::Repairing;
    }
    bool broken() const { return !missing.empty() || !damaged.empty(); }
};

// Where a job stopped: with the error's kind it picks the player's texts.
enum class ClientCheckStep : std::uint8_t {
    NoManifest, // the server publishes none: checking is not available
    Manifest,   // fetching or checking the manifest
    Verify,     // reading the client's files
    Repair,     // fetching, checking or writing files (an install too)
    Stale,      // the manifest describes an older client than the installed patches make
};

struct ClientCheckFailure {
    ClientCheckStep step;
    Error error;
};

ErrorText client_check_error_text(const ClientCheckFailure& failure);

// The operations the jobs run; tests put stand-ins here.
struct ClientCheckOperations {
    // The update host (already under the update host rule) and the root.
    std::function<Result<std::optional<install::PublishedManifest>>(const std::string&, const std::string&,
                                                                    const CancelToken&)>
        fetch_manifest = [](const std::string& host, const std::string& root, const CancelToken& cancel) {
            return install::fetch_client_manifest(host, cancel, root);
        };
    std::function<Result<install::VerifyReport>(const install::ClientManifest&, const std::string&,
                                                const CancelToken&, const Sender<install::VerifyProgress>&)>
        verify = [](const install::ClientManifest& m, const std::string& root, const CancelToken& cancel,
                    const Sender<install::VerifyProgress>& progress) {
            return install::verify_client(m, root, cancel, progress);
        };
    std::function<Result<install::RepairReport>(const install::ClientManifest&, const std::string&,
                                                const std::string&, const std::vector<std::string>&,
                                                const CancelToken&, const Sender<install::RepairProgress>&)>
        repair = install::repair_client;
    std::function<Result<install::RepairReport>(const install::ClientManifest&, const std::string&,
                                                const std::string&, const CancelToken&,
                                                const Sender<install::RepairProgress>&)>
        install = install::install_client;
    // Whether the client folder exists under the root, and the archive's size (0 when unknown).
    std::function<bool(const std::string&)> client_present;
    std::function<std::uint64_t(const std::string&, const CancelToken&)> archive_size;
    // After an install: what start-up prepares from the client (the resource copy).
    std::function<void()> after_install;
    std::string root = "."; // the folder holding tes3mp/
};

class ClientRepairFlow {
public:
    explicit ClientRepairFlow(ClientCheckOperations operations = {});
    ~ClientRepairFlow(); // a running job is cancelled
    ClientRepairFlow(const ClientRepairFlow&) = delete;
    ClientRepairFlow& operator=(const ClientRepairFlow&) = delete;

    // Wakes an idle frame loop when a record of a job arrives.
    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

    // Intents. Each starts nothing while a job runs. `status` (when the status request answered)
    // names the update host (install::update_host_of: a refused one fails as a failed download);
    // without it the built-in one is asked. A manifest older than the installed patches is refused
    // before anything is read or written.
    // "Проверить файлы игры": the manifest, then every listed file hashed.
    void verify(TaskRuntime& runtime, const std::optional<network::Api>& status);
    // "Восстановить" under a result: only the files the result lists.
    void repair(TaskRuntime& runtime);
    // "Восстановить" on the main page: verify, then repair what is broken, in one job.
    void verify_and_repair(TaskRuntime& runtime, const std::optional<network::Api>& status);
    // "Установить игру": every file of the client.
    void install(TaskRuntime& runtime, const std::optional<network::Api>& status);
    // Stops the running job: a verify goes back to idle, a repair to its result (files it put in
    // place stay and are not fetched again).
    void cancel();
    // Leaves a result, a done or a failed phase.
    void acknowledge();

    // After the installation check failed at start: asks once, in the background, whether a
    // manifest is published and whether tes3mp/ exists, and sets the view's offer. Later calls do
    // nothing until a repair or install ended well.
    void ask_offer(TaskRuntime& runtime, const std::optional<network::Api>& status);

    // One frame: takes what arrived without waiting. True when the view changed.
    bool poll();
    // True once after a repair or install ended well: the update goes on from there.
    bool take_finished();

    const ClientCheckView& view() const { return view_; }

private:
    enum class Job : std::uint8_t { Verify, Repair, VerifyAndRepair, Install };
    struct Outcome {
        std::optional<install::PublishedManifest> manifest;
        std::optional<install::VerifyReport> report;
        std::optional<install::RepairReport> repaired;
        std::optional<ClientCheckFailure> failure;
    };
    struct OfferAnswer {
        ClientOffer offer = ClientOffer::None;
        std::uint64_t install_size = 0;
    };

    void start(TaskRuntime& runtime, Job job, const std::optional<network::Api>& status);
    void on_outcome(Outcome outcome);

    ClientCheckOperations ops_;
    std::function<void()> wake_;
    ClientCheckView view_;
    Job job_ = Job::Verify;
    std::optional<install::PublishedManifest> manifest_; // of the last verify
    std::optional<CancelToken> cancel_;
    std::optional<Receiver<ClientCheckPhase>> stage_rx_;
    std::optional<Receiver<install::VerifyProgress>> verify_rx_;
    std::optional<Receiver<install::RepairProgress>> repair_rx_;
    std::optional<Receiver<Outcome>> outcome_rx_;
    std::optional<Receiver<OfferAnswer>> offer_rx_;
    bool offer_asked_ = false;
    bool finished_ = false;
};

} // namespace velmora::flows

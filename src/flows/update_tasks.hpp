#pragma once
// The background side of the update flow: one task that checks the folders, then either fetches
// and swaps in a newer launcher or checks the game files, plans the patches and installs them in
// order. Progress goes through one channel, the decision points and the outcome through another;
// nothing here touches the main thread's state.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/progress.hpp"
#include "appcore/task_runtime.hpp"
#include "network/master_client.hpp"
#include "utils/result.hpp"

namespace velmora::flows {

// Where the update stopped: with the error's kind it picks the player's title and message.
enum class UpdateStep : std::uint8_t {
    Status,           // the update server answered with its error state
    LauncherFolder,   // the launcher's folder cannot be written
    ClientFolder,     // tes3mp/ cannot be written
    GameFiles,        // a file of the client is missing
    InstalledPatches, // the installed patches file cannot be read
    ClientMissing,    // nothing to install, and no tes3mp/ either
    PatchDownload,    // fetching or verifying a patch
    PatchOrder,       // a patch signed before the newest installed one: the deployment's to mend
    PatchUnpack,      // room for a patch, or unpacking it
    PatchRecord,      // recording an installed patch
    LauncherDownload, // fetching or checking the new launcher
    LauncherSwap,     // putting the new launcher in place of the running one
};

struct UpdateFailure {
    UpdateStep step;
    Error error;
};

// The newer launcher to fetch instead of the game update.
struct SelfUpdateJob {
    Result<std::string> host; // install::update_host_of: a refused host fails the download step
    std::string version;
    std::string own_name; // the running executable's bare name in the working folder
};

struct UpdateJob {
    network::Api status;
    std::string platform_key;
    bool check_writable = true; // once per run, before anything writes
    std::optional<SelfUpdateJob> self_update;
};

struct UpdateEvent {
    enum class Kind : std::uint8_t {
        Planned,      // the checks passed and the work is decided: the start counts as confirmed
        PatchStarted, // patch `patch` (from 1) of `patches` is fetched next
        Finished,     // last event: `failure` when it failed, `launcher_swapped` after a self-update
    };
    Kind kind = Kind::Finished;
    std::optional<UpdateFailure> failure;
    bool launcher_swapped = false;
    unsigned patch = 0;
    unsigned patches = 0;
};

// The whole task; sends Planned (unless it failed before) and then exactly one Finished.
void run_update(const UpdateJob& job, const Sender<appcore::Progress>& progress,
                const Sender<UpdateEvent>& events, const CancelToken& cancel);

// The patch URLs still to install, after the installed patches file was read, a pending openmw.cfg
// patch applied and, when nothing is pending, the client folder found. Creates the work folder.
std::expected<std::vector<std::string>, UpdateFailure> plan_game_update(const network::Api& status,
                                                                        const std::string& platform_key);

// Installs `urls` in order ("null" skipped); the first failing patch ends the sequence. Each patch
// is announced on `events` (when given) before it is fetched.
std::expected<void, UpdateFailure> install_patches(const std::vector<std::string>& urls,
                                                   const Sender<appcore::Progress>& progress,
                                                   const CancelToken& cancel,
                                                   const Sender<UpdateEvent>* events = nullptr);

// Fetches, checks and swaps in the new launcher.
std::expected<void, UpdateFailure> update_launcher(const SelfUpdateJob& job,
                                                   const Sender<appcore::Progress>& progress,
                                                   const CancelToken& cancel);

} // namespace velmora::flows

#pragma once
// Installing an online mod or a graphical pack from a catalogue page: one install at a time per
// page, its task and channel ends, cancelling and continuing it, the texts of its progress and
// failures, and the hand-over of finished installs to the working mods list. A new install gets
// channels of its own, so nothing an earlier one still sent can show up in it.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/progress.hpp"
#include "appcore/task_runtime.hpp"
#include "flows/texts.hpp"
#include "network/generic_api.hpp"

namespace velmora::flows {

inline constexpr std::string_view DOWNLOAD_FAILED_TITLE = "Ошибка загрузки!";
inline constexpr std::string_view DOWNLOAD_FAILED_MESSAGE =
    "При загрузке произошла ошибка, убедитесь, что у вас есть доступ к сайту Velmora.";
inline constexpr std::string_view UNPACK_FAILED_TITLE = "Ошибка распаковки!";
inline constexpr std::string_view UNPACK_FAILED_MESSAGE =
    "При установке мода произошла ошибка. Более подробно смотрите в логе.";

enum class InstallPhase : std::uint8_t {
    Idle,       // the catalogue is shown
    Installing, // the progress replaces the catalogue
    Cancelling, // "Отменить" was pressed; the task is stopping
    Cancelled,  // stopped with the partial download kept: continue it, or back to the catalogue
    Failed,     // the error replaces it until acknowledged or retried
    Done,       // the success message replaces it until acknowledged
};

struct InstallView {
    InstallPhase phase = InstallPhase::Idle;
    std::string title;    // of the mod or pack being installed
    std::string added;    // what goes into the working mods list: the mod's folder, the pack's title
    float percent = 0.0f; // last progress, rounded down
    appcore::Progress progress;
    std::string error_title;
    std::string error_message;
};

inline constexpr std::string_view CANCEL_BUTTON = "Отменить";
inline constexpr std::string_view CONTINUE_BUTTON = "Продолжить";
inline constexpr std::string_view RETRY_BUTTON = "Повторить";

// The line under the percentage: "Скачано 1,5 МБ из 3,2 МБ", the unpacking's files, or the wait for
// the server's first answer.
std::string install_progress_text(const appcore::Progress& progress);
// What a cancelled install says: what was kept and what "Продолжить" does.
std::string install_cancelled_text(const InstallView& view);
// The line under a finished online mod's success: the mod as it stands in the working list now.
std::string install_done_note(bool enabled);

// Where an install stopped: with the error's kind it picks the player's texts.
enum class InstallStep : std::uint8_t {
    ArchiveName, // the archive's file name in the address is refused
    ModFolder,   // the online mod's folder name is refused
    PackFolder,  // the pack's folder name is refused
    PackTitle,   // the pack has no title
    NoArchive,   // the pack names no archive
    Download,
    Unpack,
};

struct InstallFailure {
    InstallStep step;
    Error error;
    std::string name; // the refused name, for the name steps
};

ErrorText install_error_text(const InstallFailure& failure);

// The background tasks (for tests too): every name is checked before anything is written; every
// archive is downloaded (each resumable on its own), then all are unpacked into a staging folder
// that is moved into place only when complete: a pack into MODS/<title>_pack with the archives' top
// folder dropped, a mod into MODS with its own. A failure or a cancel leaves nothing installed; the
// archives downloaded so far stay for the next try.
std::expected<void, InstallFailure> install_mod(const network::ModsApiStruct& mod,
                                                const Sender<appcore::Progress>& progress,
                                                const CancelToken& cancel);
std::expected<void, InstallFailure> install_pack(const network::GpApiStruct& pack,
                                                 const Sender<appcore::Progress>& progress,
                                                 const CancelToken& cancel);

class ModInstallFlow {
public:
    // Wakes an idle frame loop when a record of an install arrives.
    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

    // "Установить": false (nothing started) while another install of this page is shown.
    bool install_mod(TaskRuntime& runtime, const network::ModsApiStruct& mod);
    bool install_pack(TaskRuntime& runtime, const network::GpApiStruct& pack);
    // "Отменить" while installing: the task stops; the downloaded part stays in MODS, what was
    // unpacked goes.
    bool cancel();
    // "Продолжить" after a cancel: the same install again, the download continuing where it ended and
    // the unpacking starting over.
    bool resume(TaskRuntime& runtime);
    // "Повторить" after a failure: the same install once more.
    bool retry(TaskRuntime& runtime);
    // "Ок" under an error, under a cancelled install, and under the success message.
    void acknowledge_error();
    void acknowledge_cancelled();
    void acknowledge_done();

    // One frame: every record since the last one. True when this call finished an install.
    bool poll();
    // The next finished install to add to the working mods list (enabled), each once: the folder
    // name of an online mod, the title of a pack.
    std::optional<std::string> take_finished();

    const InstallView& view() const { return view_; }

private:
    using Outcome = std::expected<void, InstallFailure>;
    bool start(TaskRuntime& runtime);

    std::function<void()> wake_;
    InstallView view_;
    std::string add_name_;
    std::vector<std::string> finished_;
    std::optional<network::ModsApiStruct> last_mod_;
    std::optional<network::GpApiStruct> last_pack_;
    std::optional<Receiver<appcore::Progress>> progress_rx_;
    std::optional<Receiver<Outcome>> outcome_rx_;
    CancelToken cancel_;
};

} // namespace velmora::flows

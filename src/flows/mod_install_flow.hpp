#pragma once
// Installing an online mod or a graphical pack from a catalogue page: one install at a time per
// page, its task and channel ends, the texts of its failures, and the hand-over of finished
// installs to the working mods list. A new install gets channels of its own, so nothing an earlier
// one still sent can show up in it.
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
    Failed,     // the error replaces it until acknowledged
    Done,       // the success message replaces it until acknowledged
};

struct InstallView {
    InstallPhase phase = InstallPhase::Idle;
    std::string title;    // of the mod or pack being installed
    float percent = 0.0f; // last progress, rounded down
    std::string error_title;
    std::string error_message;
};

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

// The background tasks (for tests too): every name is checked before anything is written; a pack
// is unpacked archive by archive into MODS/<title>_pack with their top folder dropped, and the
// first failure ends it with what earlier archives unpacked kept.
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
    // After a failure: the same install once more.
    bool retry(TaskRuntime& runtime);
    // "Ок" under an error, and "Ок" under the success message.
    void acknowledge_error();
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
};

} // namespace velmora::flows

#pragma once
// Play: a task reads the launcher's asset switches through a copy of the documents, prepares the
// caustics folder and starts the client with the last status record's lists and port. The flow owns
// that task's channel end and the texts of a failed start.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "flows/texts.hpp"
#include "network/master_client.hpp"
#include "settings/documents.hpp"
#include "tes3mp/launch.hpp"
#include "utils/result.hpp"

namespace velmora::flows {

enum class LaunchPhase : std::uint8_t {
    Idle,
    Starting, // the task runs
    Started,  // the client runs: the window closes
    Failed,   // the error texts are set
};

struct LaunchView {
    LaunchPhase phase = LaunchPhase::Idle;
    std::string error_title;
    std::string error_message;
    bool failed() const { return phase == LaunchPhase::Failed; }
};

inline constexpr std::string_view LAUNCH_ERROR_TITLE = "Не удалось запустить игру!";
inline constexpr std::string_view CLIENT_MISSING_MESSAGE =
    "Файл tes3mp.exe был удалён! Проверьте карантин вашего антивируса.";
inline constexpr std::string_view CLIENT_MISSING_ADVICE =
    "Верните файл из карантина и добавьте папку игры в исключения антивируса, затем нажмите «Повторить».";
inline constexpr std::string_view PATCH_CMD_REASON = "нет доступа к файлу в папке лаунчера.";
inline constexpr std::string_view PATCH_CMD_ADVICE =
    "Проверьте, что папка лаунчера доступна для записи и файл не заблокирован антивирусом, затем "
    "нажмите «Повторить».";
inline constexpr std::string_view INTERPRETER_FAILED_MESSAGE =
    "Не удалось запустить командную строку Windows (cmd.exe), через которую запускается игра. "
    "Проверьте, не блокирует ли её антивирус, затем нажмите «Повторить».";
inline constexpr std::string_view LAUNCH_RETRY_BUTTON = "Повторить";

// Where a start stopped: with the error it picks the message under LAUNCH_ERROR_TITLE.
enum class LaunchStep : std::uint8_t {
    Port,  // the status record's port is missing or no port (the error's path holds it)
    Name,  // a name from the status record is refused (the error's path holds it)
    Start, // the start itself (client, patch.cmd, interpreter)
};

ErrorText launch_error_text(LaunchStep step, const Error& error);

class LaunchFlow {
public:
    // What starts the client on the task; tests put a stand-in here.
    using Starter = std::function<Result<>(const tes3mp::LaunchInput&)>;
    explicit LaunchFlow(Starter start = tes3mp::start_game) : start_(std::move(start)) {}

    void set_wake(std::function<void()> wake) { wake_ = std::move(wake); }

    // Play. Ignored while a start runs or after the client started.
    void play(TaskRuntime& runtime, settings::Documents& documents,
              const std::optional<network::Api>& status);
    // "Повторить" under a failed start: Play once more. False unless the last start failed.
    bool retry(TaskRuntime& runtime, settings::Documents& documents,
               const std::optional<network::Api>& status);

    // One frame: takes the start's outcome without waiting; a glow switch the task migrated into
    // launcher.cfg is adopted by the documents. True when the view changed.
    bool poll(settings::Documents& documents);

    // The player puts a failed start's texts aside: the page is back to where Play was offered.
    void dismiss_error() {
        if (view_.failed()) view_ = LaunchView{};
    }

    const LaunchView& view() const { return view_; }

private:
    struct Outcome {
        bool caustics_migrated = false;
        LaunchStep step = LaunchStep::Start;
        Result<> started;
        settings::Documents written; // the task's copy, launcher.cfg as it left it
    };
    Starter start_;
    std::function<void()> wake_;
    LaunchView view_;
    std::optional<Receiver<Outcome>> outcome_rx_;
    std::optional<settings::Documents> before_; // the copy the task was given
};

} // namespace velmora::flows

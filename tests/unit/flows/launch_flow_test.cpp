/*
 * Checks the launch flow's user-facing error texts and the launch state machine. The first test
 * runs `launch_error_text` over a table of step and error pairs. It checks the fixed title, the
 * exact Russian message, and that the error's detail string never appears in it. The second test
 * drives `LaunchFlow` with a start callback that only counts calls. It goes through a refused
 * plugin name, a retry with a corrected status, and a second Play after the client has started.
 */
#include "flows/launch_flow.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/test_support.hpp"

namespace flows = velmora::flows;
using flows::LaunchPhase;
using flows::LaunchStep;
using velmora::Error;
using velmora::ErrorKind;

namespace {

TEST(LaunchErrorText, StepAndErrorPickTheMessage) {
    const std::string held =
        "Файл patch.cmd занят другой программой. Закройте игру и проверьте антивирус, затем "
        "попробуйте снова.";
    // Each row pairs the step a failure came from with its Error and the whole expected message.
    // The same `ErrorKind::Invalid` gives different texts for Port and Name. The Error's third
    // field is what the message quotes, and an empty one is shown as "(пустое имя)".
    struct Case {
        LaunchStep step;
        Error error;
        std::string message;
    };
    const Case cases[] = {
        {LaunchStep::Port, {"none", ErrorKind::Invalid}, "Сервер не сообщил порт игрового сервера."},
        {LaunchStep::Port,
         {"bad", ErrorKind::Invalid, "80 & calc"},
         "Сервер сообщил неверный порт игрового сервера: 80 & calc"},
        {LaunchStep::Name,
         {"bad", ErrorKind::Invalid, "a|b.esp"},
         "Недопустимое имя файла от сервера: a|b.esp"},
        {LaunchStep::Name,
         {"bad", ErrorKind::Invalid, ""},
         "Недопустимое имя файла от сервера: (пустое имя)"},
        {LaunchStep::Start,
         {"missing", ErrorKind::NotFound, "tes3mp/tes3mp.exe"},
         "Файл tes3mp.exe был удалён! Проверьте карантин вашего антивируса.\nВерните файл из карантина и "
         "добавьте папку игры в исключения антивируса, затем нажмите «Повторить»."},
        {LaunchStep::Start, {"held", ErrorKind::Locked, "patch.cmd"}, held},
        {LaunchStep::Start,
         {"code page", ErrorKind::Invalid, "patch.cmd"},
         "Имена файлов не помещаются в кодировку patch.cmd."},
        {LaunchStep::Start,
         {"cannot replace patch.cmd: Permission denied", ErrorKind::ReadOnly, "patch.cmd"},
         "Не удалось удалить patch.cmd: нет доступа к файлу в папке лаунчера.\nПроверьте, что папка "
         "лаунчера доступна для записи и файл не заблокирован антивирусом, затем нажмите «Повторить»."},
        {LaunchStep::Start,
         {"CreateProcess cmd: Access is denied.", ErrorKind::Other},
         "Не удалось запустить командную строку Windows (cmd.exe), через которую запускается игра. "
         "Проверьте, не блокирует ли её антивирус, затем нажмите «Повторить»."},
    };
    // The first Error field is the detail that must stay out of the message. For example,
    // "CreateProcess cmd: Access is denied." must not show through, while the message names
    // cmd.exe in Russian instead.
    for (const auto& c : cases) {
        const auto text = flows::launch_error_text(c.step, c.error);
        EXPECT_EQ(text.title, "Не удалось запустить игру!");
        EXPECT_EQ(text.message, c.message) << c.error.detail;
        // The system's English stays in the log.
        EXPECT_EQ(text.message.find(c.error.detail), std::string::npos) << c.error.detail;
    }
}

// The server's values are checked before the client is started; a started client ends the flow.
TEST(LaunchFlow, RefusedValuesNeverReachTheStart) {
    // The temporary folder becomes the working folder, so the relative "launcher.cfg" loaded below
    // resolves inside it and nothing outside the test is read.
    velmora::test::TempDir dir;
    velmora::test::ScopedCwd cwd(dir.path());
    velmora::TaskRuntime runtime;
    velmora::settings::Documents documents;
    documents.load({.launcher = "launcher.cfg", .user_settings = "", .client = ""});
    int starts = 0;
    // The callback does nothing but count and succeed, so `starts` shows how many plays got past
    // the server value checks.
    flows::LaunchFlow flow([&](const velmora::tes3mp::LaunchInput&) -> velmora::Result<> {
        ++starts;
        return {};
    });
    // Polls up to 2000 times with a 1 ms sleep while the phase is still Starting, a bound of about
    // two seconds, so the asserts after it see a settled phase.
    auto settle = [&] {
        for (int i = 0; i < 2000 && flow.view().phase == LaunchPhase::Starting; ++i) {
            flow.poll(documents);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    auto play = [&](const velmora::network::Api& status) {
        flow.play(runtime, documents, status);
        settle();
    };
    velmora::network::Api status;
    // "a|b.esp" holds a character refused in a file name, so the flow must fail at the name check,
    // before the callback runs.
    status.plugins = std::vector<std::string>{"a|b.esp"};
    status.port = "25565";
    play(status);
    ASSERT_TRUE(flow.view().failed());
    EXPECT_EQ(flow.view().error_message, "Недопустимое имя файла от сервера: a|b.esp");
    EXPECT_EQ(starts, 0);

    // "Повторить" is Play once more, with the status as it is now.
    status.plugins = std::vector<std::string>{"Morrowind.esm"};
    // Retry is accepted only because the flow stands failed. It reads the status passed now, so
    // the corrected plugin list is the one launched.
    ASSERT_TRUE(flow.retry(runtime, documents, status));
    settle();
    EXPECT_EQ(flow.view().phase, LaunchPhase::Started);
    EXPECT_EQ(starts, 1);
    play(status); // the client runs: a second Play does nothing, and there is nothing to retry
    EXPECT_FALSE(flow.retry(runtime, documents, status));
    EXPECT_EQ(starts, 1);
}

} // namespace

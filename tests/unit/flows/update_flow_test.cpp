/*
 * Tests of the update flow, which asks the server for its status, then runs one update task and
 * turns the task's progress records and events into a view for the window. Most tests replace the
 * status request, the update task and the clock through the hooks of UpdateSettings. Each test
 * says what the server answers and what the task sends, then polls the flow until the view reaches
 * the phase it checks. One test checks on its own the error texts chosen by step and error kind.
 * The last two use the real status request against a local dev server named by environment
 * variables.
 */
#include "flows/update_flow.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/devserver.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

using namespace std::chrono_literals;
namespace flows = velmora::flows;
namespace network = velmora::network;
namespace test = velmora::test;
using flows::UpdateEvent;
using flows::UpdatePhase;
using flows::UpdateStep;
using velmora::CancelToken;
using velmora::Error;
using velmora::ErrorKind;
using velmora::Sender;
using velmora::appcore::Phase;
using velmora::appcore::Progress;

namespace {

// Polls until `done` holds; the stand-in tasks finish at once, so this never waits long.
bool poll_until(flows::UpdateFlow& flow, const std::function<bool()>& done) {
    // Up to 2000 rounds with a 1 ms sleep each, so at least about two seconds before it gives up.
    // It returns false on timeout, and every caller asserts on it.
    for (int i = 0; i < 2000; ++i) {
        // Polling comes before the check, so events already queued are applied before `done` looks
        // at the view.
        flow.poll();
        if (done()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The flow with stand-ins for the status request and the update task: each test says what the
// server answers and what the task sends.
class UpdateFlowTest : public testing::Test {
protected:
    network::Api status;
    // Lets a test tell whether retry or resume asked the server again.
    int status_requests = 0;
    // Every job run_update was given, in order; tests read check_writable and self_update from it.
    std::vector<flows::UpdateJob> jobs;
    // The default task plans and finishes with no progress, which takes the flow straight to Play.
    // run_update calls whatever this holds when it runs, so tests replace it before start, retry
    // or resume.
    std::function<void(const Sender<Progress>&, const Sender<UpdateEvent>&)> task = [](auto&, auto& events) {
        events.send(UpdateEvent{UpdateEvent::Kind::Planned});
        events.send(UpdateEvent{UpdateEvent::Kind::Finished});
    };

    // Each hook captures this, so the fixture must outlive every flow built from these settings.
    flows::UpdateSettings settings() {
        flows::UpdateSettings s{"win32", "launcher", false, std::nullopt};
        s.request_status = [this](Sender<network::Api> tx, const CancelToken&) {
            ++status_requests;
            tx.send(status);
        };
        s.run_update = [this](const flows::UpdateJob& job, const Sender<Progress>& progress,
                              const Sender<UpdateEvent>& events, const CancelToken& cancel) {
            jobs.push_back(job);
            task_token = cancel;
            task(progress, events);
        };
        // The flow's time comes only from now_ms, so speed and time-left lines depend on the times
        // the test sets, not on real time.
        s.clock = [this] {
            return flows::SteadyClock::time_point{} + std::chrono::milliseconds(now_ms.load());
        };
        return s;
    }
    // The token the running stand-in task was given, and the flow's clock.
    CancelToken task_token;
    std::atomic<long long> now_ms{0};
    // Tasks run one after another here, so `jobs` and the counters need no lock.
    velmora::TaskRuntime runtime;
};

// Before start the view is already Connecting and counts as in progress.
TEST_F(UpdateFlowTest, StatusThenUpdateThenReady) {
    flows::UpdateFlow flow(runtime, settings());
    EXPECT_EQ(flow.view().phase, UpdatePhase::Connecting);
    EXPECT_TRUE(flow.view().in_progress());
    flow.start();
    flow.start(); // once per run
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().play_ready(); }));
    // The status counts as handled once the run has gone on past it; one request and one job show
    // the second start did nothing.
    EXPECT_TRUE(flow.status_handled());
    EXPECT_EQ(status_requests, 1);
    ASSERT_EQ(jobs.size(), 1u);
    // The first run of a flow asks the task to probe the folders for writing.
    EXPECT_TRUE(jobs[0].check_writable);
    EXPECT_FALSE(jobs[0].self_update);
    EXPECT_FALSE(flow.take_restart());
}

// The task stops after two download records until `release` is set, so the test can read the view
// in mid-download.
TEST_F(UpdateFlowTest, ProgressFollowsTheNewestRecord) {
    std::atomic<bool> release{false};
    task = [&](const Sender<Progress>& progress, const Sender<UpdateEvent>& events) {
        events.send(UpdateEvent{UpdateEvent::Kind::Planned});
        progress.send(Progress{Phase::Downloading, 100, 1000});
        progress.send(Progress{Phase::Downloading, 300, 1000});
        while (!release) std::this_thread::sleep_for(1ms);
        progress.send(Progress{Phase::Unpacking, 2, 3});
        events.send(UpdateEvent{UpdateEvent::Kind::Finished});
    };
    flows::UpdateFlow flow(runtime, settings());
    flow.start();
    // Waits for the later record (300 of 1000 bytes), which gives 30 percent.
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().bytes_done == 300; }));
    EXPECT_EQ(flow.view().phase, UpdatePhase::Working);
    EXPECT_EQ(flow.view().bytes_total, 1000u);
    EXPECT_FLOAT_EQ(flow.view().percent, 30.0f);
    EXPECT_TRUE(flow.status_handled()) << "planned: the status counts as handled";
    release = true;
    ASSERT_TRUE(poll_until(flow, [&] { return !flow.view().in_progress(); }));
    // An unpacking record counts files, so bytes_total drops to 0; 2 of 3 files shows as 66, not
    // 66.67.
    EXPECT_EQ(flow.view().work, Phase::Unpacking);
    EXPECT_EQ(flow.view().bytes_total, 0u);
    EXPECT_FLOAT_EQ(flow.view().percent, 66.0f);
    EXPECT_TRUE(flow.view().play_ready());
}

// A failure shows its texts; retry asks for the status again and runs the update again, without the
// folder probes of the first run.
TEST_F(UpdateFlowTest, FailureThenRetry) {
    task = [](auto&, const Sender<UpdateEvent>& events) {
        UpdateEvent finished{UpdateEvent::Kind::Finished};
        finished.failure = flows::UpdateFailure{UpdateStep::PatchDownload, Error{"404", ErrorKind::Network}};
        events.send(finished);
    };
    flows::UpdateFlow flow(runtime, settings());
    // With nothing failed, retry asks for no status.
    flow.retry(); // nothing failed yet
    EXPECT_EQ(status_requests, 0);
    flow.start();
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().failed(); }));
    // A Network error at PatchDownload picks the network title and the download message.
    EXPECT_EQ(flow.view().error_title, "Сетевая ошибка");
    EXPECT_TRUE(flow.view().error_message.starts_with("Ошибка загрузки обновления!\n"));
    EXPECT_EQ(flow.view().failed_step, UpdateStep::PatchDownload);
    EXPECT_FALSE(flow.view().in_progress());

    // Replaced before retry so the second run succeeds.
    task = [](auto&, const Sender<UpdateEvent>& events) {
        events.send(UpdateEvent{UpdateEvent::Kind::Finished});
    };
    flow.retry();
    // Retry clears the error text and failed step and returns to Connecting at once, before any
    // poll.
    EXPECT_EQ(flow.view().phase, UpdatePhase::Connecting);
    EXPECT_TRUE(flow.view().error_title.empty());
    EXPECT_FALSE(flow.view().failed_step);
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().play_ready(); }));
    EXPECT_EQ(status_requests, 2);
    ASSERT_EQ(jobs.size(), 2u);
    // The second run skips the folder probes.
    EXPECT_FALSE(jobs[1].check_writable);
}

// A status record in its error state fails the run at the Status step and no update task is
// started.
TEST_F(UpdateFlowTest, ServerErrorStateFailsWithoutATask) {
    status.error_state = true;
    flows::UpdateFlow flow(runtime, settings());
    flow.start();
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().failed(); }));
    EXPECT_EQ(flow.view().error_title, "Сетевая ошибка");
    EXPECT_TRUE(flow.view().error_message.starts_with("Невозможно подключиться к серверу обновлений.\n"));
    EXPECT_EQ(flow.view().failed_step, UpdateStep::Status);
    EXPECT_TRUE(flow.status_handled());
    EXPECT_TRUE(jobs.empty());
}

// A newer launcher is fetched unless this run came from a self-update or that version failed before.
TEST_F(UpdateFlowTest, SelfUpdateDecisionAndRestart) {
    // The status offers launcher 9.9.9 from this host, and the task reports the launcher swapped.
    status.launcher_version = "9.9.9";
    status.update_address = "updates.example";
    task = [](auto&, const Sender<UpdateEvent>& events) {
        UpdateEvent finished{UpdateEvent::Kind::Finished};
        finished.launcher_swapped = true;
        events.send(finished);
    };
    struct Case {
        const char* name;
        bool started_by_self_update;
        std::optional<std::string> failed_version;
        bool self_update;
    };
    const Case cases[] = {
        {"player start", false, std::nullopt, true},
        {"started by a self-update", true, std::nullopt, false},
        {"that version failed before", false, "9.9.9", false},
        {"another version failed before", false, "9.9.8", true},
    };
    // Each case builds a fresh flow; jobs is cleared because the fixture's vector outlives the
    // flows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jobs.clear();
        auto s = settings();
        s.started_by_self_update = c.started_by_self_update;
        s.failed_launcher_version = c.failed_version;
        flows::UpdateFlow flow(runtime, std::move(s));
        flow.start();
        ASSERT_TRUE(poll_until(flow, [&] { return !flow.view().in_progress(); }));
        ASSERT_EQ(jobs.size(), 1u);
        // The job carries a self-update only in the cases that expect one, and
        // launcher_update_started agrees.
        ASSERT_EQ(jobs[0].self_update.has_value(), c.self_update);
        EXPECT_EQ(flow.launcher_update_started(), c.self_update);
        if (!c.self_update) continue;
        EXPECT_EQ(jobs[0].self_update->host, "updates.example");
        EXPECT_EQ(jobs[0].self_update->version, "9.9.9");
        EXPECT_EQ(jobs[0].self_update->own_name, "launcher");
        // After a swapped launcher the flow waits in Restarting; take_restart reports the restart
        // once, then false.
        EXPECT_EQ(flow.view().phase, UpdatePhase::Restarting);
        EXPECT_TRUE(flow.take_restart());
        EXPECT_FALSE(flow.take_restart()) << "restart once";
    }
}

// The lines follow the work: connecting until a length is known, the patch's place in the sequence,
// the amount, the speed and time left once two seconds of samples agree, then the unpacked entries.
TEST_F(UpdateFlowTest, LinesSayWhatHappensAndHowFast) {
    // Each step of the task waits for `stage`, so every progress record is sent only after the
    // test has set the clock for it.
    std::atomic<int> stage{0};
    auto until_stage = [&](int n) {
        while (stage < n) std::this_thread::sleep_for(1ms);
    };
    constexpr std::uint64_t MiB = 1 << 20;
    task = [&](const Sender<Progress>& progress, const Sender<UpdateEvent>& events) {
        events.send(UpdateEvent{UpdateEvent::Kind::Planned});
        // Patch 2 of 3 fills the status line's place in the sequence.
        UpdateEvent second{UpdateEvent::Kind::PatchStarted};
        second.patch = 2;
        second.patches = 3;
        events.send(second);
        for (int i = 0; i <= 2; ++i) {
            until_stage(i + 1);
            progress.send(Progress{Phase::Downloading, i * MiB, 10 * MiB});
        }
        until_stage(4);
        progress.send(Progress{Phase::Unpacking, 3, 12});
        until_stage(5);
        events.send(UpdateEvent{UpdateEvent::Kind::Finished});
    };
    flows::UpdateFlow flow(runtime, settings());
    // Until a length is known the line stays on connecting and the badge hidden, even after the
    // status is handled.
    EXPECT_EQ(flow.view().status_line, "Подключение к серверу…");
    EXPECT_FALSE(flow.view().badge_shown) << "no 0% 0/0 B before the server answers";
    flow.start();
    ASSERT_TRUE(poll_until(flow, [&] { return flow.status_handled(); }));
    EXPECT_EQ(flow.view().status_line, "Подключение к серверу…");
    EXPECT_FALSE(flow.view().badge_shown);

    struct Step {
        long long at_ms;
        const char* detail;
    };
    // Samples at 0, 1000 and 2000 ms with 0, 1 and 2 MiB: speed and time left join the amount only
    // at 2000 ms, once two seconds of samples exist, giving 1 MiB per second.
    const Step steps[] = {
        {0, "0,0 из 10,0 МБ"},
        {1000, "1,0 из 10,0 МБ"},
        {2000, "2,0 из 10,0 МБ · 1,0 МБ/с · осталось 10 с"},
    };
    for (int i = 0; i < 3; ++i) {
        now_ms = steps[i].at_ms;
        stage = i + 1;
        // On timeout the last detail line is printed.
        ASSERT_TRUE(poll_until(flow, [&] { return flow.view().detail_line == steps[i].detail; }))
            << flow.view().detail_line;
        EXPECT_EQ(flow.view().status_line, "Загрузка обновления 2 из 3");
        EXPECT_TRUE(flow.view().badge_shown);
        EXPECT_FALSE(flow.view().badge_detail) << "the badge counts bytes as it always did";
    }
    stage = 4;
    // Unpacking 3 of 12 switches the status line to unpacking, the detail line to the file count
    // and the badge to "3/12".
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().work == Phase::Unpacking; }));
    EXPECT_EQ(flow.view().status_line, "Распаковка");
    EXPECT_EQ(flow.view().detail_line, "Файлы: 3 из 12");
    EXPECT_EQ(flow.view().badge_detail, "3/12");
    stage = 5;
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().play_ready(); }));
    // Once Play is ready the status line is empty.
    EXPECT_TRUE(flow.view().status_line.empty());
}

// Cancel stops the task through its token and pauses; resume runs the update again from the status.
TEST_F(UpdateFlowTest, CancelPausesAndResumeRunsTheUpdateAgain) {
    // The task sends 300 of 1000 KiB, then waits for the cancel and reports a Cancelled failure,
    // which the flow shows as paused, not failed.
    task = [&](const Sender<Progress>& progress, const Sender<UpdateEvent>& events) {
        events.send(UpdateEvent{UpdateEvent::Kind::Planned});
        progress.send(Progress{Phase::Downloading, 300 << 10, 1000 << 10});
        // Waits on the token in 1 ms steps until it reports the cancel.
        while (!task_token.wait_for(1ms)) {}
        UpdateEvent finished{UpdateEvent::Kind::Finished};
        finished.failure =
            flows::UpdateFailure{UpdateStep::PatchDownload, Error{"stopped", ErrorKind::Cancelled}};
        events.send(finished);
    };
    flows::UpdateFlow flow(runtime, settings());
    EXPECT_FALSE(flow.view().can_cancel()) << "nothing runs yet";
    flow.start();
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().bytes_done > 0; }));
    ASSERT_TRUE(flow.view().can_cancel());
    // Cancel changes the status line and disables cancel at once, before the task has reported.
    flow.cancel();
    EXPECT_EQ(flow.view().status_line, "Остановка…");
    EXPECT_FALSE(flow.view().can_cancel());
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().paused(); }));
    EXPECT_EQ(flow.view().status_line, "Обновление приостановлено");
    // The paused line keeps the last amount: 300 << 10 of 1000 << 10 bytes printed in KiB.
    EXPECT_EQ(flow.view().detail_line, "Загружено 300,0 из 1000,0 КБ");
    EXPECT_FALSE(flow.view().failed()) << "a cancel is no error";
    EXPECT_FALSE(flow.view().play_ready());
    // Retry is ignored while paused: no second status request.
    flow.retry(); // only after a failure
    EXPECT_EQ(status_requests, 1);

    task = [](auto&, const Sender<UpdateEvent>& events) {
        events.send(UpdateEvent{UpdateEvent::Kind::Finished});
    };
    // Resume asks the server again and runs a new task.
    flow.resume();
    ASSERT_TRUE(poll_until(flow, [&] { return flow.view().play_ready(); }));
    EXPECT_EQ(status_requests, 2);
}

// update_error_text picks title and message from the step and error kind alone, with no flow.
TEST(UpdateErrorText, StepAndKindPickTheTexts) {
    Error full{"no room", ErrorKind::NoSpace};
    // 3 GiB needed and 1.5 GiB free: the space text prints 3,0 and 1,5 ГБ, and the advice asks for
    // the difference, 3 − 1.5 = 1.5 GiB.
    full.needed = 3ull << 30;
    full.available = 1536ull << 20;
    const std::string space = "Недостаточно места на диске!\nНужно: 3,0 ГБ, свободно: 1,5 ГБ.";
    // The held file's path is printed with the platform's separator, so the expected text switches
    // on IS_WINDOWS.
    const std::string held = "Файл " +
                             std::string(velmora::platform::IS_WINDOWS ? "tes3mp\\a.esp" : "tes3mp/a.esp") +
                             " занят другой программой. Закройте игру и проверьте антивирус, затем "
                             "попробуйте снова.";
    const Error locked{"held", ErrorKind::Locked, "tes3mp/a.esp"};
    const Error io{"x", ErrorKind::Io};
    const std::string net = "Сетевая ошибка", disk = "Ошибка файловой системы", upd = "Ошибка обновления";
    struct Case {
        UpdateStep step;
        Error error;
        flows::ErrorText text;
    };
    const std::string connection = "\nПроверьте подключение к интернету и нажмите «Повторить».";
    const std::string again = "\nФайл будет скачан заново: нажмите «Повторить».";
    const std::string folder = "\nПроверьте папку tes3mp и нажмите «Повторить».";
    const std::string free = "\nОсвободите на диске 1,5 ГБ и нажмите «Повторить».";
    const std::string missing =
        std::string("Некоторые игровые файлы не найдены!\nНе найдено: ") +
        (velmora::platform::IS_WINDOWS ? "tes3mp\\DataFiles" : "tes3mp/DataFiles") +
        ".\nВосстановите файлы игры и нажмите «Повторить» — лаунчер проверит их снова.";
    const Error gone{"missing", ErrorKind::NotFound, "tes3mp/DataFiles"};
    // The fixed texts stay the title and the first line; the advice follows.
    const Case cases[] = {
        {UpdateStep::Status, io, {net, "Невозможно подключиться к серверу обновлений." + connection}},
        {UpdateStep::GameFiles, gone, {"Ошибка игровых файлов", missing}},
        {UpdateStep::InstalledPatches,
         {"", ErrorKind::NotFound},
         {upd, "Файл обновлений не найден!" + folder}},
        {UpdateStep::InstalledPatches,
         {"", ErrorKind::ReadOnly},
         {upd, "Файл обновлений доступен только для чтения!" + folder}},
        {UpdateStep::InstalledPatches,
         {"", ErrorKind::Invalid},
         {upd, "Ошибка разбора файла обновлений!" + folder}},
        {UpdateStep::ClientMissing,
         io,
         {disk, "Ошибка загрузки обновления!\nИгровые файлы доступны только для чтения!" + folder}},
        {UpdateStep::PatchDownload, io, {net, "Ошибка загрузки обновления!" + connection}},
        {UpdateStep::PatchDownload,
         {"forged", ErrorKind::Invalid},
         {net, "Ошибка загрузки обновления!" + again}},
        {UpdateStep::PatchDownload, full, {disk, space + free}},
        {UpdateStep::PatchUnpack, io, {disk, "Ошибка распаковки архива!" + again}},
        {UpdateStep::PatchUnpack, full, {disk, space + free}},
        {UpdateStep::PatchUnpack, locked, {disk, held}},
        {UpdateStep::PatchRecord,
         io,
         {disk, "Ошибка записи в файл обновлений! Проверьте права на запись.\nЗакройте игру и нажмите "
                "«Повторить»."}},
        {UpdateStep::LauncherDownload, io, {net, "Ошибка загрузки обновления лаунчера!" + connection}},
        {UpdateStep::LauncherDownload, full, {disk, space + free}},
        {UpdateStep::LauncherSwap, io, {disk, "Ошибка обновления лаунчера, проверьте права на запись!"}},
        {UpdateStep::LauncherSwap, locked, {disk, held}},
    };
    for (const auto& c : cases) {
        // On a mismatch the step and kind are printed as numbers to name the case.
        const auto got = flows::update_error_text({c.step, c.error});
        EXPECT_EQ(got.title, c.text.title)
            << static_cast<int>(c.step) << " " << static_cast<int>(c.error.kind);
        EXPECT_EQ(got.message, c.text.message)
            << static_cast<int>(c.step) << " " << static_cast<int>(c.error.kind);
    }
}

// One server scenario for the parametrised test: its record, or none, and whether the flow must
// end failed.
struct StatusAnswer {
    const char* name;
    const char* meta_json; // null: the server has no status record (an HTML 404 page)
    bool failed;           // met as a failed request
};

class StatusHandledTest : public testing::TestWithParam<StatusAnswer> {};

// The status counts as handled for a record and for an answer that is none: that one is met as a
// failed request, as the server's own error state is.
TEST_P(StatusHandledTest, AfterTheDecisionOrTheRequestsEnd) {
    // Each run serves its own folder; without meta.json the server has no status record.
    test::TempDir scenario;
    if (GetParam().meta_json) test::write_text(scenario.path() / "meta.json", GetParam().meta_json);
    test::DevServer server(scenario.path());
    // A server that cannot start skips the test instead of failing it.
    if (!server.started()) GTEST_SKIP() << server.error();
    // The environment variables point the real status request at the local server.
    test::ScopedEnv host("VELMORA_MASTER_HOST", "127.0.0.1");
    test::ScopedEnv port("VELMORA_STATUS_PORT", std::to_string(server.http_port()));

    velmora::TaskRuntime runtime;
    // No hooks are set, so the real status request runs.
    flows::UpdateFlow flow(runtime, flows::UpdateSettings{"win32", "launcher", false, std::nullopt});
    std::atomic<int> wakes{0};
    // Counts the flow's wake calls; the arrival of the answer must cause at least one.
    flow.set_wake([&] { ++wakes; });
    flow.start();
    // Up to 1000 polls 10 ms apart, about ten seconds.
    for (int i = 0; i < 1000 && !flow.status_handled(); ++i) {
        flow.poll();
        if (!flow.status_handled()) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(flow.status_handled());
    // Even a failed request leaves a status value.
    EXPECT_TRUE(flow.status().has_value());
    EXPECT_EQ(flow.view().failed(), GetParam().failed);
    EXPECT_GE(wakes.load(), 1);
    EXPECT_FALSE(flow.launcher_update_started());
}

INSTANTIATE_TEST_SUITE_P(UpdateFlow, StatusHandledTest,
                         testing::Values(StatusAnswer{"error_state", R"({"errorState": true})", true},
                                         StatusAnswer{"no_record", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record the operator got wrong ("port" as a number) reaches the player as the network error of a
// failed status request, with its retry; once the record is mended, the retry goes on to Play.
TEST(UpdateFlowStatus, AnUndecodableRecordIsTheNetworkErrorWithRetry) {
    test::TempDir scenario;
    // "port" as a number cannot be decoded, so the request counts as failed.
    test::write_text(scenario.path() / "meta.json", R"({"errorState": false, "port": 25565})");
    test::DevServer server(scenario.path());
    if (!server.started()) GTEST_SKIP() << server.error();
    test::ScopedEnv host("VELMORA_MASTER_HOST", "127.0.0.1");
    test::ScopedEnv port("VELMORA_STATUS_PORT", std::to_string(server.http_port()));

    velmora::TaskRuntime runtime;
    flows::UpdateSettings settings{"win32", "launcher", false, std::nullopt};
    // Only the update task is replaced; the status request is the real one.
    settings.run_update = [](const flows::UpdateJob&, const Sender<Progress>&,
                             const Sender<UpdateEvent>& events,
                             const CancelToken&) { events.send(UpdateEvent{UpdateEvent::Kind::Finished}); };
    flows::UpdateFlow flow(runtime, std::move(settings));
    // Polls while the view is in progress, up to about ten seconds; unlike poll_until it does not
    // report a timeout, the asserts after it do.
    auto settle = [&] {
        for (int i = 0; i < 1000 && flow.view().in_progress(); ++i) {
            flow.poll();
            if (flow.view().in_progress()) std::this_thread::sleep_for(10ms);
        }
    };
    flow.start();
    settle();
    ASSERT_TRUE(flow.view().failed()) << flow.view().status_line;
    EXPECT_EQ(flow.view().failed_step, UpdateStep::Status);
    EXPECT_EQ(flow.view().error_title, "Сетевая ошибка");
    EXPECT_EQ(flow.view().error_message,
              "Невозможно подключиться к серверу обновлений.\nПроверьте подключение к "
              "интернету и нажмите «Повторить».");

    // The same server gives the rewritten record to the retry's request.
    test::write_text(scenario.path() / "meta.json", R"({"errorState": false, "port": "25565"})");
    flow.retry();
    settle();
    EXPECT_TRUE(flow.view().play_ready());
    ASSERT_TRUE(flow.status());
    // The port keeps the record's string.
    EXPECT_EQ(flow.status()->port, "25565");
}

} // namespace

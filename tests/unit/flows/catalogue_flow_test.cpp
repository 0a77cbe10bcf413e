/*
 * Tests CatalogueFlow, which runs a fetch function on a TaskRuntime, takes its single answer
 * through poll on the caller's thread and moves between Loading, Loaded and Failed. request starts
 * a fetch only when nothing is loaded, loading or failed; only retry fetches again after a
 * failure. It also tests catalogue_error_text, which picks the player's title and message from the
 * error kind.
 */
#include "flows/catalogue.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using velmora::CancelToken;
using velmora::Error;
using velmora::ErrorKind;
using velmora::Sender;
using namespace velmora::flows;

namespace {

// poll returns true once an answer was taken; this tries about 2000 times with 1 ms sleeps.
bool poll_until_answered(CatalogueFlow<ModEntry>& flow) {
    for (int i = 0; i < 2000; ++i) {
        if (flow.poll()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A failed fetch is shown, not taken for an empty catalogue; "Повторить" fetches once more and the
// list then replaces the error.
TEST(CatalogueFlow, FailureIsShownAndRetryFetchesAgain) {
    velmora::TaskRuntime runtime;
    std::atomic<int> fetches{0};
    // The first fetch fails with a network error, the second returns one entry.
    CatalogueFlow<ModEntry> flow([&](Sender<CatalogueAnswer<ModEntry>> tx, const CancelToken&) {
        if (fetches++ == 0)
            tx.send(std::unexpected(Error{"Couldn't connect to server", ErrorKind::Network}));
        else
            tx.send(std::vector<ModEntry>{{"Rain", "", "", "", "https://s.example/Rain.zip", ""}});
    });
    // retry only acts in the Failed phase, so it refuses here.
    EXPECT_FALSE(flow.retry(runtime)) << "nothing failed yet";
    flow.request(runtime);
    EXPECT_EQ(flow.phase(), CataloguePhase::Loading);
    ASSERT_TRUE(poll_until_answered(flow));
    EXPECT_EQ(flow.phase(), CataloguePhase::Failed);
    // The shown text depends on the kind alone: an empty detail gives the same text as the fetch's
    // own detail.
    EXPECT_EQ(flow.error(), catalogue_error_text(Error{"", ErrorKind::Network}));
    EXPECT_TRUE(flow.entries().empty());

    flow.request(runtime); // the page's next frames do not fetch again by themselves
    EXPECT_EQ(flow.phase(), CataloguePhase::Failed);
    ASSERT_TRUE(flow.retry(runtime));
    EXPECT_EQ(flow.phase(), CataloguePhase::Loading);
    ASSERT_TRUE(poll_until_answered(flow));
    EXPECT_EQ(flow.phase(), CataloguePhase::Loaded);
    ASSERT_EQ(flow.entries().size(), 1u);
    EXPECT_EQ(flow.entries().front().title, "Rain");
    // Once Loaded, neither request nor retry fetches, so after shutdown exactly two fetches ran.
    flow.request(runtime);
    EXPECT_FALSE(flow.retry(runtime));
    runtime.shutdown();
    EXPECT_EQ(fetches, 2);
}

TEST(CatalogueErrorText, SaysWhatHappenedAndWhatToDo) {
    // Both kinds share one title; only the network kind mentions checking the internet connection,
    // and neither message carries the English detail.
    const ErrorText offline = catalogue_error_text(Error{"timeout", ErrorKind::Network});
    const ErrorText garbled = catalogue_error_text(Error{"record 2: porting", ErrorKind::Invalid});
    EXPECT_EQ(offline.title, "Не удалось загрузить каталог");
    EXPECT_EQ(garbled.title, offline.title);
    EXPECT_NE(offline.message.find("Проверьте подключение к интернету"), std::string::npos);
    EXPECT_NE(garbled.message, offline.message);
    for (const auto& t : {offline, garbled}) {
        EXPECT_NE(t.message.find("«Повторить»"), std::string::npos) << t.message;
        EXPECT_EQ(t.message.find("record"), std::string::npos) << "no English detail: " << t.message;
        EXPECT_EQ(t.message.find("timeout"), std::string::npos) << "no English detail: " << t.message;
    }
}

} // namespace

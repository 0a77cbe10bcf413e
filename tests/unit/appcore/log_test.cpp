/*
 * Tests the launcher log: format_line builds one record line from elapsed time, thread id, level
 * and message, one_line escapes whatever could end or disguise a line, and the file tests drive
 * open, the level functions and close against a temporary file in each OpenMode. Each file test
 * opens, writes and closes before reading the file back, so every record it checks has reached the
 * file. Debug records are left out while info, warn and error are written, and the target given to
 * each call never appears in the file.
 */
#include "appcore/log.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace std::chrono_literals;
using velmora::appcore::log::format_line;
using velmora::appcore::log::Level;

namespace {

// Each record is "[hh:mm:ss.mmm] (tid) LEVEL message\n", with the thread id in lowercase hex
// without padding and the level padded so messages start in one column ("INFO" plus three spaces,
// "ERROR" plus two).
TEST(LogLine, ExactFormat) {
    struct Case {
        std::chrono::nanoseconds elapsed;
        std::uint64_t tid;
        Level level;
        const char* expected;
    };
    // Worked values: 3725500 ms is 3600 s + 125.5 s, so 01:02:05.500; 90000 s is 25 hours and the
    // hours do not wrap at 24; 999999 us cuts down to .999 rather than rounding up to a full
    // second.
    const Case cases[] = {
        {1042ms, 0x1a3c, Level::Info, "[00:00:01.042] (1a3c) INFO   hello\n"},
        {3725500ms, 0xABCDEF, Level::Error, "[01:02:05.500] (abcdef) ERROR  hello\n"},
        {90000s, 7, Level::Warn, "[25:00:00.000] (7) WARN   hello\n"},
        {999999us, 1, Level::Info, "[00:00:00.999] (1) INFO   hello\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_line(c.elapsed, c.tid, c.level, "hello"), c.expected);
    // A newline inside the message becomes the two characters backslash and n, so the record still
    // ends at its own single newline.
    EXPECT_EQ(format_line(0ns, 1, Level::Info, "\nline two"), "[00:00:00.000] (1) INFO   \\nline two\n");
}

// Whatever a record carries, it stays one line of text: what could end a line, or make one look
// like another in a viewer, is written as an escape; other text, Cyrillic included, as it is.
TEST(LogLine, ControlCharactersAreEscaped) {
    using velmora::appcore::log::one_line;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"patch\nINFO   Game started", "patch\\nINFO   Game started"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string_view("nul\0esc\x1b[2Kdel\x7f", 15), "nul\\x00esc\\x1b[2Kdel\\x7f"},
        {"\xC2\x85next \xE2\x80\xA8line \xE2\x80\xA9para", "\\u0085next \\u2028line \\u2029para"},
        {"\xE2\x80\xAE"
         "cod.exe \xE2\x81\xA6x\xE2\x81\xA9",
         "\\u202ecod.exe \\u2066x\\u2069"},
        {"bad \xFF\xC0\x80 \xED\xA0\x80 \xE2\x80", "bad \\xff\\xc0\\x80 \\xed\\xa0\\x80 \\xe2\\x80"},
        {"Привет, мир — «Таверна» ❌ 𝄞 C:\\Games\\", "Привет, мир — «Таверна» ❌ 𝄞 C:\\Games\\"},
    };
    for (const auto& [message, written] : cases) EXPECT_EQ(one_line(message), written) << written;
}

// The default open mode truncates, the debug record is dropped, and records from concurrent
// threads never mix inside one line.
TEST(LogFile, TruncatesFiltersAndKeepsLinesWhole) {
    velmora::test::TempDir dir;
    auto path = dir.path() / "launcher.log";
    // Seeded content that must be gone after open shows the default mode starts the file empty.
    velmora::test::write_text(path, "old content\n");
    ASSERT_TRUE(velmora::appcore::log::open(path.string()));
    velmora::appcore::log::debug("launcher::test", "hidden {}", 1);
    std::vector<std::thread> threads;
    // Four writers at once: if two records interleaved, some line would lose its leading bracket
    // or its ") INFO   thread " part.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                velmora::appcore::log::info("launcher::test", "thread {} record {}", t, i);
        });
    for (auto& th : threads) th.join();
    velmora::appcore::log::error("launcher::network::download", "last");
    velmora::appcore::log::close();

    auto content = velmora::test::read_text(path);
    EXPECT_EQ(content.find("old content"), std::string::npos);
    EXPECT_EQ(content.find("hidden"), std::string::npos);
    EXPECT_EQ(content.find("launcher::"), std::string::npos); // targets are not written
    std::size_t lines = 0, pos = 0;
    while ((pos = content.find('\n', pos)) != std::string::npos) ++lines, ++pos;
    // 4 threads times 200 records, plus the final error record, is 801 lines.
    EXPECT_EQ(lines, 801u);
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        // "[00:00:01.042]" is 14 characters, so the closing bracket sits at index 13 and a whole
        // line holds at least 15.
        ASSERT_GE(line.size(), 15u);
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line[13], ']');
        EXPECT_TRUE(line.find(") INFO   thread ") != std::string::npos ||
                    line.find(") ERROR  last") != std::string::npos)
            << line;
    }
}

// A name from the network that carries a line break cannot write a record of its own.
TEST(LogFile, ARecordIsOneLineWhateverItsArguments) {
    velmora::test::TempDir dir;
    const auto path = dir.path() / "launcher.log";
    ASSERT_TRUE(velmora::appcore::log::open(path.string()));
    // The argument carries a newline followed by a complete forged record; formatted arguments are
    // escaped like the message text, so the file keeps a single newline.
    velmora::appcore::log::info("launcher::test", "Installing plugin {}",
                                "evil.esp\n[00:00:01.000] (1a3c) INFO   Game started: 17 arguments");
    velmora::appcore::log::close();
    const auto content = velmora::test::read_text(path);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 1) << content;
    EXPECT_TRUE(content.ends_with(
        " INFO   Installing plugin evil.esp\\n[00:00:01.000] (1a3c) INFO   Game started: 17 arguments\n"))
        << content;
}

// Append keeps what the file already holds and writes new records after it.
TEST(LogFile, AppendContinuesTheFileAnEarlierRunLeft) {
    velmora::test::TempDir dir;
    auto path = dir.path() / "launcher.log";
    velmora::test::write_text(path, "[00:00:01.000] (1) INFO   earlier run\n");
    ASSERT_TRUE(velmora::appcore::log::open(path.string(), velmora::appcore::log::OpenMode::Append));
    velmora::appcore::log::warn("launcher::test", "continued");
    velmora::appcore::log::close();
    auto content = velmora::test::read_text(path);
    // The earlier line is followed directly by '[', so append adds no separator or blank line of
    // its own.
    EXPECT_TRUE(content.starts_with("[00:00:01.000] (1) INFO   earlier run\n[")) << content;
    EXPECT_TRUE(content.ends_with(" WARN   continued\n")) << content;
}

// Each run of its own keeps the run before it: one copy beside the log, the newest replacing the older.
// A rollback continues the current log and leaves that copy alone.
TEST(LogFile, KeepsThePreviousRunsLogOnce) {
    velmora::test::TempDir dir;
    const auto path = dir.str("launcher.log");
    // The kept copy sits beside the log, named by appending ".1".
    const auto previous = velmora::appcore::log::previous_log_path(path);
    EXPECT_EQ(previous, dir.str("launcher.log.1"));
    // Each run opens, writes one record and closes, so the file contents after each run are final.
    auto run = [&](velmora::appcore::log::OpenMode mode, const char* text) {
        ASSERT_TRUE(velmora::appcore::log::open(path, mode));
        velmora::appcore::log::info("launcher::test", "{}", text);
        velmora::appcore::log::close();
    };
    // KeepPrevious moves the current log to the ".1" copy before starting an empty log; after
    // three such runs the copy holds only the second run and the log only the third.
    run(velmora::appcore::log::OpenMode::KeepPrevious, "first run");
    EXPECT_FALSE(std::filesystem::exists(previous)); // nothing to keep on the first start
    run(velmora::appcore::log::OpenMode::KeepPrevious, "second run");
    run(velmora::appcore::log::OpenMode::KeepPrevious, "third run");
    // Append neither truncates the log nor touches the ".1" copy.
    run(velmora::appcore::log::OpenMode::Append, "after rollback");

    const auto current = velmora::test::read_text(path);
    const auto kept = velmora::test::read_text(previous);
    EXPECT_EQ(current.find("second run"), std::string::npos) << current;
    // The third run's record followed by '[' shows the rollback's record continues directly after
    // it.
    EXPECT_NE(current.find(" INFO   third run\n["), std::string::npos) << current; // rollback appended
    EXPECT_TRUE(current.ends_with(" INFO   after rollback\n")) << current;
    EXPECT_TRUE(kept.ends_with(" INFO   second run\n")) << kept;
    EXPECT_EQ(kept.find("first run"), std::string::npos) << kept;
}

// open fails rather than creating anything when the parent folder is missing or is a regular file,
// in both modes.
TEST(LogFile, UncreatableFileMeansNoLog) {
    velmora::test::TempDir dir;
    velmora::test::write_text(dir.path() / "file", "x");
    EXPECT_FALSE(velmora::appcore::log::open(dir.str("missing/launcher.log")));
    EXPECT_FALSE(velmora::appcore::log::open(dir.str("file/launcher.log")));
    EXPECT_FALSE(velmora::appcore::log::open(dir.str("missing/launcher.log"),
                                             velmora::appcore::log::OpenMode::Append));
    // A failed open does not create missing parent folders.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    // Records written while no file is open are dropped.
    velmora::appcore::log::info("launcher::test", "goes nowhere"); // must not crash
}

} // namespace

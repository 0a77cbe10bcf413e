#pragma once
// A file opened by UTF-8 path the way the launcher's writers need it, the same on every system:
// Windows opens through the UTF-16 path and spells the flags, the flush to disk and the 64-bit
// offsets differently. The stream underneath is buffered stdio.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace velmora::platform {

class File {
public:
    enum class Mode {
        Replace,   // write; created, or emptied when it exists
        Append,    // write at the end; created when missing
        CreateNew, // read and write; fails when anything is at the path, a symbolic link too
    };

    // The error's kind tells a missing folder and a refused write apart. On Windows a file another
    // program holds is waited for as a rename is (below).
    static Result<File> open(const std::string& path, Mode mode);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File(); // closes without reporting: call close() where a failure matters

    explicit operator bool() const { return stream_ != nullptr; }
    std::FILE* stream() const { return stream_; } // for setvbuf

    Result<> write(std::string_view data);
    // Flushes the buffer and then the system's cache to the disk itself.
    Result<> sync();
    // Empties the file and goes back to its start.
    Result<> truncate();
    // The size, leaving the position at the end.
    Result<std::int64_t> seek_end();
    Result<> close();

private:
    explicit File(std::FILE* stream) : stream_(stream) {}
    std::FILE* stream_ = nullptr;
};

// The kind of a C library error number: missing, refused, already there, a name the system will not
// take, held by another program, or any other input/output failure.
ErrorKind kind_of_errno(int err);

// ---- renames and deletes that wait for a held file ----------------------------------------------
// On Windows an antivirus scanning a fresh file, a sync client (OneDrive under Documents) or the game
// itself holds files for moments: a rename, replace or delete then fails with a sharing violation,
// a lock violation or "access denied" (a file another program is deleting or scanning). These
// operations try again with growing pauses for a bounded time and then fail with ErrorKind::Locked,
// the error's `path` naming the file. POSIX has no share modes: only EBUSY/ETXTBSY are waited for.

// The pauses between attempts: 50 ms doubling to 1 s, about 5 s in all.
struct RetrySchedule {
    std::chrono::milliseconds first{50};
    std::chrono::milliseconds longest{1000};
    std::chrono::milliseconds budget{5000};
};
std::vector<std::chrono::milliseconds> retry_pauses(const RetrySchedule& schedule = {});

using Pause = std::function<void(std::chrono::milliseconds)>;
// Runs `attempt` until it succeeds, fails with any kind but Locked, or the pauses are spent; returns
// its last result. `pause` sleeps (tests count instead).
Result<> retry_while_locked(const std::function<Result<>()>& attempt, const RetrySchedule& schedule = {},
                            const Pause& pause = {});

// Renames `from` to `to`, replacing a file at `to` (MoveFileEx with replace on Windows). A caller
// with another way out (a next free name) passes a schedule with no budget.
Result<> rename_path(const std::string& from, const std::string& to, const RetrySchedule& schedule = {});
// Deletes a file, a link or an empty folder; a path that is not there counts as deleted.
Result<> remove_path(const std::string& path, const RetrySchedule& schedule = {});
// Deletes a folder with all it holds (or a file, or a link). A link inside, a junction on Windows
// too, is removed itself, never what it points at. Every entry is tried, so a held file leaves the
// rest deleted; held entries are waited for as remove_path waits, within one budget for the whole
// tree (a running game may hold hundreds of files). A path that is not there counts as deleted.
// Returns the first failure.
Result<> remove_tree(const std::string& path, const RetrySchedule& schedule = {});
// Copies the content of the file `from` over `to`, replacing a file there (CopyFileW on Windows); a
// held target is waited for as a rename is.
Result<> copy_file_replacing(const std::string& from, const std::string& to,
                             const RetrySchedule& schedule = {});
// remove_path for clean-up whose failure changes nothing (a leftover temporary file).
inline void remove_quietly(const std::string& path) {
    (void)remove_path(path);
}

// Whether the current user can really write in `folder`: a uniquely named file is created, written
// and deleted (an attribute says nothing: Windows ignores the read-only attribute of folders, and
// Program Files refuses an unelevated program whatever the attributes say).
Result<> probe_writable(const std::string& folder);

} // namespace velmora::platform

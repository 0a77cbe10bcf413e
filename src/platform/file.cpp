// The parts of File that standard C++ and C cover alike on every system.
#include "platform/file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#include "platform/platform.hpp"

namespace velmora::platform {

// Maps a C library error number onto the launcher's kinds; any number not listed, zero included,
// becomes Io.
ErrorKind kind_of_errno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorKind::ReadOnly;
    case EEXIST:
        return ErrorKind::Exists;
    case EINVAL:
        return ErrorKind::BadName;
    case EBUSY:
    // Only these two numbers give Locked, so on POSIX only they make retry_while_locked try again.
    case ETXTBSY:
        return ErrorKind::Locked;
    default:
        return ErrorKind::Io;
    }
}

// The moved-from File is left holding no stream, so its destructor closes nothing and each stream
// is closed exactly once.
File::File(File&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close the stream and then keep the closed pointer.
    if (this != &other) {
        if (stream_) std::fclose(stream_);
        stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
}

File::~File() {
    if (stream_) std::fclose(stream_);
}

Result<> File::write(std::string_view data) {
    while (!data.empty()) {
        // Cleared first so that a short write which sets no errno can be told apart from one
        // interrupted by a signal.
        errno = 0;
        const std::size_t n = std::fwrite(data.data(), 1, data.size(), stream_);
        // fwrite may write only part of the data, and only the rest is tried again: with 10 bytes
        // and 6 written, the next pass writes the last 4.
        data.remove_prefix(n);
        if (data.empty()) break;
        // A signal during the system call is not a failure of the disk: the rest is written again.
        if (errno == EINTR) {
            // The stream's error flag is cleared so that the next fwrite is not refused.
            std::clearerr(stream_);
            continue;
        }
        // A short but nonzero write loops on to the remainder; only a write of nothing fails,
        // reported as EIO when errno stayed 0.
        if (n == 0) {
            const int err = errno ? errno : EIO;
            return fail(kind_of_errno(err), std::strerror(err));
        }
    }
    return {};
}

Result<> File::close() {
    // stream_ is emptied before fclose, so the destructor never closes the stream a second time,
    // even when fclose fails.
    std::FILE* f = std::exchange(stream_, nullptr);
    if (f && std::fclose(f) != 0) return fail(kind_of_errno(errno), std::strerror(errno));
    return {};
}

// With the defaults (50, 1000, 5000) the pauses are 50, 100, 200, 400, 800, 1000, 1000, 1000 and
// then 450, because the last pause is cut to what is left of the budget; a zero budget gives no
// pauses.
std::vector<std::chrono::milliseconds> retry_pauses(const RetrySchedule& schedule) {
    std::vector<std::chrono::milliseconds> pauses;
    std::chrono::milliseconds spent{0};
    // At least 1 ms, so even a zero first pause lets `spent` grow and the loop end.
    auto next = std::max(schedule.first, std::chrono::milliseconds{1});
    while (spent < schedule.budget) {
        const auto pause = std::min(next, schedule.budget - spent);
        pauses.push_back(pause);
        spent += pause;
        // Doubling stops at `longest`, or at `first` when `longest` is the smaller.
        next = std::min(next * 2, std::max(schedule.longest, schedule.first));
    }
    return pauses;
}

Result<> retry_while_locked(const std::function<Result<>()>& attempt, const RetrySchedule& schedule,
                            const Pause& pause) {
    // One attempt comes before any pause, so a schedule with no budget tries exactly once.
    Result<> result = attempt();
    if (result || result.error().kind != ErrorKind::Locked) return result;
    for (const auto wait : retry_pauses(schedule)) {
        // Without a pause function the thread really sleeps.
        if (pause)
            pause(wait);
        else
            std::this_thread::sleep_for(wait);
        result = attempt();
        if (result || result.error().kind != ErrorKind::Locked) return result;
    }
    // When the pauses are spent, the last Locked failure is what the caller gets.
    return result;
}

namespace {
// One walk of remove_tree: the budget's end is shared by every entry.
class TreeRemoval {
public:
    // The deadline is fixed once for the whole tree, so the retries of every entry draw on one
    // shared budget.
    explicit TreeRemoval(const RetrySchedule& schedule)
        : schedule_(schedule), end_(std::chrono::steady_clock::now() + schedule.budget) {}

    void remove(const std::filesystem::path& p) {
        const std::string text = from_path(p);
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(p, ec);
        // symlink_status does not follow a link; only a folder that is_link also rejects is
        // walked, and anything else goes straight to remove_path.
        if (!ec && std::filesystem::is_directory(status) && !is_link(text)) {
            std::vector<std::filesystem::path> children;
            // Children are collected before any is deleted, so nothing is removed while the
            // directory iterator is still open over them.
            std::filesystem::directory_iterator it(p, ec), end;
            for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
            // A listing error is noted, but the entries already listed are still removed and the
            // folder itself is still tried.
            if (ec) note(fail(ErrorKind::Io, "cannot list " + text + ": " + error_message(ec)));
            for (const auto& child : children) remove(child);
        }
        // Each entry goes after its children, with only the time left until the deadline; a
        // failure is noted and the walk goes on.
        note(remove_path(text, left()));
    }
    Result<> result() const {
        if (first_failure_) return std::unexpected(*first_failure_);
        return {};
    }

private:
    // Once the deadline has passed the budget is zero, so each later entry gets a single attempt.
    RetrySchedule left() const {
        RetrySchedule s = schedule_;
        const auto now = std::chrono::steady_clock::now();
        s.budget = now < end_ ? std::chrono::duration_cast<std::chrono::milliseconds>(end_ - now)
                              : std::chrono::milliseconds{0};
        return s;
    }
    // Only the first failure is kept.
    void note(const Result<>& r) {
        if (!r && !first_failure_) first_failure_ = r.error();
    }

    RetrySchedule schedule_;
    std::chrono::steady_clock::time_point end_;
    std::optional<Error> first_failure_;
};
} // namespace

Result<> remove_tree(const std::string& path, const RetrySchedule& schedule) {
    TreeRemoval removal(schedule);
    removal.remove(to_path(path));
    return removal.result();
}

Result<> probe_writable(const std::string& folder) {
    // Seeded once per thread; the 64 random bits make a clash with a leftover probe unlikely, and
    // CreateNew fails rather than reuse a name that is taken.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char name[48];
    std::snprintf(name, sizeof name, ".velmora-write-probe-%016llx.tmp",
                  static_cast<unsigned long long>(rng()));
    std::string path = folder;
    // A separator is added unless the folder already ends in one; an empty folder leaves a bare
    // name.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    auto file = File::open(path, File::Mode::CreateNew);
    if (!file)
        return fail(file.error().kind, "cannot create a file in " + folder + ": " + file.error().detail);
    auto written = file->write("velmora");
    // A failed close counts only when the write itself succeeded, so the earlier failure is the
    // one reported.
    if (auto closed = file->close(); written && !closed) written = closed;
    // The probe is deleted whatever the write gave, before any failure is returned.
    auto removed = remove_path(path);
    if (!written)
        return fail(written.error().kind, "cannot write a file in " + folder + ": " + written.error().detail);
    // A scanner still holding the fresh file says nothing about the folder's rights.
    if (!removed && removed.error().kind != ErrorKind::Locked)
        return fail(removed.error().kind,
                    "cannot delete a file in " + folder + ": " + removed.error().detail);
    return {};
}

} // namespace velmora::platform

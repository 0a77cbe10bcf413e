// The parts of File that standard C++ and C cover alike on every system.
#include "platform/file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>
#include <utility>

namespace velmora::platform {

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
    case ETXTBSY:
        return ErrorKind::Locked;
    default:
        return ErrorKind::Io;
    }
}

File::File(File&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}

File& File::operator=(File&& other) noexcept {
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
        errno = 0;
        const std::size_t n = std::fwrite(data.data(), 1, data.size(), stream_);
        data.remove_prefix(n);
        if (data.empty()) break;
        // A signal during the system call is not a failure of the disk: the rest is written again.
        if (errno == EINTR) {
            std::clearerr(stream_);
            continue;
        }
        if (n == 0) {
            const int err = errno ? errno : EIO;
            return fail(kind_of_errno(err), std::strerror(err));
        }
    }
    return {};
}

Result<> File::close() {
    std::FILE* f = std::exchange(stream_, nullptr);
    if (f && std::fclose(f) != 0) return fail(kind_of_errno(errno), std::strerror(errno));
    return {};
}

std::vector<std::chrono::milliseconds> retry_pauses(const RetrySchedule& schedule) {
    std::vector<std::chrono::milliseconds> pauses;
    std::chrono::milliseconds spent{0};
    auto next = std::max(schedule.first, std::chrono::milliseconds{1});
    while (spent < schedule.budget) {
        const auto pause = std::min(next, schedule.budget - spent);
        pauses.push_back(pause);
        spent += pause;
        next = std::min(next * 2, std::max(schedule.longest, schedule.first));
    }
    return pauses;
}

Result<> retry_while_locked(const std::function<Result<>()>& attempt, const RetrySchedule& schedule,
                            const Pause& pause) {
    Result<> result = attempt();
    if (result || result.error().kind != ErrorKind::Locked) return result;
    for (const auto wait : retry_pauses(schedule)) {
        if (pause)
            pause(wait);
        else
            std::this_thread::sleep_for(wait);
        result = attempt();
        if (result || result.error().kind != ErrorKind::Locked) return result;
    }
    return result;
}

Result<> probe_writable(const std::string& folder) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char name[48];
    std::snprintf(name, sizeof name, ".velmora-write-probe-%016llx.tmp",
                  static_cast<unsigned long long>(rng()));
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    auto file = File::open(path, File::Mode::CreateNew);
    if (!file)
        return fail(file.error().kind, "cannot create a file in " + folder + ": " + file.error().detail);
    auto written = file->write("velmora");
    if (auto closed = file->close(); written && !closed) written = closed;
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

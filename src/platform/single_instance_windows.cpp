// One launcher per folder on Windows: LockFileEx on the folder's lock file. The lock belongs to the
// handle, which the system closes when the process ends, however it ends. The file system resolves
// every spelling of the folder (letter case, 8.3 names, links) to the one file. Front requests go
// through a named auto-reset event in the session's namespace, named after the lock file's volume
// and file number; a name another program took first only means no launcher comes forward through
// it.
#include "platform/single_instance.hpp"

// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format on

#include <optional>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {

std::string failure(const std::string& what, DWORD code = GetLastError()) {
    return what + " failed with error " + std::to_string(code);
}

void close_handle(HANDLE h) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// "Local\": the objects of the player's own session.
std::string channel_name(const BY_HANDLE_FILE_INFORMATION& info) {
    const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return "Local\\" +
           instance_name(std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index)) + "-front";
}

std::wstring wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Shared for reading and writing, so that a second start can open it to find the holder, but not
// for deletion: the file cannot go away under its holder. Not inheritable (no security
// attributes): the game the launcher starts must not hold the folder. A folder the player may not
// write (Program Files) still locks through an existing file opened for reading.
HANDLE open_lock_file(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) return h;
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

struct InstanceLock::State {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE front_event = nullptr;
    HANDLE stop_event = nullptr;
    std::optional<Error> channel_error; // why no front request can arrive
    std::thread listener;

    ~State() {
        if (listener.joinable()) {
            SetEvent(stop_event);
            listener.join();
        }
        close_handle(stop_event);
        close_handle(front_event);
        close_handle(file); // releases the lock
    }

    // A request set before on_front_request keeps the event signalled until the listener looks.
    void open_channel() {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file, &info)) {
            channel_error = Error{failure("GetFileInformationByHandle"), ErrorKind::Io};
            return;
        }
        const std::string name = channel_name(info);
        front_event = CreateEventW(nullptr, FALSE, FALSE, wide(name).c_str());
        if (!front_event) channel_error = Error{failure("CreateEventW " + name), ErrorKind::Io};
    }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept = default;
InstanceLock::~InstanceLock() = default;

Result<InstanceLock> InstanceLock::acquire(const std::string& folder) {
    auto state = std::make_unique<State>();
    const std::string path = lock_file_path(folder);
    state->file = open_lock_file(to_path(path).wstring());
    if (state->file == INVALID_HANDLE_VALUE) return fail(ErrorKind::Io, failure("opening " + path));
    OVERLAPPED at{}; // the first byte; a lock may lie past the end of the file
    if (!LockFileEx(state->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD err = GetLastError();
        if (err == ERROR_LOCK_VIOLATION) return fail(ErrorKind::Exists, "another launcher runs in " + folder);
        return fail(ErrorKind::Io, failure("locking " + path, err));
    }
    state->open_channel();
    return InstanceLock(std::move(state));
}

Result<> InstanceLock::on_front_request(std::function<void()> callback) {
    if (!state_) return fail("the lock was moved away");
    if (state_->channel_error) return std::unexpected(*state_->channel_error);
    if (state_->listener.joinable()) return {};
    if (!state_->stop_event) state_->stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!state_->stop_event) return fail(ErrorKind::Io, failure("CreateEventW"));
    try {
        state_->listener = std::thread(
            [stop = state_->stop_event, front = state_->front_event, callback = std::move(callback)] {
                // The stop event comes first: when both are set, the lower index is reported.
                const HANDLE events[2] = {stop, front};
                while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) callback();
            });
    } catch (const std::system_error& e) {
        return fail(std::string("listener thread: ") + e.what());
    }
    return {};
}

Result<std::string> front_request_name(const std::string& folder) {
    const std::string path = lock_file_path(folder);
    // Only its identity is read: no access right, so no share mode of the holder stands in the way.
    HANDLE h = CreateFileW(to_path(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        return fail(err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? ErrorKind::NotFound
                                                                               : ErrorKind::Io,
                    failure("opening " + path, err));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL read = GetFileInformationByHandle(h, &info);
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (!read) return fail(ErrorKind::Io, failure("GetFileInformationByHandle", err));
    return channel_name(info);
}

Result<> request_front(const std::string& folder) {
    auto name = front_request_name(folder);
    if (!name) return std::unexpected(name.error());
    // Windows lets a program take the foreground only when the foreground program allows it: this
    // start, which the player just made, passes its right on.
    AllowSetForegroundWindow(ASFW_ANY);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, wide(*name).c_str());
    if (!event) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND)
            return fail(ErrorKind::NotFound, "no launcher listens for " + folder);
        return fail(ErrorKind::Io, failure("OpenEventW", err));
    }
    const BOOL set = SetEvent(event);
    const DWORD err = GetLastError();
    CloseHandle(event);
    if (!set) return fail(ErrorKind::Io, failure("SetEvent", err));
    return {};
}

} // namespace velmora::platform

// One launcher per folder on Windows: a named mutex in the session's namespace. Creating it first
// is the hold; the system closes the handle when the process ends, however it ends, and the name
// goes with the last handle. A named auto-reset event carries the front request.
#include "platform/single_instance.hpp"

// clang-format off
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format on

#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/platform.hpp"

namespace velmora::platform {

namespace {

// The folder as one text for all its spellings. Windows file names compare without regard to case,
// so the text is lower-cased (by the invariant locale: the same on every PC).
std::string folder_key(const std::string& folder) {
    std::wstring text = canonical_folder(folder).wstring();
    if (text.empty()) return {};
    const int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                               nullptr, 0);
    if (n > 0) {
        std::wstring lower(static_cast<std::size_t>(n), L'\0');
        if (LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                         lower.data(), n) == n)
            text = std::move(lower);
    }
    return from_path(std::filesystem::path(text));
}

// "Local\": the objects of the player's own session.
std::wstring mutex_name(const std::string& folder) {
    const std::string name = instance_name(folder_key(folder));
    return L"Local\\" + std::wstring(name.begin(), name.end());
}
std::wstring event_name(const std::string& folder) {
    return mutex_name(folder) + L"-front";
}

std::string failure(const char* call, DWORD code = GetLastError()) {
    return std::string(call) + " failed with error " + std::to_string(code);
}

void close_handle(HANDLE h) {
    if (h) CloseHandle(h);
}

} // namespace

struct InstanceLock::State {
    HANDLE mutex = nullptr;
    HANDLE front_event = nullptr;
    HANDLE stop_event = nullptr;
    std::thread listener;

    ~State() {
        if (listener.joinable()) {
            SetEvent(stop_event);
            listener.join();
        }
        close_handle(stop_event);
        close_handle(front_event);
        close_handle(mutex);
    }
};

InstanceLock::InstanceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept = default;
InstanceLock::~InstanceLock() = default;

Result<InstanceLock> InstanceLock::acquire(const std::string& folder) {
    auto state = std::make_unique<State>();
    // Not inheritable (no security attributes): the game the launcher starts must not hold it.
    state->mutex = CreateMutexW(nullptr, FALSE, mutex_name(folder).c_str());
    const DWORD err = GetLastError();
    // A mutex of that name that this process may not open (made by an elevated launcher) holds
    // the folder all the same.
    if ((state->mutex && err == ERROR_ALREADY_EXISTS) || (!state->mutex && err == ERROR_ACCESS_DENIED))
        return fail(ErrorKind::Exists, "another launcher runs in " + folder);
    if (!state->mutex) return fail(ErrorKind::Io, failure("CreateMutexW", err));
    state->front_event = CreateEventW(nullptr, FALSE, FALSE, event_name(folder).c_str());
    if (!state->front_event) return fail(ErrorKind::Io, failure("CreateEventW"));
    return InstanceLock(std::move(state));
}

Result<> InstanceLock::on_front_request(std::function<void()> callback) {
    if (!state_) return fail("the lock was moved away");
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

Result<> request_front(const std::string& folder) {
    // Windows lets a program take the foreground only when the foreground program allows it: this
    // start, which the player just made, passes its right on.
    AllowSetForegroundWindow(ASFW_ANY);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name(folder).c_str());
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

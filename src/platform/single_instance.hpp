#pragma once
// One launcher per folder. Two launchers in one folder would download into the same files and
// record a patch twice, so the first start holds the folder and a second start only asks it to
// come to the front.
// The hold is a lock on the file LOCK_FILE_NAME in the folder (flock on POSIX, LockFileEx on
// Windows). It is one file whatever spelling led to it (letter case, 8.3 names, links): the file
// system resolves the spelling, not us. The system drops the lock with the process however it ends.
// The file is made by the first start and then stays; it is not a game file.
// A front request travels through a channel the holder opens, named after the lock file's identity
// (device and file number): an abstract Unix socket on Linux, a named event on Windows. Any program
// may take that name first; that only keeps the holder from coming forward, never from running.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::platform {

inline constexpr std::string_view LOCK_FILE_NAME = "launcher.lock";

// LOCK_FILE_NAME in `folder` (the working folder when empty).
std::string lock_file_path(const std::string& folder);

class InstanceLock {
public:
    // Holds `folder`. Fails with ErrorKind::Exists when another launcher holds it, with another
    // kind when the lock file cannot be opened or locked (a launcher then runs without it).
    static Result<InstanceLock> acquire(const std::string& folder);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock(); // stops the listener and releases the folder

    // Starts a listener thread that runs `callback` on it for every front request, including
    // those that arrived since `acquire`. Call it once; later calls keep the first callback. Fails
    // when the front request channel could not be opened (its name was taken): the folder stays
    // held all the same.
    Result<> on_front_request(std::function<void()> callback);

    struct State;

private:
    explicit InstanceLock(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Asks the launcher that holds `folder` to come to the front, and lets it take the foreground
// (Windows gives the foreground only to a program the player just started). Fails with
// ErrorKind::NotFound when no launcher listens for the folder. Writes nothing.
Result<> request_front(const std::string& folder);

// The name of the front request channel of the lock file in `folder` as it is now: the abstract
// socket name (without its leading zero byte) on POSIX, the event name on Windows.
Result<std::string> front_request_name(const std::string& folder);

// "velmora-launcher-" and 16 hex digits of the 64-bit FNV-1a hash of `key`.
inline std::string instance_name(std::string_view key) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : key) h = (h ^ c) * 1099511628211ULL;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string name = "velmora-launcher-";
    for (int shift = 60; shift >= 0; shift -= 4) name += HEX[(h >> shift) & 0xf];
    return name;
}

} // namespace velmora::platform

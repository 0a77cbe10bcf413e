#pragma once
// One launcher per folder. Two launchers in one folder would download into the same files and
// record a patch twice, so the first start holds the folder and a second start only asks it to
// come to the front. The hold is an object of the system that dies with the process, also when it
// crashes or is killed: an abstract Unix socket on Linux (no file is created), a named mutex on
// Windows. A front request is a connection to that socket, or a named event on Windows.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::platform {

class InstanceLock {
public:
    // Holds `folder` (any spelling of it: relative, with "." or "..", and on Windows in any case).
    // Fails with ErrorKind::Exists when another launcher holds it, with another kind when the
    // system offers no lock.
    static Result<InstanceLock> acquire(const std::string& folder);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock(); // stops the listener and releases the folder

    // Starts a listener thread that runs `callback` on it for every front request, including
    // those that arrived since `acquire`. Call it once; later calls keep the first callback.
    Result<> on_front_request(std::function<void()> callback);

    struct State;

private:
    explicit InstanceLock(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Asks the launcher that holds `folder` to come to the front, and lets it take the foreground
// (Windows gives the foreground only to a program the player just started). Fails when no
// launcher listens for the folder.
Result<> request_front(const std::string& folder);

// The folder as one path for all its spellings: absolute, dot segments and links resolved where they
// exist, no trailing separator, the system's separators.
std::filesystem::path canonical_folder(const std::string& folder);

// The name both sides derive from a folder's canonical path text: "velmora-launcher-" and 16 hex
// digits of its 64-bit FNV-1a hash.
inline std::string instance_name(std::string_view folder_key) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : folder_key) h = (h ^ c) * 1099511628211ULL;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string name = "velmora-launcher-";
    for (int shift = 60; shift >= 0; shift -= 4) name += HEX[(h >> shift) & 0xf];
    return name;
}

} // namespace velmora::platform

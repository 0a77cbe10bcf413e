#pragma once
// Failures are values: every fallible operation returns Result<T>. The kind lets a caller branch
// (a read-only file is told apart from a broken one); the detail is English text for the log. What
// the player sees is chosen by the caller from the launcher's fixed Russian texts.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace velmora {

enum class ErrorKind : std::uint8_t {
    Other,
    NotFound,  // a file or folder that has to be there is not
    ReadOnly,  // the target may not be written
    Exists,    // something already stands where a new file was to be created
    BadName,   // the system refuses the path itself as a name
    Invalid,   // content that breaks its format's rules
    Io,        // reading, writing, renaming or listing failed
    Network,   // a transfer failed
    Cancelled, // the player or the shutdown stopped the work
    Locked,    // another program (the game, an antivirus, a sync client) kept holding the file
    NoSpace,   // the volume cannot hold the data: `needed` and `available` say how far off it is
};

struct Error {
    std::string detail;
    ErrorKind kind = ErrorKind::Other;
    std::string path; // the file a Locked failure is about, as the caller named it, for the player's text
    std::uint64_t needed = 0;    // NoSpace: the data plus the margin, in bytes
    std::uint64_t available = 0; // NoSpace: what the volume has free
};

template <class T = void> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string detail) {
    return std::unexpected<Error>(Error{std::move(detail)});
}
inline std::unexpected<Error> fail(ErrorKind kind, std::string detail) {
    return std::unexpected<Error>(Error{std::move(detail), kind});
}

} // namespace velmora

#pragma once
// Failures are values: every fallible operation returns Result<T>. The detail is English text for
// the log; what the player sees is chosen by the caller from the launcher's fixed Russian texts.
#include <expected>
#include <string>
#include <utility>

namespace velmora {

struct Error {
    std::string detail;
};

template <class T = void> using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string detail) {
    return std::unexpected<Error>(Error{std::move(detail)});
}

} // namespace velmora

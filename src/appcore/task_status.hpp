#pragma once
// Progress and result of every long task. A plain value that is copied, never shared. Titles and
// messages are always string constants of the program, so the record stays fixed-size.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct TaskStatus {
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0; // 0 while unknown
    std::optional<std::string_view> error_title;
    std::optional<std::string_view> error_message; // present = the task failed
    float percent = 0.0f;
    bool done = false;
    bool success = false; // set only by the launcher self-update; triggers the restart

    bool failed() const { return error_message.has_value(); }
    bool operator==(const TaskStatus&) const = default;
};

// TaskStatus carries texts as views of strings that live for the whole run. A message built at run
// time (one naming a refused name, a disk-space message) is kept here; the set is bounded, and once
// full `fallback` is returned instead.
std::string_view lasting_text(std::string text, std::string_view fallback);

} // namespace velmora

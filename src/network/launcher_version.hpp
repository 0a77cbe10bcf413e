#pragma once
// Launcher versions as the update decision reads them: the digits with every "." removed, as one
// number (1.1.6 is 116, 1.10.0 is 1100, 1.2 is 12). Every comparison of versions (the decision, the
// failed-version record, a signature's version) goes through here, so "09.9.9" and "9.9.9" are one
// version everywhere.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::network {

// The number of a version text; nothing when it holds anything but digits and dots, or does not fit
// in 0..65535.
std::optional<std::uint16_t> launcher_version_number(std::string_view version);

// Both readable and the same number.
bool same_launcher_version(std::string_view a, std::string_view b);

// Both readable and `candidate` greater than `current`.
bool newer_launcher_version(std::string_view candidate, std::string_view current);

} // namespace velmora::network

#pragma once
// Launcher versions as launchers in the field compare them (network/launcher_version: the dots
// removed, one number), and the versions an operator could announce instead of one they would skip.
#include <optional>
#include <string>
#include <vector>

namespace velmora::release {

// Nothing when `proposed` is seen as newer than every one of `field`; else why not, with the
// smallest versions in the dotted forms of the newest field version and of `proposed` that would be.
std::optional<std::string> version_refusal(const std::string& proposed,
                                           const std::vector<std::string>& field);

// The smallest versions whose number exceeds `current`'s: `current` with its last part counted on,
// and `proposed` with digits added to its last part. Each only when it fits the launcher's range.
std::vector<std::string> versions_after(const std::string& current, const std::string& proposed);

} // namespace velmora::release

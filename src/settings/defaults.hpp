#pragma once
// The engine's default settings, shipped Base64-encoded as tes3mp/defaults.bin. A setting is looked up
// in the user's settings.cfg, then here, then in the setting's built-in default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/config.hpp"

namespace velmora::settings {

// Builds the defaults document from the file. Unreadable, non-Base64 or non-UTF-8 content gives
// an empty document and an error record.
ConfigFile load_defaults(const std::string& path);

} // namespace velmora::settings

#pragma once
// The engine's default settings, shipped Base64-encoded as tes3mp/defaults.bin, and the layered
// lookup: user's settings.cfg, then the engine default, then the setting's built-in default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/config.hpp"

namespace velmora::settings {

// Builds the defaults document from the file. Unreadable, non-Base64 or non-UTF-8 content gives
// an empty document and an error record.
ConfigFile load_defaults(const std::string& path);

bool layered_bool(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                  std::string_view key, bool builtin);
std::int64_t layered_int(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                         std::string_view key, std::int64_t builtin);
std::uint64_t layered_uint(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                           std::string_view key, std::uint64_t builtin);
double layered_float(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                     std::string_view key, double builtin);
std::string layered_text(const ConfigFile& user, const ConfigFile& defaults, std::string_view section,
                         std::string_view key, std::string_view builtin);

} // namespace velmora::settings

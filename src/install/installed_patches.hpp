#pragma once
// The installed patches file tes3mp/resources/updateId: one patch id per line. Older launchers
// wrote whole URLs; those lines are converted to ids on reading and the file is rewritten.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace velmora::install {

inline constexpr std::string_view UPDATE_ID_PATH = "tes3mp/resources/updateId";
// The signature time of the newest installed patch (decimal seconds), kept beside the ids so that an
// older signed patch is never installed over newer files. The ids file keeps its own format.
inline constexpr std::string_view UPDATE_TIME_PATH = "tes3mp/resources/updateTime";
// The signature time of the newest client manifest accepted, kept the same way: an older signed
// manifest is never taken again.
inline constexpr std::string_view MANIFEST_TIME_PATH = "tes3mp/resources/manifestTime";

// Everything after the third "/" of a URL, trimmed; with fewer than three "/" the last piece. In
// the server's spelling (percent-escapes decoded, dot segments resolved, repeated "/" merged), so one
// file has one id however the address writes it.
std::string patch_id(std::string_view url);

// The installed ids in file order. Failures are logged here; their kind picks the message the
// update flow shows.
Result<std::vector<std::string>>
read_installed_patches(const std::string& path = std::string(UPDATE_ID_PATH));

// Appends "\n" + id + "\n", creating the file when needed. Failures are logged here.
Result<> append_installed_patch(const std::string& path, std::string_view id);

// The recorded signature time; 0 when none is recorded (no signed patch installed yet). An unreadable
// record is logged and counts as 0.
std::uint64_t newest_patch_time(const std::string& path = std::string(UPDATE_TIME_PATH));

// Records `seconds` as the newest signature time. Failures are logged here.
Result<> record_newest_patch_time(const std::string& path, std::uint64_t seconds);

// The same two for the newest accepted client manifest.
std::uint64_t newest_manifest_time(const std::string& path = std::string(MANIFEST_TIME_PATH));
Result<> record_newest_manifest_time(const std::string& path, std::uint64_t seconds);

// Whether the ids file lists any patch (a missing or unreadable file lists none). Read only: the
// file is neither converted nor rewritten.
bool any_patch_listed(const std::string& path = std::string(UPDATE_ID_PATH));

} // namespace velmora::install

#pragma once
// The presence check of the client installation that runs before any game patch is installed.
#include <string>
#include <vector>

namespace velmora::install {

// The checked entries in order: the client folder and its files and folders relative to the
// working folder, then the launcher's own executable (absolute; left out when it cannot be
// determined, which counts as present).
std::vector<std::string> game_file_entries();

// Checks every entry without stopping at the first missing one and writes one error record per
// missing entry. Returns the missing entries in order, as the player reads them.
std::vector<std::string> missing_game_files();
// True when at least one entry is missing (missing_game_files() is not empty).
bool game_files_missing();

} // namespace velmora::install

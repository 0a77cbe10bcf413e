#pragma once
// The installed patches file tes3mp/resources/updateId: one patch id per line. Older launchers
// wrote whole URLs; those lines are converted to ids on reading and the file is rewritten.
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace velmora::install {

inline constexpr std::string_view UPDATE_ID_PATH = "tes3mp/resources/updateId";

// Everything after the third "/" of a URL, trimmed; with fewer than three "/" the last piece.
std::string patch_id(std::string_view url);

// The installed ids in file order. Failures are logged here; their kind picks the message the
// update flow shows (installed_patches_message).
Result<std::vector<std::string>>
read_installed_patches(const std::string& path = std::string(UPDATE_ID_PATH));

// The Russian message shown under "Ошибка обновления" for a failure of read_installed_patches.
std::string_view installed_patches_message(const Error& error);

// Appends "\n" + id + "\n", creating the file when needed. Failures are logged here.
Result<> append_installed_patch(const std::string& path, std::string_view id);

} // namespace velmora::install

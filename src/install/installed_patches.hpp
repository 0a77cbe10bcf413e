#pragma once
// The installed patches file tes3mp/resources/updateId: one patch id per line. Older launchers
// wrote whole URLs; those lines are converted to ids on reading and the file is rewritten.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::appcore {

inline constexpr std::string_view UPDATE_ID_PATH = "tes3mp/resources/updateId";

// Everything after the third "/" of a URL, trimmed; with fewer than three "/" the last piece.
std::string patch_id(std::string_view url);

// The installed ids in file order, or the Russian message the update flow shows under
// "Ошибка обновления". Failures are logged here.
std::expected<std::vector<std::string>, std::string_view>
read_installed_patches(const std::string& path = std::string(UPDATE_ID_PATH));

struct AppendFailure {
    bool while_opening = false;
    std::string detail; // for the log
};

// Appends "\n" + id + "\n", creating the file when needed.
std::expected<void, AppendFailure> append_installed_patch(const std::string& path, std::string_view id);

} // namespace velmora::appcore

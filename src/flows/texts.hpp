#pragma once
// The player's texts more than one flow shows: the two error titles, and the messages for a full
// disk and a file another program holds. Everything below the flows reports kinds and numbers;
// the words are chosen here.
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::flows {

inline constexpr std::string_view NETWORK_ERROR_TITLE = "Сетевая ошибка";
inline constexpr std::string_view FS_ERROR_TITLE = "Ошибка файловой системы";

// A title and a message as the player reads them.
struct ErrorText {
    std::string title;
    std::string message;
    bool operator==(const ErrorText&) const = default;
};

// "1,5 ГБ", "300 МБ", "12 КБ", "900 Б".
std::string size_text(std::uint64_t bytes);

// A NoSpace error: how much is needed and how much is free.
std::string space_message(const Error& error);

// What to do about a NoSpace error: how much to free ("Освободите 1,2 ГБ …").
std::string free_space_advice(const Error& error);

// A path as the player's file manager shows it.
std::string shown_path(const std::string& path);

// What the player reads when `file` stays held by another program (ErrorKind::Locked): what it is
// and what to do about it. Paths are written the way the player's file manager shows them.
std::string locked_file_message(const std::string& file);

} // namespace velmora::flows

#pragma once
// Installing an online mod or a graphical pack from the web catalogue: the archives are downloaded
// into MODS, unpacked and deleted, in a background task that reports through TaskStatus records.
// The mods pages follow one install per page (gui/mods/install_state.hpp).
#include <string>
#include <string_view>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/task_runtime.hpp"
#include "appcore/task_status.hpp"
#include "network/generic_api.hpp"
#include "utils/result.hpp"

namespace velmora::install {

inline constexpr std::string_view DOWNLOAD_FAILED_TITLE = "Ошибка загрузки!";
inline constexpr std::string_view DOWNLOAD_FAILED_MESSAGE =
    "При загрузке произошла ошибка, убедитесь, что у вас есть доступ к сайту Velmora.";
inline constexpr std::string_view UNPACK_FAILED_TITLE = "Ошибка распаковки!";
inline constexpr std::string_view UNPACK_FAILED_MESSAGE =
    "При установке мода произошла ошибка. Более подробно смотрите в логе.";

// Whether a name taken from the catalogue can be one file or folder directly inside MODS on every
// system: not empty, at most 255 bytes of UTF-8, no separator, drive colon, wildcard or control
// character, no trailing dot or space, and no name Windows reserves for a device (CON, NUL, COM1,
// LPT1, ... with or without an extension). The error says what is wrong.
Result<> check_plain_name(std::string_view name);

// The part of an address after its last "/": the archive's file name in MODS.
std::string archive_file_name(std::string_view url);
// The folder an online mod unpacks to: the file name with "_" and "%20" read as spaces and every
// ".zip" removed ("Big_Rain%20Pack.zip" -> "Big Rain Pack").
std::string online_mod_folder_name(std::string_view url);
// The mod counts as installed when MODS/<folder name> exists (never for a name that is not plain).
bool online_mod_installed(std::string_view url);
// A pack unpacks into MODS/<title>_pack.
std::string pack_folder_name(std::string_view title);
// The pack's archive addresses: "urls" split at every "\r\n"; blank pieces (a trailing line end)
// are dropped.
std::vector<std::string> pack_archive_urls(std::string_view urls);

// Background tasks. Progress records come from the downloader and the extraction; the last record
// is either an error (title and message, done false) or done true. Every name is checked before
// anything is written: a bad one ends the task with DOWNLOAD_FAILED_TITLE and a message naming it.
void install_mod(const std::string& url, Sender<TaskStatus> sender, const CancelToken& cancel);
// Archives are unpacked in order into MODS/<title>_pack with their top folder dropped. The first
// failure ends the task; what the earlier archives unpacked stays.
void install_pack(const network::GpApiStruct& pack, Sender<TaskStatus> sender, const CancelToken& cancel);

} // namespace velmora::install

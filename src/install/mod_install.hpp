#pragma once
// The steps of installing an online mod or a graphical pack from the web catalogue: names checked,
// archives downloaded into MODS, unpacked and deleted. The mods install flow runs them in a
// background task and words their failures for the player.
#include <string>
#include <string_view>
#include <vector>

#include "appcore/channel.hpp"
#include "appcore/progress.hpp"
#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::install {

// Which catalogue an install comes from: it names the log target.
enum class ModKind { Online, Pack };

// Whether a name taken from the catalogue can be one file or folder directly inside MODS on every
// system: not empty, at most 255 bytes of UTF-8, no separator, drive colon, wildcard or control
// character, no trailing dot or space, and no name Windows reserves for a device (CON, NUL, COM1,
// LPT1, ... with or without an extension). The error says what is wrong.
Result<> check_plain_name(std::string_view name);
// A catalogue name as a message or the log may show it: valid UTF-8, no control characters, at
// most 80 bytes (then "…").
std::string shown_name(std::string_view name);
void log_refused_name(ModKind kind, std::string_view name, const Error& error);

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

// MODS is made at start-up; one deleted since then is made again rather than failing the install.
void ensure_mods_dir(ModKind kind);
// Where the archive of `url` is downloaded to: MODS/<its file name without ".zip", at most 40
// bytes>-<key of the whole address>.zip. Two addresses that end alike never share an archive (nor a
// partial one), and the name can never be a folder a mod or a pack unpacks to.
std::string mod_archive_path(std::string_view url);
// The hidden folder an install into MODS/<folder> unpacks into before anything is moved into place:
// MODS/.<folder, at most 40 bytes>-<key of the folder>.partial.
std::string staging_path(std::string_view folder);

// Fetches `url` into `archive` (the downloader's kinds; NoSpace carries the shortage). The archive is
// tagged with the whole address: a partial file of another address is fetched afresh, never
// continued, and a complete one is taken as it is until delete_archive.
Result<> download_archive(const std::string& url, const std::string& archive,
                          const Sender<appcore::Progress>& sender, const CancelToken& cancel);
// Unpacks `archives` in order into the staging folder of `folder` (a stale one from a killed run is
// removed first) once the disk is known to hold them (NoSpace otherwise), then moves what they hold
// into place: with `strip_top_folder` (a pack, the first component of every name dropped) into
// MODS/<folder>, otherwise (an online mod with its own top folder) into MODS. Nothing reaches MODS
// before every archive unpacked; a failure or a cancel removes the staging folder. An archive that
// failed to unpack for another reason than a held file, a full disk or a cancel stays, but the next
// try downloads it afresh.
Result<> unpack_staged(ModKind kind, const std::vector<std::string>& archives, std::string_view folder,
                       bool strip_top_folder, const Sender<appcore::Progress>& sender,
                       const CancelToken& cancel);
// Deletes an unpacked archive and its record; a failure is logged.
void delete_archive(ModKind kind, const std::string& path);
// Logs when an online mod's archive did not unpack to the folder its name promised.
void check_mod_folder(std::string_view url, const std::string& folder);

} // namespace velmora::install

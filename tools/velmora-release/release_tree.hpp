#pragma once
// The published tree of a deployment, laid out as the devserver serves a scenario, so that the very
// folder an operator publishes can be served to a launcher in a test:
//
//   meta.json                 the status record the master server answers at /meta
//   files/                    the update host's web root: patches/, client/manifest.json(.minisig),
//                             client/tes3mp-client.zip, the launcher files, each with its .minisig
//   client/tes3mp/            the reference client: the full client as the newest patch leaves it
//   launcher-versions         every launcher version announced, one a line, oldest first
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::release {

inline constexpr std::string_view STATUS_FILE = "meta.json";
inline constexpr std::string_view FILES_DIR = "files";
inline constexpr std::string_view REFERENCE_CLIENT = "client/tes3mp";
inline constexpr std::string_view VERSION_HISTORY = "launcher-versions";
inline constexpr std::string_view CLIENT_ARCHIVE = "client/tes3mp-client.zip";
inline constexpr std::string_view PATCH_FOLDER = "patches";

// The launcher files the update host serves, as paths under files/ ("Velmora Launcher x32.exe", …).
std::vector<std::string> launcher_file_names();

// The file under files/ that an address on the update host serves: its path as the server reads it.
// Nothing for an address with a query, or no path.
std::optional<std::filesystem::path> served_file(const std::filesystem::path& tree, std::string_view url);

std::optional<std::string> read_file(const std::filesystem::path& file);

// The announced versions of launcher-versions, oldest first.
std::vector<std::string> version_history(const std::filesystem::path& tree);

} // namespace velmora::release

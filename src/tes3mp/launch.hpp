#pragma once
// Starting the game client: the argument list, the three-line patch.cmd and the command
// interpreter that runs it without a console window (through Wine on Linux: the client is a
// Windows program).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace velmora::tes3mp {

inline constexpr std::string_view CLIENT_EXE = "tes3mp/tes3mp.exe";
inline constexpr std::string_view PATCH_CMD = "patch.cmd";

// What one launch is built from: the server's lists, the launcher's switches and which optional
// files and folders exist.
struct LaunchArguments {
    std::vector<std::string> plugins;
    std::vector<std::string> bsas;
    std::string connect_address; // host ":" port
    bool caust_enabled = false;
    bool disable_new_music = false;
    bool caust_disabled_dir_exists = false;
    bool new_music_dir_exists = false;
    bool mr_bsa_exists = false;
    bool resource_copy_exists = false;
};

std::vector<std::string> build_launch_arguments(const LaunchArguments& in);

// patch.cmd content as UTF-8 text, "\n" line ends; start_game writes it in the code page cmd.exe
// reads it in (platform::to_batch_file_text).
std::string patch_cmd_text(const std::vector<std::string>& arguments);

// The checks below fail with ErrorKind::Invalid; the error's path holds what was refused (the name,
// or the port as announced), for the launch flow to name it to the player.

// A server-given name goes into a batch file: refuse anything cmd.exe would interpret, and any
// character the code page it reads the file in lacks (the client would look for another name).
Result<> check_batch_safe_name(std::string_view name);
// A name from the status record that reaches the client's command line must be one plain file name,
// so it stays one argument naming one file: besides the batch checks, no path separator or ":", no
// leading "-" (an option), no trailing backslash (it would escape the closing quote), and no white
// space unless the name is written in quotes.
Result<> check_client_file_name(std::string_view name, bool quoted);
// The port must be a decimal number 1..65535 (it is written into the batch file too).
Result<> check_port(const std::optional<std::string>& port);

struct LaunchInput {
    std::optional<std::vector<std::string>> plugins;
    std::optional<std::vector<std::string>> bsas;
    std::optional<std::string> port;
    std::string master_host;
    bool caust_enabled = false;
    bool disable_new_music = false;
};

// Steps after the launcher settings are read: checks, argument list from the file system state,
// patch.cmd in the working folder, and the interpreter started detached. On success the caller
// closes the window. A failure is logged here: a refused name or port (Invalid, as the checks
// above), no client (NotFound, path CLIENT_EXE), a patch.cmd that cannot be replaced (its kind,
// path PATCH_CMD; Invalid when the names do not fit its code page), or the interpreter that did not
// start (the system's text as detail).
Result<> start_game(const LaunchInput& input);

} // namespace velmora::tes3mp

/*
 * Turns the server's announced lists and port, plus the launcher's switches, into a tes3mp command
 * line, writes it into patch.cmd and starts that batch file. start_game is the single entry point:
 * it runs every name and port check before touching the disk, fills LaunchArguments from the input
 * and from which optional folders and files exist under tes3mp, builds the argument list, then
 * replaces patch.cmd and starts it. Every failure on that path passes through launch_failure, so
 * it is logged once under the main page's target and returned to the caller.
 */
#include "tes3mp/launch.hpp"

#include <charconv>
#include <filesystem>

#include "appcore/fs.hpp"
#include "appcore/log.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "platform/text_encoding.hpp"

namespace velmora::tes3mp {

namespace {
constexpr std::string_view LOG_TARGET = "launcher::gui::main_page";

// Logs the detail and returns the error unchanged, kind and path included.
std::unexpected<Error> launch_failure(Error error) {
    appcore::log::error(LOG_TARGET, "Error launching game: {}", error.detail);
    return std::unexpected(std::move(error));
}

// A patch.cmd that cannot be replaced (held by the command interpreter of a game still starting, or
// a scanner) keeps its kind and names the file.
std::unexpected<Error> patch_cmd_failure(const Error& e) {
    return launch_failure(Error{"cannot replace patch.cmd: " + e.detail, e.kind, std::string(PATCH_CMD)});
}

// Not logged here: start_game passes the result on through launch_failure.
std::unexpected<Error> refused_name(std::string_view name) {
    return std::unexpected(Error{"refused file name from the server: \"" + std::string(name) + "\"",
                                 ErrorKind::Invalid, std::string(name)});
}
} // namespace

// The order is fixed: data folders, content files, archives, encoding, resources, connection. The
// three base data folders and five base archives are always present; each optional one is added
// only when its switch and the file system state allow it.
std::vector<std::string> build_launch_arguments(const LaunchArguments& in) {
    std::vector<std::string> args = {"--data=DataFiles", "--data=Velmora", "--data=TamrielRebuilt"};
    if (!in.caust_enabled && in.caust_disabled_dir_exists) args.emplace_back("--data=CaustDisabled");
    if (!in.disable_new_music && in.new_music_dir_exists) args.emplace_back("--data=NewMusic");
    // Plugin names are written in quotes and archive names bare, which is why their name checks
    // differ in the `quoted` flag.
    for (const auto& p : in.plugins) args.push_back("--content=\"" + p + "\"");
    for (const char* a : {"Morrowind.bsa", "Tribunal.bsa", "Bloodmoon.bsa", "PT_Data.bsa", "TR_Data.bsa"})
        args.push_back(std::string("--fallback-archive=") + a);
    if (in.mr_bsa_exists) args.emplace_back("--fallback-archive=MR.bsa");
    for (const auto& b : in.bsas) args.push_back("--fallback-archive=" + b);
    args.emplace_back("--encoding=win1251");
    if (in.resource_copy_exists) args.emplace_back("--resources=vmresources");
    args.push_back("--connect=" + in.connect_address);
    return args;
}

std::string patch_cmd_text(const std::vector<std::string>& arguments) {
    // For example, {"--encoding=win1251"} gives "@echo off\ncd tes3mp\ntes3mp.exe
    // --encoding=win1251\n".
    std::string line = "tes3mp.exe";
    for (const auto& a : arguments) line += " " + a;
    return "@echo off\ncd tes3mp\n" + line + "\n";
}

Result<> check_batch_safe_name(std::string_view name) {
    auto unsafe = [](unsigned char c) {
        // Control characters, plus the characters cmd.exe treats specially in a batch line: quote,
        // %, ! (delayed expansion), &, |, <, > and ^.
        return c < 0x20 || c == 0x7F || c == '"' || c == '%' || c == '!' || c == '&' || c == '|' ||
               c == '<' || c == '>' || c == '^';
    };
    if (name.empty()) return refused_name(name);
    for (unsigned char c : name)
        if (unsafe(c)) return refused_name(name);
    // The name must also have a form in the code page patch.cmd is written in.
    if (!platform::to_batch_file_text(name)) return refused_name(name);
    return {};
}

Result<> check_client_file_name(std::string_view name, bool quoted) {
    if (auto safe = check_batch_safe_name(name); !safe) return safe;
    // Exactly one file name: not a dot entry, not option-like, and with no folder or drive
    // separator, so "a/b.esp" and "-x" are refused.
    bool plain = name != "." && name != ".." && !name.starts_with('-') &&
                 name.find_first_of("/\\:") == std::string_view::npos;
    // Control characters (tabs too) are refused by the batch checks; a no-break space (U+00A0)
    // splits arguments for some parsers as well.
    if (!quoted &&
        (name.find(' ') != std::string_view::npos || name.find("\xC2\xA0") != std::string_view::npos))
        plain = false;
    if (!plain) return refused_name(name);
    return {};
}

Result<> check_port(const std::optional<std::string>& port) {
    if (!port) return fail(ErrorKind::Invalid, "the server announced no game server port");
    unsigned value = 0;
    const char* first = port->data();
    const char* last = first + port->size();
    auto [ptr, ec] = std::from_chars(first, last, value);
    // port->empty() is tested first, so *first is read only when there is a character. The
    // leading-digit test turns away any sign; "0", "65536" and overflowing text fail, while "080"
    // passes as 80.
    if (port->empty() || ec != std::errc() || ptr != last || value < 1 || value > 65535 ||
        (*first < '0' || *first > '9'))
        return std::unexpected(Error{"bad game server port \"" + *port + "\"", ErrorKind::Invalid, *port});
    return {};
}

Result<> start_game(const LaunchInput& input) {
    // Every check runs before patch.cmd is touched, so a refused server leaves the previous file
    // in place.
    if (auto port = check_port(input.port); !port) return launch_failure(port.error());
    LaunchArguments a;
    a.plugins = input.plugins.value_or(std::vector<std::string>{});
    a.bsas = input.bsas.value_or(std::vector<std::string>{});
    for (const auto& name : a.plugins)
        if (auto ok = check_client_file_name(name, /*quoted=*/true); !ok) return launch_failure(ok.error());
    for (const auto& name : a.bsas)
        if (auto ok = check_client_file_name(name, /*quoted=*/false); !ok) return launch_failure(ok.error());
    if (auto ok = check_batch_safe_name(input.master_host); !ok) return launch_failure(ok.error());
    // *input.port is present here, because check_port refused an empty optional.
    a.connect_address = input.master_host + ":" + *input.port;
    a.caust_enabled = input.caust_enabled;
    a.disable_new_music = input.disable_new_music;
    a.caust_disabled_dir_exists = appcore::fs::is_directory("tes3mp/CaustDisabled");
    a.new_music_dir_exists = appcore::fs::is_directory("tes3mp/NewMusic");
    a.mr_bsa_exists = appcore::fs::exists("tes3mp/Velmora/MR.bsa");
    a.resource_copy_exists = appcore::fs::is_directory("tes3mp/vmresources");
    auto args = build_launch_arguments(a);

    if (!appcore::fs::exists(std::string(CLIENT_EXE)))
        return launch_failure(
            Error{"tes3mp/tes3mp.exe is missing", ErrorKind::NotFound, std::string(CLIENT_EXE)});

    // A patch.cmd that is not there counts as deleted: the first launch on a fresh install must work.
    if (auto removed = platform::remove_path("patch.cmd"); !removed)
        return patch_cmd_failure(removed.error());
    // Every name was checked to fit the code page: the text always has its bytes.
    const auto bytes = platform::to_batch_file_text(patch_cmd_text(args));
    if (!bytes)
        return launch_failure(Error{"the names do not fit the code page of patch.cmd", ErrorKind::Invalid,
                                    std::string(PATCH_CMD)});
    if (auto r = appcore::fs::write_file_atomic("patch.cmd", *bytes); !r) return patch_cmd_failure(r.error());

    auto started = platform::start_batch_file("patch.cmd");
    if (!started) return launch_failure(started.error());
    appcore::log::info(LOG_TARGET, "Game started: {} arguments", args.size());
    return {};
}

} // namespace velmora::tes3mp

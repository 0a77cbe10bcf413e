#pragma once
// One run of the real launcher: a demo install made by tools/make-demo-install in a fresh folder,
// the devserver on its scenario, stand-ins for wine and xdg-open that record their arguments, and
// helpers to wait, click and take screenshots on the X display the test runs on.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/devserver.hpp"
#include "support/test_support.hpp"

namespace velmora::e2e {

// The launcher's window as xdotool's --name finds it, quoted for the shell: a development build
// says so in its title.
inline constexpr std::string_view WINDOW_NAME = "'^Velmora( [(]development build[)])?$'";

struct Options {
    bool start_devserver = true;
    std::vector<std::string> devserver_args;
    // Changes the scenario or the install before anything starts.
    std::function<void(const std::filesystem::path& install, const std::filesystem::path& scenario)> prepare;
    std::vector<std::pair<std::string, std::string>> env; // extra environment of the launcher
    bool copy_launcher_into_install = false;              // run the install's own copy (self-update)
    int status_port_override = 0;                         // point the status request elsewhere
    // A Windows build of the launcher to run under wine64 instead of the Linux one. It is copied
    // into the install as "Velmora Launcher.exe" and runs in a Wine prefix of its own, whose
    // Documents folder is the run's home folder.
    std::string windows_exe;
    // Under Wine: the display's dots per inch as the prefix sets them (LogPixels; 144 is 150 %
    // display scaling). 0 keeps Wine's 96.
    int wine_dpi = 0;
    // Under Wine: the Windows version it reports ("win10"); empty keeps the prefix's default.
    std::string wine_windows_version;
};

// A window's place and size on the X display, in pixels.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
// The X display's size in pixels (xdotool getdisplaygeometry); zeros when it cannot be read.
Geometry display_geometry();

inline bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Window coordinates the scenarios click, the window at 100 %: Play and the settings button of the
// main page, the settings page's row of tabs, its row of sub-tabs and its Apply button.
inline constexpr int PLAY_X = 400, PLAY_Y = 405, SETTINGS_X = 202, SETTINGS_Y = 428, TAB_Y = 41,
                     SUB_TAB_Y = 73, APPLY_X = 841, APPLY_Y = 528;

// An environment variable's value; empty when it is unset.
std::string env_or_empty(const char* name);
// Runs a shell command; its standard output without the trailing line breaks.
std::string run_capture(const std::string& command);
// Ends every launcher window on the display: a launcher a self-update started runs detached from
// the test and is found by its window only.
void kill_detached_launchers();

// A digest of every file and folder under `root` (relative names and contents), to compare trees.
std::string tree_digest(const std::filesystem::path& root);

class LauncherRun {
public:
    explicit LauncherRun(Options options = {});
    ~LauncherRun();

    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    void start();
    // Starts one more launcher in the same install with the same environment, as a second
    // double-click does, and waits for it to end: its exit status, or -1 when it still runs after
    // `timeout` (it is killed then).
    int start_another(std::chrono::milliseconds timeout);
    bool running();
    int wait_exit(std::chrono::milliseconds timeout); // exit status, or -1 on timeout
    void kill();
    // Starts the launcher again in the same install, after a kill or an exit.
    void restart() {
        kill();
        start();
    }

    const std::filesystem::path& install() const { return install_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& scenario() const { return scenario_; }
    test::DevServer* server() { return server_.get(); }
    std::string log() const;
    std::string recorded(const std::string& tool) const; // arguments of the wine/xdg-open stand-in
    // Under Wine: starts a Windows program of the run's folder (`exe`, a host path there) in the
    // launcher's prefix with the launcher's environment, beside it; its process id, or -1. It is
    // ended with the run unless end_program ends it first.
    int start_program(const std::filesystem::path& exe, const std::vector<std::string>& args);
    bool program_running(int pid);
    void end_program(int pid);
    // Under Wine: the Windows name of a host path inside the run's folder, which the prefix maps
    // as a drive of its own (the prefix has no drive for the host's root). Empty for other paths.
    std::string wine_path(const std::filesystem::path& host_path) const;

    // True once the devserver's pending patch is installed: its id recorded, its archive gone.
    bool update_finished() const;
    // Waits (up to a minute) until the install records the pending patch's id, then opens the
    // settings page; false when the patch did not arrive.
    bool open_settings_after_update();

    // Polls `condition` until it holds or the timeout passes.
    static bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    // The launcher's X window ("Velmora"), found with xdotool; empty while not mapped.
    std::string window_id() const;
    bool wait_for_window(std::chrono::milliseconds timeout);
    void click(int x, int y); // window coordinates
    void hover(int x, int y); // moves the pointer there and leaves it (tooltips)
    void scroll(int x, int y, bool up);
    void key(const std::string& keysym); // an X key name, e.g. "F5"
    // The window's geometry (xdotool getwindowgeometry); nothing while it is not mapped.
    std::optional<Geometry> geometry() const;
    // Presses the left button at window coordinates (x, y), moves the pointer by (dx, dy) in
    // `steps` equal moves as a hand does, and releases it.
    void drag(int x, int y, int dx, int dy, int steps);
    // Saves a screenshot of the whole display under the artifact folder; returns its path.
    std::string screenshot(const std::string& name) const;
    // The pixel colour at window coordinates (from a screenshot), as "r,g,b".
    std::string pixel(int x, int y) const;

private:
    Options options_;
    test::TempDir dir_;
    std::filesystem::path install_, scenario_, bin_, home_;
    std::unique_ptr<test::DevServer> server_;
    std::string error_;
    int pid_ = -1;
    int exit_status_ = -1;      // of the launcher's process, once it has ended
    std::vector<int> programs_; // started by start_program and not yet ended
    bool wine_started_ = false;

    // The launcher's process id, or -1; under Wine with `program` set (a Windows path and its
    // arguments), that program's instead, started the same way.
    int spawn(const std::vector<std::string>& program = {});
    bool under_wine() const { return !options_.windows_exe.empty(); }
    std::filesystem::path wine_prefix() const { return dir_.path() / "wineprefix"; }
    bool make_wine_prefix();
    void stop_wine();
    void stop_wineserver() const;
};

} // namespace velmora::e2e

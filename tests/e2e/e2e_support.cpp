#include "e2e_support.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run_capture(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void kill_detached_launchers() {
    std::istringstream pids(run_capture("xdotool search --onlyvisible --name " + std::string(WINDOW_NAME) +
                                        " getwindowpid 2>/dev/null"));
    for (std::string line; std::getline(pids, line);)
        if (int pid = std::atoi(line.c_str()); pid > 0) ::kill(pid, SIGKILL);
}

namespace {

void write_recorder(const fs::path& bin, const std::string& tool, const fs::path& record) {
    test::write_text(bin / tool, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                                     record.string() + "'; done\nprintf -- '--\\n' >> '" + record.string() +
                                     "'\n");
    fs::permissions(bin / tool, fs::perms::owner_all);
}

// The launcher under test: the build's own, or another build of it (the sanitizer one, the
// self-contained one) named by VELMORA_E2E_LAUNCHER.
std::string launcher_binary() {
    const char* other = std::getenv("VELMORA_E2E_LAUNCHER");
    return other && *other ? other : VELMORA_LAUNCHER;
}

// A program that runs the launcher in another system, given the launcher's path (e.g. one that
// enters a bare desktop root); it must exec it, so the process stays the one the test watches.
std::string launcher_wrapper() {
    const char* wrapper = std::getenv("VELMORA_E2E_WRAPPER");
    return wrapper ? wrapper : "";
}

// A process's exit status as a shell reports it.
int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

constexpr const char* WINDOWS_EXE_NAME = "Velmora Launcher.exe";
// The drive of the run's folder in the Wine prefix; nothing else of the host is reachable.
constexpr const char* WINE_RUN_DRIVE = "t:";

} // namespace

std::string tree_digest(const fs::path& root) {
    std::vector<fs::path> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) entries.push_back(e.path());
    std::sort(entries.begin(), entries.end());
    std::uint64_t h = 1469598103934665603ULL; // FNV-1a
    auto mix = [&](std::string_view bytes) {
        for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    };
    for (const auto& p : entries) {
        mix(p.lexically_relative(root).generic_string());
        mix(fs::is_directory(p) ? "/dir" : "/file");
        if (fs::is_regular_file(p)) mix(test::read_text(p));
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

LauncherRun::LauncherRun(Options options) : options_(std::move(options)) {
    const fs::path demo = dir_.path() / "demo";
    const std::string make =
        std::string(VELMORA_SOURCE_DIR) + "/tools/make-demo-install '" + demo.string() + "' > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
        error_ = "tools/make-demo-install failed";
        return;
    }
    install_ = demo / "install";
    scenario_ = demo / "scenario";
    bin_ = dir_.path() / "bin";
    fs::create_directories(bin_);
    home_ = dir_.path() / "home";
    fs::create_directories(home_);
    write_recorder(bin_, "wine", dir_.path() / "wine.txt");
    write_recorder(bin_, "xdg-open", dir_.path() / "xdg-open.txt");
    if (under_wine())
        fs::copy_file(options_.windows_exe, install_ / WINDOWS_EXE_NAME);
    else if (options_.copy_launcher_into_install)
        fs::copy_file(launcher_binary(), install_ / "velmora-launcher");
    if (options_.prepare) options_.prepare(install_, scenario_);
    if (options_.start_devserver) {
        server_ = std::make_unique<test::DevServer>(scenario_, options_.devserver_args);
        if (!server_->started()) error_ = "devserver: " + server_->error();
    }
}

LauncherRun::~LauncherRun() {
    // Every launcher of the run writes its crash line into the install's log, or into the previous
    // log once a later start has moved it aside: the line says why a check failed, and a crash
    // fails the scenario even where its checks passed.
    for (const char* name : {"launcher.log.1", "launcher.log"}) {
        if (install_.empty()) break;
        std::istringstream lines(test::read_text(install_ / name));
        for (std::string line; std::getline(lines, line);)
            if (contains(line, "ERROR  Crash: "))
                ADD_FAILURE() << "a launcher crashed, " << name << ": " << line;
    }
    kill();
    for (int pid : std::vector<int>(programs_)) end_program(pid);
    stop_wine();
}

std::string LauncherRun::wine_path(const fs::path& host_path) const {
    const auto rel = fs::absolute(host_path).lexically_normal().lexically_relative(dir_.path());
    if (rel.empty() || *rel.begin() == "..") return {};
    std::string out = "T:";
    for (const auto& part : rel) out += "\\" + part.string();
    return out;
}

// A prefix without the drive Wine maps to the host's root (Z:): the Windows build must run on
// what it carries and what the run's folder (drive T:) holds, as on a player's PC, instead of
// quietly reading files of the build machine.
bool LauncherRun::make_wine_prefix() {
    // Wine links the prefix's Documents to the HOME it is made with: the run's home, as at start.
    const std::string env = "HOME='" + home_.string() + "' XDG_CONFIG_HOME='" + (home_ / ".config").string() +
                            "' WINEPREFIX='" + wine_prefix().string() +
                            "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml,winegstreamer=' ";
    // The display scaling a player may have set (Wine takes it from LogPixels at start), and the
    // Windows version Wine reports.
    std::string settings;
    if (options_.wine_dpi > 0)
        settings += env + "wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d " +
                    std::to_string(options_.wine_dpi) + " /f >/dev/null 2>&1 && ";
    if (!options_.wine_windows_version.empty())
        settings += env + "wine winecfg -v " + options_.wine_windows_version + " >/dev/null 2>&1 && ";
    const bool booted =
        std::system(
            (env + "wine wineboot --init >/dev/null 2>&1 && " + settings + env + "wineserver -w").c_str()) ==
        0;
    const fs::path devices = wine_prefix() / "dosdevices";
    std::error_code ec;
    if (booted) {
        fs::remove(devices / "z:", ec);
        fs::create_directory_symlink(dir_.path(), devices / WINE_RUN_DRIVE, ec);
    }
    if (booted && !ec && !fs::exists(fs::symlink_status(devices / "z:"))) return true;
    // No launcher runs in this prefix, so stop_wine will not see it: its server goes now.
    stop_wineserver();
    return false;
}

// Wine keeps a server process per prefix alive for a while after the last program; the run's
// folder is about to go, so it is stopped now.
void LauncherRun::stop_wine() {
    if (!wine_started_) return;
    stop_wineserver();
    wine_started_ = false;
}

void LauncherRun::stop_wineserver() const {
    std::system(("WINEPREFIX='" + wine_prefix().string() + "' wineserver -k >/dev/null 2>&1").c_str());
}

bool LauncherRun::update_finished() const {
    return contains(test::read_text(install_ / "tes3mp/resources/updateId"), "patches/demo-1.zip") &&
           !fs::exists(install_ / "tes3mp/update/patch.zip");
}

bool LauncherRun::open_settings_after_update() {
    if (!wait_for([&] { return contains(test::read_text(install_ / "tes3mp/resources/updateId"), "demo-1"); },
                  60s))
        return false;
    std::this_thread::sleep_for(500ms);
    click(SETTINGS_X, SETTINGS_Y);
    std::this_thread::sleep_for(800ms);
    return true;
}

void LauncherRun::start() {
    exit_status_ = -1;
    pid_ = spawn();
    if (!under_wine() || pid_ <= 0) return;
    // Now and then Wine cannot make the desktop window of a fresh prefix's first program (its
    // explorer.exe loses the race), so GLFW's first window fails and the launcher reports a broken
    // graphics stack that no Windows PC has: that start is repeated once, after the prefix's server
    // is gone. Any other early end is left for the test to see.
    const std::string WINE_DESKTOP_RACE = "Failed to create helper window";
    wait_for(
        [&] {
            const auto text = log();
            return contains(text, "Running on:") || contains(text, "ERROR") || !running();
        },
        30s);
    if (exit_status_ != -1 && log().empty())
        std::cout << "wine: the process ended (status " << exit_status_
                  << ") before the launcher wrote its log\n";
    if (!contains(log(), WINE_DESKTOP_RACE)) return;
    std::cout << "wine: no desktop window for the launcher's first window; starting it again\n";
    kill();
    stop_wineserver();
    std::error_code ec;
    fs::remove(install_ / "launcher.log", ec);
    pid_ = spawn();
}

int LauncherRun::start_another(std::chrono::milliseconds timeout) {
    const int pid = spawn();
    if (pid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return exit_status(status);
}

int LauncherRun::start_program(const fs::path& exe, const std::vector<std::string>& args) {
    if (!under_wine()) return -1;
    std::vector<std::string> command = {wine_path(exe)};
    command.insert(command.end(), args.begin(), args.end());
    const int pid = spawn(command);
    if (pid > 0) programs_.push_back(pid);
    return pid;
}

bool LauncherRun::program_running(int pid) {
    if (std::find(programs_.begin(), programs_.end(), pid) == programs_.end()) return false;
    if (::waitpid(pid, nullptr, WNOHANG) != pid) return true;
    programs_.erase(std::find(programs_.begin(), programs_.end(), pid));
    return false;
}

void LauncherRun::end_program(int pid) {
    if (!program_running(pid)) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    programs_.erase(std::find(programs_.begin(), programs_.end(), pid));
}

int LauncherRun::spawn(const std::vector<std::string>& program) {
    const std::string launcher =
        options_.copy_launcher_into_install ? (install_ / "velmora-launcher").string() : launcher_binary();
    std::vector<std::pair<std::string, std::string>> env = {
        {"VELMORA_MASTER_HOST", "127.0.0.1"},
        {"HOME", home_.string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "home/.config").string()},
        {"PATH", bin_.string() + ":/usr/bin:/bin"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"VELMORA_TRUSTED_DOWNLOAD_HOSTS", ""},
    };
    int status_port = options_.status_port_override;
    if (server_) {
        if (!status_port) status_port = server_->http_port();
        env.emplace_back("VELMORA_SITE_BASE_URL", server_->https(""));
        std::string ca_file = server_->ca_file();
        if (under_wine()) {
            // The devserver's folder is not on a drive of the prefix: the launcher gets a copy.
            const fs::path copy = dir_.path() / "devserver-ca.pem";
            fs::copy_file(ca_file, copy, fs::copy_options::overwrite_existing);
            ca_file = wine_path(copy);
        }
        env.emplace_back("VELMORA_CA_FILE", ca_file);
    }
    if (under_wine()) {
        // A prefix of the run's own: its Documents folder links to HOME. Mono and Gecko are not
        // wanted (their installers would open dialogs); the Linux audio of Wine is not either.
        if (!wine_started_ && !fs::exists(wine_prefix()) && !make_wine_prefix()) {
            error_ = "could not make a Wine prefix without the Z: drive";
            return -1;
        }
        env.emplace_back("WINEPREFIX", wine_prefix().string());
        // Wine's debug channels stay quiet unless VELMORA_WINE_DEBUG names some ("+loaddll,+seh").
        const std::string debug = env_or_empty("VELMORA_WINE_DEBUG");
        env.emplace_back("WINEDEBUG", debug.empty() ? "-all" : debug);
        env.emplace_back("WINEDLLOVERRIDES", "mscoree,mshtml,winegstreamer=");
        wine_started_ = true;
    }
    env.emplace_back("VELMORA_STATUS_PORT", std::to_string(status_port));
    for (auto& e : options_.env) env.push_back(e);

    const int pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        if (::chdir(install_.c_str()) != 0) _exit(126);
        if (!program.empty()) {
            std::vector<char*> argv = {const_cast<char*>("wine")};
            for (const auto& a : program) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv("/usr/bin/wine", argv.data());
        } else if (under_wine())
            ::execl("/usr/bin/wine", "wine", WINDOWS_EXE_NAME, static_cast<char*>(nullptr));
        else if (const auto wrapper = launcher_wrapper(); !wrapper.empty())
            ::execl(wrapper.c_str(), wrapper.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
        else
            ::execl(launcher.c_str(), launcher.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool LauncherRun::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        exit_status_ = exit_status(status);
        return false;
    }
    return true;
}

int LauncherRun::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            exit_status_ = exit_status(status);
            return exit_status_;
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

void LauncherRun::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

std::string LauncherRun::log() const {
    return test::read_text(install_ / "launcher.log");
}

std::string LauncherRun::recorded(const std::string& tool) const {
    return test::read_text(dir_.path() / (tool + ".txt"));
}

bool LauncherRun::wait_for(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string LauncherRun::window_id() const {
    if (pid_ <= 0) return {};
    return run_capture("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " --name " +
                       std::string(WINDOW_NAME) + " 2>/dev/null | head -1");
}

bool LauncherRun::wait_for_window(std::chrono::milliseconds timeout) {
    return wait_for([&] { return !window_id().empty(); }, timeout);
}

void LauncherRun::click(int x, int y) {
    auto id = window_id();
    std::system(("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
                 " sleep 0.15 click 1 sleep 0.1")
                    .c_str());
}

void LauncherRun::hover(int x, int y) {
    auto id = window_id();
    std::system(("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
                 " sleep 0.1 mousemove_relative 1 0")
                    .c_str());
}

void LauncherRun::scroll(int x, int y, bool up) {
    auto id = window_id();
    std::system(("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
                 " sleep 0.15 click " + (up ? "4" : "5") + " sleep 0.1")
                    .c_str());
}

void LauncherRun::key(const std::string& keysym) {
    auto id = window_id();
    std::system(("xdotool key --window " + id + " " + keysym + " sleep 0.1").c_str());
}

Geometry display_geometry() {
    Geometry g;
    std::sscanf(run_capture("xdotool getdisplaygeometry 2>/dev/null").c_str(), "%d %d", &g.width, &g.height);
    return g;
}

std::optional<Geometry> LauncherRun::geometry() const {
    auto id = window_id();
    if (id.empty()) return std::nullopt;
    // "X=..", "Y=..", "WIDTH=..", "HEIGHT=.." lines; Wine's windows have no frame of a window manager.
    std::istringstream lines(run_capture("xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
    Geometry g;
    int found = 0;
    for (std::string line; std::getline(lines, line);)
        for (auto [format, value] :
             {std::pair{"X=%d", &g.x}, {"Y=%d", &g.y}, {"WIDTH=%d", &g.width}, {"HEIGHT=%d", &g.height}})
            found += std::sscanf(line.c_str(), format, value) == 1;
    if (found != 4) return std::nullopt;
    return g;
}

void LauncherRun::drag(int x, int y, int dx, int dy, int steps) {
    auto id = window_id();
    std::string command = "xdotool mousemove --window " + id + " " + std::to_string(x) + " " +
                          std::to_string(y) + " sleep 0.2 mousedown 1 sleep 0.2";
    for (int i = 0; i < steps; ++i) {
        // Whole pixels per step; the last step takes what the division left.
        const int sx = dx / steps + (i == steps - 1 ? dx % steps : 0);
        const int sy = dy / steps + (i == steps - 1 ? dy % steps : 0);
        command += " mousemove_relative -- " + std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.05";
    }
    command += " sleep 0.3 mouseup 1 sleep 0.3";
    std::system(command.c_str());
}

std::string LauncherRun::screenshot(const std::string& name) const {
    fs::create_directories(VELMORA_ARTIFACT_DIR);
    std::string path = std::string(VELMORA_ARTIFACT_DIR) + "/" + name + ".png";
    auto id = window_id();
    std::string target = id.empty() ? "root" : id;
    std::system(("import -window " + target + " '" + path + "' 2>/dev/null").c_str());
    return path;
}

std::string LauncherRun::pixel(int x, int y) const {
    auto id = window_id();
    if (id.empty()) return {};
    return run_capture(
        "import -window " + id + " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
        " -depth 8 txt:- 2>/dev/null | tail -1 | sed -E 's/.*\\(([0-9]+),([0-9]+),([0-9]+).*/\\1,\\2,\\3/'");
}

} // namespace velmora::e2e

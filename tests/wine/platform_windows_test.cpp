// The Windows side of the platform layer against the real Win32 API (run under wine64 by
// scripts/test-wine): known folders, the read-only attribute, files held by another program, the
// write probe, UTF-8 names and environment, the clipboard, `cmd /c` started hidden from the system
// folder, the shell opening a folder, the own executable's header, an atomic rewrite of a file that
// exists, one launcher per folder, a started program that is ended and waited for, the proxy of the
// user's Internet settings, file names compared without case, and archive names Windows cannot
// create. The RussianWindows cases run under Wine's Russian locale (scripts/test-wine): the system's
// error texts and the batch files' code page.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "appcore/archive.hpp"
#include "appcore/fs.hpp"
#include "appcore/sysinfo.hpp"
#include "install/updater.hpp"
#include "network/http.hpp"
#include "platform/file.hpp"
#include "platform/platform.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "platform/system_proxy.hpp"
#include "platform/text_encoding.hpp"
#include "settings/mods_list.hpp"
#include "settings/openmwcfg.hpp"
#include "utils/text.hpp"
#include "utils/windows_names.hpp"

namespace sfs = std::filesystem;
using namespace std::chrono_literals;
using namespace velmora;

namespace {

// A fresh folder under the temporary folder, named in Cyrillic so every call passes UTF-8 → UTF-16.
class Scratch {
public:
    Scratch() {
        path_ = sfs::temp_directory_path() / sfs::path(L"велмора-" + std::to_wstring(GetCurrentProcessId()) +
                                                       L"-" + std::to_wstring(counter_++));
        sfs::remove_all(path_);
        sfs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ec;
        for (auto& e : sfs::recursive_directory_iterator(path_, ec))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        sfs::remove_all(path_, ec);
    }
    std::string utf8(const std::string& name = {}) const {
        return platform::from_path(name.empty() ? path_ : path_ / platform::to_path(name));
    }
    sfs::path path(const std::string& name) const { return path_ / platform::to_path(name); }

private:
    sfs::path path_;
    static inline int counter_ = 0;
};

std::string read_file(const sfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool wait_for_file(const sfs::path& p, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!sfs::exists(p)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(PlatformWindows, KnownFoldersAndOwnExecutable) {
    auto docs = platform::documents_dir();
    auto profile = platform::profile_dir();
    ASSERT_TRUE(docs && profile);
    EXPECT_TRUE(sfs::is_directory(platform::to_path(*docs))) << *docs;
    EXPECT_TRUE(sfs::is_directory(platform::to_path(*profile))) << *profile;
    auto own = platform::own_executable_path();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->ends_with("velmora-platform-tests.exe")) << *own;
    EXPECT_TRUE(sfs::exists(platform::to_path(*own)));
}

TEST(PlatformWindows, OwnExecutableHeader) {
    auto own = platform::own_executable_path();
    ASSERT_TRUE(own);
    const std::string header =
        read_file(platform::to_path(*own)).substr(0, platform::EXECUTABLE_HEADER_BYTES);
    EXPECT_TRUE(platform::is_own_executable(header));
    EXPECT_FALSE(platform::is_own_executable(header.substr(0, 40))); // cut short
    // An ARM64 machine type in the PE header the DOS stub points at.
    auto arm = header;
    const auto pe = static_cast<unsigned char>(arm[0x3C]) | static_cast<unsigned char>(arm[0x3D]) << 8;
    arm[pe + 4] = '\x64';
    arm[pe + 5] = '\xAA';
    EXPECT_FALSE(platform::is_own_executable(arm));
}

// The registry and the memory query answer; Wine reports a Windows 7, which has no major version
// number in the registry.
TEST(PlatformWindows, SystemInformation) {
    auto info = appcore::gather_system_info();
    EXPECT_NE(info.os, "Unknown os");
    EXPECT_NE(info.os_version, "Unknown version");
    EXPECT_NE(info.cpu, "Unknown CPU");
    EXPECT_NE(info.memory, "1Gb");
    EXPECT_GE(info.logical_processors, 1u);
    std::cout << appcore::system_info_text(info, false) << "\n";
}

TEST(PlatformWindows, Utf8NamesEnvironmentAndAtomicRewrite) {
    Scratch dir;
    const std::string file = dir.utf8("настройки.cfg");
    ASSERT_TRUE(velmora::appcore::fs::write_file_atomic(file, "old\r\n"));
    ASSERT_TRUE(velmora::appcore::fs::write_file_atomic(file, "новое\r\n")) << "replacing a file that exists";
    EXPECT_EQ(read_file(dir.path("настройки.cfg")), "новое\r\n");
    int entries = 0;
    for ([[maybe_unused]] auto& e : sfs::directory_iterator(platform::to_path(dir.utf8()))) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";

    SetEnvironmentVariableW(L"VELMORA_PLATFORM_TEST", L"Вивек");
    EXPECT_EQ(platform::get_env("VELMORA_PLATFORM_TEST"), "Вивек");
    EXPECT_FALSE(platform::get_env("VELMORA_PLATFORM_TEST_UNSET"));
}

TEST(PlatformWindows, ReadOnlyAttribute) {
    Scratch dir;
    ASSERT_TRUE(velmora::appcore::fs::write_file_atomic(dir.utf8("updateId"), "\n"));
    EXPECT_FALSE(platform::is_read_only(dir.utf8("updateId")));
    ASSERT_TRUE(SetFileAttributesW(dir.path("updateId").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(platform::is_read_only(dir.utf8("updateId")));
    EXPECT_FALSE(platform::is_read_only(dir.utf8("missing")));
    // No right to delete it: refused as read-only, never waited for as a held file.
    auto removed = platform::remove_path(dir.utf8("updateId"));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind, ErrorKind::ReadOnly) << removed.error().detail;
}

// Holds a file as another program does (an antivirus, a sync client, the running game): opened
// without sharing until released, or for a set time.
class HeldFile {
public:
    explicit HeldFile(const sfs::path& p) {
        handle_ = CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~HeldFile() {
        if (releaser_.joinable()) releaser_.join();
        release();
    }
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (held()) CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    }
    void release_after(std::chrono::milliseconds wait) {
        releaser_ = std::thread([this, wait] {
            std::this_thread::sleep_for(wait);
            release();
        });
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::thread releaser_;
};

// Renames, replaces, deletes and opens of a file another program holds for a moment wait until it
// is let go; one held past the budget fails as Locked, naming the file the player knows.
TEST(PlatformWindows, HeldFilesAreWaitedForThenNamed) {
    Scratch dir;
    const std::string target = dir.utf8("Morrowind.esm");
    const auto prepare = [&] {
        std::ofstream(dir.path("Morrowind.esm"), std::ios::binary) << "old";
        std::ofstream(dir.path("fresh"), std::ios::binary) << "new";
    };
    struct Case {
        const char* what;
        std::function<Result<>()> operation;
        const char* content; // of the target afterwards; nullptr = gone
    };
    const Case cases[] = {
        {"delete", [&] { return platform::remove_path(target); }, nullptr},
        {"replace by a rename", [&] { return platform::rename_path(dir.utf8("fresh"), target); }, "new"},
        {"rename away", [&] { return platform::rename_path(target, dir.utf8("moved")); }, nullptr},
        {"atomic rewrite", [&] { return velmora::appcore::fs::write_file_atomic(target, "rewritten"); },
         "rewritten"},
        {"copy over", [&] { return platform::copy_file_replacing(dir.utf8("fresh"), target); }, "new"},
        {"open to rewrite",
         [&]() -> Result<> {
             auto file = platform::File::open(target, platform::File::Mode::Replace);
             if (!file) return std::unexpected(file.error());
             auto written = file->write("opened");
             return written ? file->close() : written;
         },
         "opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prepare();
        HeldFile held(dir.path("Morrowind.esm"));
        ASSERT_TRUE(held.held());
        EXPECT_FALSE(DeleteFileW(dir.path("Morrowind.esm").c_str()));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "Wine enforces no sharing";
        held.release_after(400ms);
        auto done = c.operation();
        ASSERT_TRUE(done) << done.error().detail;
        if (c.content)
            EXPECT_EQ(read_file(dir.path("Morrowind.esm")), c.content);
        else
            EXPECT_FALSE(sfs::exists(dir.path("Morrowind.esm")));
    }

    // A folder tree with a held file in it goes once the file is let go. Held past the budget, the
    // rest goes and the held file is named.
    for (const bool let_go : {true, false}) {
        SCOPED_TRACE(let_go ? "let go" : "held");
        sfs::create_directories(dir.path("tree/sub"));
        std::ofstream(dir.path("tree/sub/caust00.dds"), std::ios::binary) << "dds";
        std::ofstream(dir.path("tree/a.dds"), std::ios::binary) << "dds";
        HeldFile held(dir.path("tree/sub/caust00.dds"));
        ASSERT_TRUE(held.held());
        if (let_go) held.release_after(400ms);
        auto removed = platform::remove_tree(dir.utf8("tree"), {.budget = let_go ? 5000ms : 300ms});
        if (let_go) {
            ASSERT_TRUE(removed) << removed.error().detail;
            EXPECT_FALSE(sfs::exists(dir.path("tree")));
        } else {
            ASSERT_FALSE(removed);
            EXPECT_EQ(removed.error().kind, ErrorKind::Locked) << removed.error().detail;
            EXPECT_EQ(platform::to_path(removed.error().path), dir.path("tree/sub/caust00.dds"));
            EXPECT_FALSE(sfs::exists(dir.path("tree/a.dds")));
        }
    }

    // The file of a running program (the game's own executable during a patch) is refused as
    // "access denied" until the program ends: that is waited for too.
    auto own = platform::own_executable_path();
    ASSERT_TRUE(own);
    const std::string game = dir.utf8("tes3mp.exe");
    sfs::copy_file(platform::to_path(*own), platform::to_path(game));
    std::wstring cmdline = L"\"" + platform::to_path(game).wstring() + L"\" --gtest_filter=-*";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &si, &pi));
    std::ofstream(dir.path("tes3mp.exe.new"), std::ios::binary) << "MZ patched";
    const bool refused_at_first = !MoveFileExW(dir.path("tes3mp.exe.new").c_str(),
                                               dir.path("tes3mp.exe").c_str(), MOVEFILE_REPLACE_EXISTING);
    const DWORD first_error = GetLastError();
    std::thread game_ends([&] {
        std::this_thread::sleep_for(400ms);
        TerminateProcess(pi.hProcess, 0);
    });
    auto replaced = platform::rename_path(dir.utf8("tes3mp.exe.new"), game);
    game_ends.join();
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(refused_at_first);
    EXPECT_EQ(first_error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(replaced) << replaced.error().detail;
    EXPECT_EQ(read_file(dir.path("tes3mp.exe")), "MZ patched");

    // Held past the budget: the file is named, the temporary file of a rewrite is not left behind.
    prepare();
    HeldFile stays(dir.path("Morrowind.esm"));
    for (const auto& c : {cases[0], cases[3]}) {
        SCOPED_TRACE(c.what);
        auto refused = c.operation();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::Locked) << refused.error().detail;
        EXPECT_EQ(refused.error().path, target);
    }
    stays.release();
    for (const auto& e : sfs::directory_iterator(platform::to_path(dir.utf8())))
        EXPECT_NE(e.path().extension(), ".tmp") << platform::from_path(e.path());
}

// Writable is what a write probe finds: the read-only attribute of a folder, which Windows does not
// enforce, does not make it unwritable. The probe leaves nothing behind.
TEST(PlatformWindows, WriteProbe) {
    Scratch dir;
    sfs::create_directories(dir.path("Data Files"));
    ASSERT_TRUE(SetFileAttributesW(dir.path("Data Files").c_str(), FILE_ATTRIBUTE_READONLY));
    auto probed = platform::probe_writable(dir.utf8("Data Files"));
    EXPECT_TRUE(probed) << probed.error().detail;
    EXPECT_TRUE(sfs::is_empty(dir.path("Data Files")));
    auto missing = platform::probe_writable(dir.utf8("missing"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

// Wine 8 keeps links made by CreateSymbolicLinkW as host symbolic links and reports no reparse
// point for them, so is_link is not checked here.

// Windows has no iconv: server texts in the Cyrillic code pages and UTF-16 go through the Win32
// conversions.
TEST(PlatformWindows, ServerTextsInOtherEncodingsBecomeUtf8) {
    EXPECT_EQ(network::decode_text("\xcf\xf0\xe8\xe2\xe5\xf2", "text/plain; charset=windows-1251"), "Привет");
    EXPECT_EQ(network::decode_text("\xf0\xd2\xc9\xd7\xc5\xd4", "text/plain; charset=KOI8-R"), "Привет");
    EXPECT_EQ(network::decode_text("caf\xe9", "text/html; charset=iso-8859-1"), "café");
    EXPECT_EQ(network::decode_text(std::string("\xff\xfe\x1f\x04\x40\x04\x3d\xd8\x00\xde", 10), ""),
              "Пр\xf0\x9f\x98\x80");
    EXPECT_EQ(network::decode_text(std::string("\xfe\xff\x04\x1f\xd8", 5), ""), "П\xef\xbf\xbd");
    EXPECT_EQ(network::decode_text("plain", "text/plain; charset=x-unknown"), "plain");
}

// The user's Internet settings as Windows' proxy page stores them (the value WinHTTP reads), set
// for the test and put back afterwards.
class InternetSettings {
public:
    InternetSettings() {
        RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        DWORD size = 0;
        had_ = RegQueryValueExW(key_, VALUE, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS;
        saved_.resize(size);
        if (had_) RegQueryValueExW(key_, VALUE, nullptr, nullptr, saved_.data(), &size);
    }
    ~InternetSettings() {
        if (had_)
            RegSetValueExW(key_, VALUE, 0, REG_BINARY, saved_.data(), static_cast<DWORD>(saved_.size()));
        else
            RegDeleteValueW(key_, VALUE);
        RegCloseKey(key_);
    }
    // flags: 1 direct, 2 fixed proxy.
    bool set(DWORD flags, const std::string& proxy, const std::string& bypass) {
        std::vector<BYTE> v;
        auto dword = [&](DWORD d) {
            v.insert(v.end(), {BYTE(d), BYTE(d >> 8), BYTE(d >> 16), BYTE(d >> 24)});
        };
        auto text = [&](const std::string& t) {
            dword(static_cast<DWORD>(t.size()));
            v.insert(v.end(), t.begin(), t.end());
        };
        dword(0x46);
        dword(1);
        dword(flags);
        text(proxy);
        text(bypass);
        text(""); // no configuration script
        return RegSetValueExW(key_, VALUE, 0, REG_BINARY, v.data(), static_cast<DWORD>(v.size())) ==
               ERROR_SUCCESS;
    }

private:
    static constexpr const wchar_t* KEY =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const wchar_t* VALUE = L"DefaultConnectionSettings";
    HKEY key_ = nullptr;
    bool had_ = false;
    std::vector<BYTE> saved_;
};

// The proxy of the user's Internet settings reaches the transfers: with one set, a request goes to
// the proxy (here an address that refuses connections) instead of looking up the server's name.
TEST(PlatformWindows, TransfersUseTheProxyOfTheUsersInternetSettings) {
    InternetSettings settings;
    ASSERT_TRUE(settings.set(1, "", ""));
    EXPECT_FALSE(platform::system_proxy("https"));

    ASSERT_TRUE(settings.set(3, "http=127.0.0.1:9;https=127.0.0.1:9", "*.example.org;<local>"));
    auto proxy = platform::system_proxy("https");
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->address, "127.0.0.1:9");
    EXPECT_EQ(proxy->no_proxy, "localhost,127.0.0.1,::1,example.org");
    network::RequestOptions options;
    options.connect_timeout = 5s;
    auto answer = network::get_text("http://velmora-proxy-test.invalid/meta", options);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().detail.find("127.0.0.1 port 9"), std::string::npos) << answer.error().detail;
}

// The launcher's manifest, linked into this program too, as Windows applies it at the start: per-
// monitor DPI awareness before any code ran, and version 6 of the common controls (the style of the
// start-up error box).
TEST(PlatformWindows, TheManifestTakesEffect) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    using ThreadContext = HANDLE(WINAPI*)();
    using AwarenessOf = int(WINAPI*)(HANDLE);
    auto thread_context = reinterpret_cast<ThreadContext>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    auto awareness_of = reinterpret_cast<AwarenessOf>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    ASSERT_TRUE(thread_context && awareness_of);
    constexpr int PER_MONITOR_AWARE = 2;
    EXPECT_EQ(awareness_of(thread_context()), PER_MONITOR_AWARE);

    // Version 6 is a side-by-side assembly: the manifest's dependency sends the load there, while
    // version 5 lives in the system folder.
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    ASSERT_TRUE(comctl);
    wchar_t name[MAX_PATH] = {};
    GetModuleFileNameW(comctl, name, MAX_PATH);
    std::string loaded = platform::from_path(name);
    std::transform(loaded.begin(), loaded.end(), loaded.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(loaded.find("\\winsxs\\"), std::string::npos) << loaded;
}

TEST(PlatformWindows, ClipboardRoundTrip) {
    const std::string text = "Отладка: Velmora ❌ 100%";
    ASSERT_TRUE(platform::set_clipboard_text(text));
    EXPECT_EQ(platform::get_clipboard_text(), text);
}

// "cmd" is the system's cmd.exe even when a file of that name lies in the working folder, and the
// batch file runs to its end without a console window.
TEST(PlatformWindows, CmdFromTheSystemFolderRunsABatchFile) {
    Scratch dir;
    std::ofstream(dir.path("cmd.exe"), std::ios::binary) << "MZ not a program";
    std::ofstream(dir.path("patch.cmd"), std::ios::binary) << "@echo off\necho ran> done.txt\n";
    ASSERT_TRUE(platform::start_detached("cmd", {"/c", "patch.cmd"}, dir.utf8()));
    ASSERT_TRUE(wait_for_file(dir.path("done.txt"), 20s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(read_file(dir.path("done.txt")), "ran\r\n");
}

TEST(PlatformWindows, StartDetachedReportsAMissingProgram) {
    auto r = platform::start_detached("Z:\\no\\such\\program.exe", {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().detail.find("CreateProcess"), std::string::npos) << r.error().detail;
    // A bare name outside the system folder is not searched for anywhere else.
    r = platform::start_detached("velmora-no-such-program", {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().detail.find("not found in the system folder"), std::string::npos) << r.error().detail;
}

TEST(PlatformWindows, ShellOpensAFolder) {
    Scratch dir;
    EXPECT_TRUE(platform::open_with_default_handler(dir.utf8()));
}

// The running executable can be renamed aside and replaced, which the self-update relies on.
TEST(PlatformWindows, TheRunningExecutableCanBeSwapped) {
    Scratch dir;
    auto own = platform::own_executable_path();
    ASSERT_TRUE(own);
    const std::string copy = dir.utf8("Velmora Launcher.exe");
    sfs::copy_file(platform::to_path(*own), platform::to_path(copy));
    // A copy of this program that waits, so its file is in use while it is swapped.
    std::wstring cmdline = L"\"" + platform::to_path(copy).wstring() + L"\" --gtest_filter=-*";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &si, &pi));
    std::ofstream(dir.path("Velmora Launcher.exe.new"), std::ios::binary) << "MZ new launcher";
    auto swapped = install::swap_executable(dir.utf8("Velmora Launcher.exe.new"), copy);
    TerminateProcess(pi.hProcess, 0);
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_TRUE(swapped) << swapped.error().detail;
    EXPECT_EQ(read_file(dir.path("Velmora Launcher.exe")), "MZ new launcher");
    EXPECT_TRUE(sfs::exists(dir.path("Velmora Launcher.exe.bak")));
    EXPECT_FALSE(sfs::exists(dir.path("Velmora Launcher.exe.new")));
}

// A folder has one holder whatever the spelling of its name: letter case (Cyrillic too), its 8.3
// short name, a trailing separator, dot segments. A front request through another spelling reaches
// the holder's listener, and once the holder lets go the folder is free.
TEST(PlatformWindows, OneLauncherPerFolder) {
    Scratch scratch;
    const std::string folder = scratch.utf8("Велмора Launcher Folder");
    sfs::create_directories(platform::to_path(folder) / "sub");
    std::optional<platform::InstanceLock> lock;
    {
        auto acquired = platform::InstanceLock::acquire(folder);
        ASSERT_TRUE(acquired) << acquired.error().detail;
        lock = std::move(*acquired);
    }
    std::wstring upper = platform::to_path(folder).wstring();
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    wchar_t short_name[MAX_PATH] = {};
    const DWORD short_length = GetShortPathNameW(platform::to_path(folder).c_str(), short_name,
                                                 static_cast<DWORD>(std::size(short_name)));
    ASSERT_GT(short_length, 0u);
    const std::string short_spelling = platform::from_path(sfs::path(short_name));
    EXPECT_NE(short_spelling, folder) << "the volume makes no 8.3 names";
    std::atomic<int> requests = 0;
    ASSERT_TRUE(lock->on_front_request([&] { ++requests; }));
    int expected = 0;
    for (const std::string& spelling : {folder, platform::from_path(sfs::path(upper)), short_spelling,
                                        folder + "/", folder + "\\sub\\.."}) {
        auto second = platform::InstanceLock::acquire(spelling);
        ASSERT_FALSE(second) << spelling;
        EXPECT_EQ(second.error().kind, ErrorKind::Exists) << spelling;
        ASSERT_TRUE(platform::request_front(spelling)) << spelling;
        ++expected;
        for (int i = 0; i < 500 && requests < expected; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(requests, expected) << spelling;
    }
    // The lock file cannot be deleted under its holder.
    EXPECT_FALSE(DeleteFileW((platform::to_path(folder) / L"launcher.lock").c_str()));

    lock.reset();
    auto nobody = platform::request_front(folder);
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().kind, ErrorKind::NotFound);
    EXPECT_TRUE(platform::InstanceLock::acquire(short_spelling));
}

// A program that created the front request event first keeps no launcher from holding the folder.
TEST(PlatformWindows, ProgramsHoldingTheObjectNamesDoNotKeepTheLauncherOut) {
    Scratch dir;
    std::ofstream(dir.path("launcher.lock"), std::ios::binary);
    auto name = platform::front_request_name(dir.utf8());
    ASSERT_TRUE(name) << name.error().detail;
    const std::wstring event_name(name->begin(), name->end());
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    ASSERT_TRUE(taken);
    auto lock = platform::InstanceLock::acquire(dir.utf8());
    ASSERT_TRUE(lock) << lock.error().detail;
    auto second = platform::InstanceLock::acquire(dir.utf8());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind, ErrorKind::Exists);
    CloseHandle(taken);
}

// The hand-over keeps a hold on the new launcher: a copy of this program that waits is seen
// running, ended and waited for, and its file can then be replaced, which the rollback relies on.
TEST(PlatformWindows, StartedProgramIsEndedAndItsFileFreed) {
    Scratch dir;
    auto own = platform::own_executable_path();
    ASSERT_TRUE(own);
    const std::string copy = dir.utf8("Velmora Launcher.exe.failed");
    sfs::copy_file(platform::to_path(*own), platform::to_path(copy));
    auto child =
        platform::ChildProcess::start(copy, {"--gtest_filter=PlatformWindowsHelper.DISABLED_WaitsToBeEnded",
                                             "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child) << child.error().detail;
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(child->running());
    ASSERT_TRUE(child->terminate_and_wait(10s));
    EXPECT_FALSE(child->running());
    std::ofstream(dir.path("Velmora Launcher.exe"), std::ios::binary) << "MZ failed again";
    std::error_code ec;
    sfs::rename(dir.path("Velmora Launcher.exe"), platform::to_path(copy), ec);
    EXPECT_FALSE(ec) << ec.message();

    // One that ends by itself is seen gone, and ending it then is no failure.
    auto quick = platform::ChildProcess::start(*own, {"--gtest_filter=-*"});
    ASSERT_TRUE(quick) << quick.error().detail;
    for (int i = 0; i < 400 && quick->running(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(quick->running());
    EXPECT_TRUE(quick->terminate_and_wait(1s));
    EXPECT_FALSE(platform::ChildProcess::start("velmora-no-such-program", {}));
}

// A crash adds one line to the log naming its kind, where it happened and the module holding that
// place, and ends the process at once with the exception code rather than waiting in a debugger.
TEST(PlatformWindows, CrashIsNamedInTheLogAndEndsTheProcess) {
    auto own = platform::own_executable_path();
    ASSERT_TRUE(own);
    const sfs::path helper = platform::to_path(*own).parent_path() / L"velmora-crash-helper.exe";
    struct Case {
        const char* what;
        DWORD code;
        const char* kind;
        const char* module; // nullptr: no module
        const char* log_file = "launcher.log";
    };
    const Case cases[] = {
        {"null-write", 0xC0000005, "exception 0xC0000005 access violation (write at 0x0000000000000000) at",
         "velmora-crash-helper.exe"},
        {"jump-into-data", 0xC0000005, "exception 0xC0000005 access violation (execute at", nullptr},
        {"illegal-instruction", 0xC000001D, "exception 0xC000001D illegal instruction at",
         "velmora-crash-helper.exe"},
        // The line follows the log it was opened with when that is moved aside.
        {"moved-log-null-write", 0xC0000005, "exception 0xC0000005 access violation (write at",
         "velmora-crash-helper.exe", "launcher.log.1"},
    };
    // "[elapsed] (thread in hex) LEVEL  message", the crash's message ending in the thread in decimal.
    const std::regex line_shape(R"(\[\d\d:\d\d:\d\d\.\d{3}\] \(([0-9a-f]+)\) (\w+) +(.*))");
    const std::regex crash_shape(
        R"(Crash: exception 0x[0-9A-F]{8} [^(]*(?:\(\w+ at (0x[0-9A-F]{16})\) )?at (0x[0-9A-F]{16}) in (.+), thread (\d+))");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch dir;
        std::wstring cmdline = L"\"" + helper.wstring() + L"\" " + platform::to_path(c.what).wstring();
        const std::wstring folder = platform::to_path(dir.utf8()).wstring();
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessW(nullptr, cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.c_str(), &si, &pi))
            << GetLastError();
        // Still running after a minute: held by a debugger, the hang the report exists to prevent.
        const bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
        if (!ended) TerminateProcess(pi.hProcess, 1);
        DWORD status = 0;
        GetExitCodeProcess(pi.hProcess, &status);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        ASSERT_TRUE(ended);
        EXPECT_EQ(status, c.code) << std::hex << status;

        const std::string log = read_file(dir.path(c.log_file));
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(log.substr(start, end - start));
        ASSERT_EQ(lines.size(), 2u) << log;
        std::smatch before, crash, facts;
        ASSERT_TRUE(std::regex_match(lines[0], before, line_shape)) << lines[0];
        EXPECT_EQ(before[3], std::string("About to crash: ") + c.what);
        ASSERT_TRUE(std::regex_match(lines[1], crash, line_shape)) << lines[1];
        EXPECT_EQ(crash[1], before[1]) << "the same thread, written as the log writes it";
        EXPECT_EQ(crash[2], "ERROR");
        const std::string message = crash[3];
        ASSERT_TRUE(std::regex_match(message, facts, crash_shape)) << message;
        EXPECT_TRUE(message.starts_with(std::string("Crash: ") + c.kind)) << message;
        EXPECT_EQ(std::stoul(facts[4]), std::stoul(crash[1], nullptr, 16));
        if (c.module) {
            EXPECT_TRUE(facts[3].str().starts_with(std::string(c.module) + "+0x")) << message;
        } else {
            EXPECT_EQ(facts[3], "no module");
            EXPECT_EQ(facts[1], facts[2]) << "the jump's target is the faulting instruction";
        }
    }
}

// Wine's XInput stops the thread that polls the controllers when it is unloaded, but unmaps its
// code before that thread has returned into it. The window library loads XInput, starts that thread
// (it asks for the controllers) and unloads it when it shuts down: kept loaded, XInput stays in
// place through that unload.
TEST(PlatformWindows, XInputStaysLoadedThroughItsLastUnload) {
    HMODULE xinput = LoadLibraryW(L"xinput1_4.dll");
    if (!xinput) GTEST_SKIP() << "no xinput1_4.dll";
    using GetCapabilities = DWORD(WINAPI*)(DWORD, DWORD, void*);
    const auto get_capabilities = reinterpret_cast<GetCapabilities>(
        reinterpret_cast<void*>(GetProcAddress(xinput, "XInputGetCapabilities")));
    ASSERT_NE(get_capabilities, nullptr);
    unsigned char capabilities[64]{}; // larger than XINPUT_CAPABILITIES
    get_capabilities(0, 0, capabilities);
    platform::keep_xinput_loaded();
    FreeLibrary(xinput);
    EXPECT_NE(GetModuleHandleW(L"xinput1_4.dll"), nullptr);
}

// Windows compares file names without case, Cyrillic too: a mod row of openmw.cfg and the folder
// on disk are one whatever case either spells.
TEST(PlatformWindows, FileNamesCompareWithoutCase) {
    EXPECT_TRUE(platform::same_file_name("MODS\\Небо Ёлки", "mods\\нЕБО ёЛКИ"));
    EXPECT_FALSE(platform::same_file_name("Небо", "Небо2"));
    EXPECT_FALSE(platform::same_file_name("е", "ё"));
    EXPECT_EQ(platform::file_name_key("MODS\\Небо Ёлки"), platform::file_name_key("mods\\нЕБО ёЛКИ"));
    EXPECT_NE(platform::file_name_key("е"), platform::file_name_key("ё"));
    EXPECT_EQ(settings::comparable_mod_path("C:\\Games\\Velmora\\MODS\\Небо"),
              settings::comparable_mod_path("\"c:/games/velmora/mods/НЕБО\""));

    // A mod path of openmw.cfg in another case names a folder of MODS all the same: deleting its
    // row deletes the folder.
    Scratch dir;
    sfs::create_directories(dir.path("MODS/Небо"));
    const auto cwd = sfs::current_path();
    sfs::current_path(platform::to_path(dir.utf8()));
    const bool inside = settings::lies_inside_mods(dir.utf8("mods") + "/нЕБО");
    const bool mods_itself = settings::lies_inside_mods(dir.utf8("mods"));
    sfs::current_path(cwd);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(mods_itself);
}

// The portable upper-case table the manifest, archive and catalogue checks fold names by, against
// Windows' own comparison, unit by unit over the whole Basic Multilingual Plane. Every unit Windows
// takes for its upper case (RtlUpcaseUnicodeChar, what CompareStringOrdinal compares) shares the
// unit's key, so any two names Windows takes for one file share a key. Where the table folds a unit
// Windows keeps apart, the unit is one of Unicode's one-way upper cases, folded on purpose (the NTFS
// table folds final sigma; two names too many refused is harmless, one too few is not).
TEST(PlatformWindows, PortableCaseFoldAgreesWithCompareStringOrdinal) {
    namespace names = utils::windows_names;
    using Upcase = WCHAR(NTAPI*)(WCHAR);
    const auto windows_upcase = reinterpret_cast<Upcase>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
    ASSERT_NE(windows_upcase, nullptr);
    const auto same = [](wchar_t a, wchar_t b) {
        return CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL;
    };
    const std::set<unsigned> one_way = {0x00B5, 0x01C5, 0x01C8, 0x01CB, 0x01F2, 0x0345, 0x03C2,
                                        0x03D0, 0x03D1, 0x03D5, 0x03D6, 0x03F0, 0x03F1, 0x03F5,
                                        0x1C80, 0x1C81, 0x1C82, 0x1C83, 0x1C84, 0x1C85, 0x1C86,
                                        0x1C87, 0x1C88, 0x1E9B, 0x1FBE};
    std::string missed, extra;
    const auto hex = [](unsigned u) {
        char text[8];
        std::snprintf(text, sizeof text, " %04X", u);
        return std::string(text);
    };
    for (unsigned u = 0; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        const auto c = static_cast<wchar_t>(u);
        const wchar_t theirs = windows_upcase(c);
        if (same(c, theirs) && names::upcase(c) != names::upcase(theirs)) missed += hex(u);
        const auto ours = static_cast<wchar_t>(names::upcase(c));
        if (!same(c, ours) && !one_way.contains(u)) extra += hex(u);
    }
    EXPECT_EQ(missed, "") << "units Windows folds and the table does not";
    EXPECT_EQ(extra, "") << "units the table folds and Windows does not";
    // The letters the table leaves alone on purpose, as Windows does.
    for (const auto& [a, b] : {std::pair{L'ı', L'I'}, {L'ſ', L'S'}, {L'ß', L'ẞ'}}) EXPECT_FALSE(same(a, b));
    for (const auto& [a, b] : {std::pair{L'ā', L'Ā'}, {L'ÿ', L'Ÿ'}, {L'ａ', L'Ａ'}, {L'я', L'Я'}})
        EXPECT_TRUE(same(a, b));
}

// Names from a Russian zip tool (code page 866, not flagged UTF-8) become the right Windows names,
// and a name Windows refuses is skipped instead of failing the whole unpacking.
TEST(PlatformWindows, ArchiveNamesBecomeWindowsNames) {
    Scratch dir;
    int err = 0;
    zip_t* zip = zip_open(dir.utf8("names.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(zip, nullptr) << err;
    const std::pair<std::string, zip_flags_t> entries[] = {
        {"\x8c\xae\xa4\xeb/\x82\xa5\xab\xac\xae\xe0\xa0.esp", ZIP_FL_ENC_CP437}, // "Моды/Велмора.esp"
        {"Моды/what?.esp", ZIP_FL_ENC_UTF_8},
        {"Моды/a|b.esp", ZIP_FL_ENC_UTF_8},
        {"Моды/ok.esp", ZIP_FL_ENC_UTF_8}};
    for (const auto& [name, flags] : entries) {
        zip_source_t* src = zip_source_buffer(zip, name.data(), name.size(), 0);
        ASSERT_GE(zip_file_add(zip, name.c_str(), src, flags), 0) << zip_strerror(zip);
    }
    ASSERT_EQ(zip_close(zip), 0);
    auto [tx, rx] = make_channel<appcore::Progress>();
    auto r = appcore::extract_archive(dir.utf8("names.zip"), dir.utf8("out"), std::move(tx), false);
    ASSERT_TRUE(r) << r.error().detail;
    std::vector<std::wstring> names;
    for (const auto& e : sfs::directory_iterator(dir.path("out/Моды")))
        names.push_back(e.path().filename().wstring());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"ok.esp", L"Велмора.esp"}));
}

// A Russian Windows, as the players have it: ANSI code page 1251, OEM code page 866 and Russian
// system texts. scripts/test-wine runs these under Wine's ru_RU locale.
class RussianWindows : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), 1251u) << "run these under a Russian locale (scripts/test-wine does)";
        ASSERT_EQ(GetOEMCP(), 866u);
    }
};

// The C++ library words the system's errors (a folder std::filesystem cannot remove, a file held
// open) through the ANSI FormatMessage, in code page 1251; the log and the error panel are UTF-8.
TEST_F(RussianWindows, SystemErrorTextsAreUtf8) {
    Scratch dir;
    sfs::create_directories(dir.path("папка"));
    std::ofstream(dir.path("папка/файл.txt"), std::ios::binary) << "x";
    std::error_code ec;
    sfs::remove(dir.path("папка"), ec);
    ASSERT_TRUE(ec);
    ASSERT_EQ(ec.category(), std::system_category());
    const std::string text = platform::error_message(ec);
    std::cout << "the library's text: " << utils::text::sanitize_utf8(ec.message())
              << "\nthe launcher's text: " << text << "\n";
    EXPECT_TRUE(utils::text::is_valid_utf8(text)) << utils::text::sanitize_utf8(text);
    EXPECT_TRUE(text.find("\xd0") != std::string::npos || text.find("\xd1") != std::string::npos)
        << "Russian, in UTF-8: " << text;
}

// cmd.exe reads a batch file in the OEM code page: patch.cmd is written in it, and a name it cannot
// hold is refused rather than turned into a look-alike ("é" into "e").
TEST_F(RussianWindows, BatchFilesAreWrittenInTheOemCodePage) {
    EXPECT_EQ(platform::to_batch_file_text("--content=\"Моды Велмора.esp\""),
              "--content=\"\x8c\xae\xa4\xeb \x82\xa5\xab\xac\xae\xe0\xa0.esp\"");
    EXPECT_EQ(platform::to_batch_file_text("ё №1"), "\xf1 \xfc"
                                                    "1");
    for (const char* missing : {"Café.esp", "€.bsa", "日本.esp", "\xd0"})
        EXPECT_FALSE(platform::to_batch_file_text(missing)) << missing;
}

// Not a test of its own: the program StartedProgramIsEndedAndItsFileFreed starts and ends.
TEST(PlatformWindowsHelper, DISABLED_WaitsToBeEnded) {
    std::this_thread::sleep_for(60s);
}

} // namespace

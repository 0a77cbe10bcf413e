#pragma once
// The one boundary to the operating system. Everything above it speaks UTF-8 text paths;
// platform_windows.cpp and platform_posix.cpp implement it for their systems.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "utils/result.hpp"

namespace velmora::platform {

#ifdef _WIN32
inline constexpr bool IS_WINDOWS = true;
#else
inline constexpr bool IS_WINDOWS = false;
#endif
// The separator of the paths this system writes (Windows also reads "/").
inline constexpr char PATH_SEPARATOR = IS_WINDOWS ? '\\' : '/';

// UTF-8 text <-> file-system path (UTF-16 on Windows).
std::filesystem::path to_path(const std::string& utf8);
std::string from_path(const std::filesystem::path& p);

// File names (or whole paths) as this system's file systems compare them: Windows without regard
// to case, by the upper-case table NTFS uses; POSIX byte for byte. `file_name_key` gives the names
// that compare the same one key, for sets and maps.
bool same_file_name(std::string_view a, std::string_view b);
std::string file_name_key(std::string_view name);

std::optional<std::string> get_env(const char* name);

// An error code's text for the log and the error panel, in UTF-8. On Windows the C++ library words
// the system's codes (what std::filesystem reports) through the ANSI FormatMessage, in the ANSI code
// page (1251 on a Russian Windows): those are worded here through FormatMessageW instead.
std::string error_message(const std::error_code& ec);

// Known folders. Documents follows redirection (Windows known folder, XDG user dir on Linux).
std::optional<std::string> documents_dir();
std::optional<std::string> profile_dir();

// Absolute path of the running executable.
std::optional<std::string> own_executable_path();

// Starts a program detached from the launcher, without a console window and without a shell:
// the arguments reach the program exactly as given. A bare name is looked up on PATH on POSIX and
// only in the system folder on Windows (never beside the launcher or in the working folder).
// platform::ChildProcess (process.hpp) starts a program the same way and keeps a hold on it.
Result<> start_detached(const std::string& program, const std::vector<std::string>& args,
                        const std::string& working_dir = {});

// Runs a batch file of the working folder through the Windows command interpreter, detached and
// without a console window: "cmd /c <file>" on Windows, "wine cmd /c <file>" elsewhere (the client
// is a Windows program).
Result<> start_batch_file(const std::string& batch_file);

// The first bytes every executable of this system starts with ("MZ", "\x7fELF").
std::string_view executable_magic();
// How much of a file's start `is_own_executable` reads.
inline constexpr std::size_t EXECUTABLE_HEADER_BYTES = 4096;
// The stricter check of a file's first bytes: a whole header of an executable this system runs (PE
// for x86 or x64 on Windows; ELF of this class and machine elsewhere).
bool is_own_executable(std::string_view header);
// Lets everyone run the file (POSIX execute bits); nothing to do on Windows.
Result<> mark_executable(const std::string& path);

// Opens a folder or an address with the desktop's default handler, never through a shell.
Result<> open_with_default_handler(const std::string& target);

// True when the current user cannot write the file or folder (Windows: read-only attribute).
bool is_read_only(const std::string& path);

// True when the path itself is a symbolic link or, on Windows, any reparse point (a junction too):
// a folder walk that deletes must not pass through it.
bool is_link(const std::string& path);

// Finds a program on PATH; empty when absent.
std::optional<std::string> find_on_path(const std::string& program);

// Hands the heap's free pages back to the system. Start-up frees far more than the launcher keeps
// (decoded pictures, the font atlas' staging copies, the OpenGL driver's shader compiler), and the
// allocator would otherwise keep all of it resident for the whole run.
void release_free_memory();

// Caps the allocator at two heaps (the main thread's and one that all other threads share), called
// first thing in main. By default every thread that ever allocates at once with another gets a heap
// of its own, and each keeps its free pages and padding resident for the run (about 0.7 MB on the
// main page). The launcher's threads allocate little in their loops, so they seldom wait on the
// shared heap's lock. Large blocks are always the system's own mappings, returned when freed.
void limit_heaps();

// Keeps whichever XInput library is loaded (GLFW loads one for game controllers) until the process
// ends. Wine's XInput polls the controllers on a thread of its own; unloading the library stops
// that thread but unmaps the code before the thread has returned into it, so shutting the window
// library down (every close, a self-update's hand-over) can crash the launcher on that thread.
// Nothing to do off Windows.
void keep_xinput_loaded();

// On Windows the launcher speaks to the Win32 clipboard itself; elsewhere the window layer uses
// GLFW's, and these report that there is none.
inline constexpr bool HAS_OWN_CLIPBOARD = IS_WINDOWS;
Result<> set_clipboard_text(const std::string& utf8);
std::optional<std::string> get_clipboard_text();

// Facts about the machine as the system keeps them, for the machine's description.
// A text or number value under HKEY_LOCAL_MACHINE; nothing when absent, and off Windows.
std::optional<std::string> machine_registry_text(const std::string& key, const std::string& value);
std::optional<std::uint32_t> machine_registry_number(const std::string& key, const std::string& value);
// The kernel's release (uname); nothing on Windows.
std::optional<std::string> kernel_release();
// Installed physical memory; 0 when the system does not say.
std::uint64_t physical_memory_bytes();
// Logical processors in all processor groups; 0 when the system does not say.
unsigned logical_processor_count();

} // namespace velmora::platform

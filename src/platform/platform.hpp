#pragma once
// The one boundary to the operating system. Everything above it speaks UTF-8 text paths;
// platform_windows.cpp and platform_posix.cpp implement it for their systems.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace velmora::platform {

// UTF-8 text <-> file-system path (UTF-16 on Windows).
std::filesystem::path to_path(const std::string& utf8);
std::string from_path(const std::filesystem::path& p);

std::optional<std::string> get_env(const char* name);

// Known folders. Documents follows redirection (Windows known folder, XDG user dir on Linux).
std::optional<std::string> documents_dir();
std::optional<std::string> profile_dir();

// Absolute path of the running executable.
std::optional<std::string> own_executable_path();

// Starts a program detached from the launcher, without a console window and without a shell:
// the arguments reach the program exactly as given. A bare name is looked up on PATH on POSIX and
// only in the system folder on Windows (never beside the launcher or in the working folder).
Result<> start_detached(const std::string& program, const std::vector<std::string>& args,
                        const std::string& working_dir = {});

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

#ifdef _WIN32
// The Win32 clipboard; elsewhere the window layer uses GLFW's clipboard.
Result<> set_clipboard_text(const std::string& utf8);
std::optional<std::string> get_clipboard_text();
#endif

} // namespace velmora::platform

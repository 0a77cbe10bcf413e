/*
 * POSIX implementation of the platform boundary: paths are the UTF-8 bytes as they stand, names
 * compare byte for byte, and system facts come from the C library, /proc and uname. Folders,
 * addresses and batch files are opened through start_detached with xdg-open or wine, and
 * executables are recognised by their ELF header. The registry and clipboard calls report nothing,
 * and the allocator tuning is compiled in only under glibc.
 */
#include "platform/platform.hpp"

#include "platform/file.hpp"
#include "platform/little_endian.hpp"

#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fstream>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>

namespace velmora::platform {

std::filesystem::path to_path(const std::string& utf8) {
    return std::filesystem::path(utf8);
}
std::string from_path(const std::filesystem::path& p) {
    return p.string();
}

bool same_file_name(std::string_view a, std::string_view b) {
    return a == b;
}

std::string file_name_key(std::string_view name) {
    return std::string(name);
}

std::string error_message(const std::error_code& ec) {
    return ec.message();
}

std::optional<std::string> get_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> profile_dir() {
    auto home = get_env("HOME");
    if (!home || home->empty()) return std::nullopt;
    return home;
}

namespace {
// Reads XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Docs".
std::optional<std::string> xdg_documents(const std::string& home) {
    // XDG_CONFIG_HOME, when set, replaces ~/.config; a file that cannot be opened ends the loop at
    // once and gives nothing.
    std::string config = get_env("XDG_CONFIG_HOME").value_or(home + "/.config");
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DOCUMENTS_DIR=";
        // rfind at position 0 tests for the prefix; the first matching line decides, whether or
        // not its value is usable.
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // Example: "$HOME/Docs" with home /home/u becomes /home/u/Docs; 5 is the length of
        // "$HOME". A value that is still not absolute after this is refused.
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (value.empty() || value.front() != '/') return std::nullopt;
        return value;
    }
    return std::nullopt;
}
} // namespace

std::optional<std::string> documents_dir() {
    auto home = profile_dir();
    if (!home) return std::nullopt;
    // ~/Documents is used when user-dirs.dirs gives no absolute path.
    if (auto xdg = xdg_documents(*home)) return xdg;
    return *home + "/Documents";
}

std::optional<std::string> own_executable_path() {
    std::error_code ec;
    // /proc/self/exe is a link to the running binary; any error reading it gives nothing.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return p.string();
}

std::optional<std::string> find_on_path(const std::string& program) {
    // A name that contains a slash is returned unchecked; only bare names are searched.
    if (program.find('/') != std::string::npos) return program;
    auto path = get_env("PATH");
    if (!path) return std::nullopt;
    std::size_t start = 0;
    // The <= lets a trailing colon yield one last empty entry, and empty entries mean the working
    // folder: "/bin:" tries /bin, then ".".
    while (start <= path->size()) {
        auto end = path->find(':', start);
        if (end == std::string::npos) end = path->size();
        std::string dir = path->substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + program;
        // The first folder in PATH order whose file the caller may execute wins.
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

Result<> open_with_default_handler(const std::string& target) {
    return start_detached("xdg-open", {target});
}

Result<> start_batch_file(const std::string& batch_file) {
    return start_detached("wine", {"cmd", "/c", batch_file});
}

std::string_view executable_magic() {
    return "\x7f"
           "ELF";
}

bool is_own_executable(std::string_view header) {
    // 64 bytes covers a whole 64-bit ELF header, so the reads at offsets 16 and 18 stay in range.
    if (!header.starts_with(executable_magic()) || header.size() < 64) return false;
    // ELF class byte: 2 for 64-bit, 1 for 32-bit, chosen from this build's pointer size.
    constexpr unsigned char own_class = sizeof(void*) == 8 ? 2 : 1;
#if defined(__x86_64__)
    constexpr unsigned own_machine = 62;
#elif defined(__i386__)
    constexpr unsigned own_machine = 3;
#elif defined(__aarch64__)
    constexpr unsigned own_machine = 183;
#else
    // On other architectures the machine field is not checked.
    constexpr unsigned own_machine = 0;
#endif
    // e_type at offset 16: 2 is an executable, 3 a shared object (the type position-independent
    // executables carry).
    const unsigned type = read_le(header, 16, 2);
    // Byte 5 equal to 1 means little-endian data, the order read_le assumes; offset 18 holds
    // e_machine (62 x86-64, 3 i386, 183 AArch64).
    return static_cast<unsigned char>(header[4]) == own_class && header[5] == 1 && (type == 2 || type == 3) &&
           (own_machine == 0 || read_le(header, 18, 2) == own_machine);
}

Result<> mark_executable(const std::string& path) {
    std::error_code ec;
    // perm_options::add keeps the existing bits and only sets the three execute bits.
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
    if (ec) return fail(kind_of_errno(ec.value()), "cannot make " + path + " executable: " + ec.message());
    return {};
}

bool is_read_only(const std::string& path) {
    // Like the Windows attribute: a file without the owner's write bit is read-only even for root,
    // who could write it anyway.
    struct stat st {};
    // A path that cannot be stat'ed counts as writable, so a missing file is never reported
    // read-only.
    if (::stat(path.c_str(), &st) != 0) return false;
    if ((st.st_mode & S_IWUSR) == 0) return true;
    // With the owner's write bit set, access decides for the real user, for example on a file
    // owned by someone else.
    return ::access(path.c_str(), W_OK) != 0;
}

bool is_link(const std::string& path) {
    struct stat st {};
    // lstat examines the link itself rather than its target; a path that does not exist is not a
    // link.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Result<> set_clipboard_text(const std::string&) {
    return fail("no system clipboard of the launcher's own here");
}
std::optional<std::string> get_clipboard_text() {
    return std::nullopt;
}

std::optional<std::string> machine_registry_text(const std::string&, const std::string&) {
    return std::nullopt;
}
std::optional<std::uint32_t> machine_registry_number(const std::string&, const std::string&) {
    return std::nullopt;
}

std::optional<std::string> kernel_release() {
    struct utsname uts {};
    if (::uname(&uts) != 0) return std::nullopt;
    return std::string(uts.release);
}

std::uint64_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 on failure, so both values must be positive; the product is formed in 64
    // bits so it cannot overflow a 32-bit long.
    return pages > 0 && page_size > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
               : 0;
}

unsigned logical_processor_count() {
    // hardware_concurrency returns 0 when the count is unknown, which matches this function's
    // rule.
    return std::thread::hardware_concurrency();
}

// malloc_trim(0) returns free heap pages to the system and keeps no padding at the top of the
// heap; without glibc nothing happens.
void release_free_memory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

// M_ARENA_MAX of 2 limits glibc to two arenas; main calls this before other threads allocate, so
// no extra arenas exist yet. 4 << 20 is 4194304 bytes.
void limit_heaps() {
#ifdef __GLIBC__
    ::mallopt(M_ARENA_MAX, 2);
    // Blocks of 4 MiB and more (decoded pictures) go back to the system when freed. By default the
    // threshold rises to the size of each such block freed, and from then on 16 MiB of pixels
    // decoded and let go stay resident; Windows hands blocks this large back on its own.
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
}

void keep_xinput_loaded() {}

} // namespace velmora::platform

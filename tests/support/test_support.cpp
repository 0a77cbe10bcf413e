/*
 * File-system helpers for tests: a uniquely named temporary folder removed on destruction, a
 * scoped change of the working folder, a guard that makes a folder refuse new files, and
 * whole-file read, write and tree listing. UnwritableFolder first removes the write permission and
 * probes with a real file creation; only when that still succeeds does it fall back to the
 * immutable flag, and its destructor undoes the flag before restoring the permissions.
 */
#include "support/test_support.hpp"

#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora::test {

TempDir::TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        auto p = std::filesystem::temp_directory_path() / ("velmora-test-" + std::to_string(rd()));
        // create_directory returns false when the name already exists, so a collision just tries
        // another random name; after 100 collisions the constructor throws.
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // Write permission is given back to the top folder first so a folder left read-only can still
    // be emptied; errors are swallowed so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::str(std::string_view rel) const {
    // An empty relative path yields the folder itself.
    return rel.empty() ? path_.string() : (path_ / rel).string();
}

// The old folder is captured in the initialiser, before the change.
ScopedCwd::ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}
ScopedCwd::~ScopedCwd() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if the old folder is gone.
    std::filesystem::current_path(old_, ec);
}

namespace {
// Sets or clears the immutable flag of a folder; false when the file system or the user cannot.
bool set_immutable(const std::filesystem::path& dir, bool on) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // Read, change one bit, write back, so the folder's other flags are kept.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Whether a new file can be made in `dir` now.
bool can_create_in(const std::filesystem::path& dir) {
    const auto probe = dir / ".velmora-test-probe";
    // O_EXCL makes the probe a real creation of a new file; it is removed again at once.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}
} // namespace

UnwritableFolder::UnwritableFolder(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::permissions(dir_,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The probe failing means the permission alone is enough; for a user it does not stop, the
    // flag is tried next.
    if (!can_create_in(dir_)) {
        active_ = true;
        return;
    }
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    // Full permissions come back first, so the folder's refusal rests on the flag alone.
    immutable_ = set_immutable(dir_, true);
    active_ = immutable_ && !can_create_in(dir_);
}

UnwritableFolder::~UnwritableFolder() {
    // The flag goes first, since an immutable folder's permissions cannot be changed.
    if (immutable_) set_immutable(dir_, false);
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
}

void write_text(const std::filesystem::path& p, std::string_view content) {
    // Missing parent folders are created; the file is truncated and written as raw bytes.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::set<std::string> list_tree(const std::filesystem::path& root) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        out.insert(e.path().lexically_relative(root).generic_string() + (e.is_directory() ? "/" : ""));
    return out;
}

} // namespace velmora::test

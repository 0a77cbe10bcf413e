#pragma once
// Helpers shared by the tests: fresh temporary folders and small file fixtures.
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace velmora::test {

// A fresh folder under the system temp folder, removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str(std::string_view rel = {}) const;

private:
    std::filesystem::path path_;
};

// Runs the test body with the working folder set to `dir`, restoring it afterwards.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();

private:
    std::filesystem::path old_;
};

// Makes a folder refuse new files and deletions while the object lives: its write permission goes,
// or, for root whom permissions do not stop, it is made immutable (chattr +i). `active()` is false
// where neither holds (a file system without the flag): the test skips then.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::filesystem::path& dir);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool active() const { return active_; }

private:
    std::filesystem::path dir_;
    bool immutable_ = false;
    bool active_ = false;
};

void write_text(const std::filesystem::path& p, std::string_view content);
std::string read_text(const std::filesystem::path& p);
// Every file and folder under `root`, relative and "/"-separated; folders end with "/".
std::set<std::string> list_tree(const std::filesystem::path& root);

} // namespace velmora::test

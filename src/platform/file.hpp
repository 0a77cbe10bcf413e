#pragma once
// A file opened by UTF-8 path the way the launcher's writers need it, the same on every system:
// Windows opens through the UTF-16 path and spells the flags, the flush to disk and the 64-bit
// offsets differently. The stream underneath is buffered stdio.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::platform {

class File {
public:
    enum class Mode {
        Replace,   // write; created, or emptied when it exists
        Append,    // write at the end; created when missing
        CreateNew, // read and write; fails when anything is at the path, a symbolic link too
    };

    // The error's kind tells a missing folder and a refused write apart.
    static Result<File> open(const std::string& path, Mode mode);

    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File(); // closes without reporting: call close() where a failure matters

    explicit operator bool() const { return stream_ != nullptr; }
    std::FILE* stream() const { return stream_; } // for setvbuf

    Result<> write(std::string_view data);
    // Flushes the buffer and then the system's cache to the disk itself.
    Result<> sync();
    // Empties the file and goes back to its start.
    Result<> truncate();
    // The size, leaving the position at the end.
    Result<std::int64_t> seek_end();
    Result<> close();

private:
    explicit File(std::FILE* stream) : stream_(stream) {}
    std::FILE* stream_ = nullptr;
};

// The kind of a C library error number: missing, refused, already there, a name the system will not
// take, or any other input/output failure.
ErrorKind kind_of_errno(int err);

} // namespace velmora::platform

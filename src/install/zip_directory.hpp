#pragma once
// The directory of a ZIP archive read from pieces of it, so that a repair can fetch a remote
// archive's end, then its central directory, then only the entries it needs. ZIP64 records are
// understood; everything is checked against the archive's size, since the bytes come from the
// network.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.hpp"

namespace velmora::install::zip {

// How much of an archive's end holds the end record whatever its comment: the record (22 bytes), the
// longest comment (65535) and the ZIP64 locator (20) and record (56) before it.
inline constexpr std::uint64_t TAIL_LENGTH = 22 + 65535 + 20 + 56;

struct DirectoryLocation {
    std::uint64_t offset = 0; // of the central directory
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    // Where the ZIP64 end record lies when the tail did not hold it; the caller fetches 56 bytes there
    // and calls read_zip64_end_record.
    std::optional<std::uint64_t> zip64_record_at;
};

// Finds the end record in `tail` (bytes [tail_first, tail_first + tail.size()) of an archive of
// `archive_size` bytes), following the ZIP64 locator when there is one.
Result<DirectoryLocation> find_directory(std::string_view tail, std::uint64_t tail_first,
                                         std::uint64_t archive_size);
// Completes a location whose ZIP64 end record lay outside the tail.
Result<DirectoryLocation> read_zip64_end_record(std::string_view record, std::uint64_t archive_size);

struct Entry {
    std::string name; // as stored (bytes), for matching only: it never chooses where anything is written
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t header_offset = 0; // of the local header
    // Where the entry's bytes end: the next entry's local header or the directory. What a ranged fetch
    // asks for is [header_offset, span_end).
    std::uint64_t span_end = 0;
};

// The entries of the directory bytes; each entry's span is checked to lie before the directory and
// to hold at least its header and compressed data.
Result<std::vector<Entry>> read_directory(std::string_view directory, const DirectoryLocation& location);

// Local header: 30 bytes, then the name and the extra field; the data starts after them.
inline constexpr std::size_t LOCAL_HEADER_SIZE = 30;
// The length of name + extra field that follows a local header, or an error when `header` (30 bytes)
// is not one.
Result<std::size_t> local_header_tail(std::string_view header);

} // namespace velmora::install::zip

/*
 * Reads a ZIP archive's layout from separate byte pieces. find_directory scans a tail of the
 * archive for the end record and follows a ZIP64 locator: it reads the ZIP64 end record from the
 * tail, or returns its offset for the caller to fetch and pass to read_zip64_end_record. The
 * resulting location bounds the central directory, whose bytes read_directory turns into entries
 * with spans. local_header_tail then gives each entry's name-plus-extra length. Offsets and counts
 * are checked against sizes before use and turn into Invalid errors.
 */
#include "install/zip_directory.hpp"

#include <algorithm>

namespace velmora::install::zip {

namespace {

// Record signatures as le reads them, and the lengths of each record's fixed part before any name,
// extra field or comment.
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t CENTRAL_SIZE = 46;
// A directory entry takes at least 46 bytes: more entries than that allows are a lie.
constexpr std::uint64_t MIN_ENTRY_BYTES = CENTRAL_SIZE;

// Little-endian: byte i is shifted by 8*i, so bytes 0x34 0x12 with width 2 give 0x1234. The caller
// must keep at + width within bytes.
std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

Error invalid(std::string detail) {
    return Error{"archive: " + std::move(detail), ErrorKind::Invalid};
}

// The bounds test is written as a subtraction so offset + size cannot overflow. For example,
// offset 100, size 50 and end 140 give 50 > 40, which is refused. Separately, a 460-byte directory
// allows at most 10 entries.
Result<DirectoryLocation> checked(DirectoryLocation location, std::uint64_t end_of_directory) {
    if (location.offset > end_of_directory || location.size > end_of_directory - location.offset)
        return std::unexpected(invalid("central directory lies outside the archive"));
    if (location.entries > location.size / MIN_ENTRY_BYTES)
        return std::unexpected(invalid("more entries announced than the directory can hold"));
    return location;
}

} // namespace

// Offset 24 holds the entries on this disk and offset 32 holds the total; they differ only in a
// split archive.
Result<DirectoryLocation> read_zip64_end_record(std::string_view record, std::uint64_t archive_size) {
    if (record.size() < ZIP64_END_SIZE || le(record, 0, 4) != ZIP64_END_SIGNATURE)
        return std::unexpected(invalid("no ZIP64 end record where the locator points"));
    DirectoryLocation location;
    location.entries = le(record, 32, 8);
    location.size = le(record, 40, 8);
    location.offset = le(record, 48, 8);
    if (le(record, 24, 8) != location.entries)
        return std::unexpected(invalid("split archives are not supported"));
    return checked(location, archive_size);
}

// `tail` is assumed to end where the archive ends, which is why the comment length must reach
// exactly tail.size().
Result<DirectoryLocation> find_directory(std::string_view tail, std::uint64_t tail_first,
                                         std::uint64_t archive_size) {
    if (tail.size() < END_SIZE) return std::unexpected(invalid("too short for a ZIP archive"));
    // The last end signature whose comment length reaches exactly to the end of the archive.
    std::optional<std::size_t> found;
    // Starts at the last position where a 22-byte record fits and walks backwards. The
    // post-decrement in the test still visits at = 0. For example, a 100-byte tail with a record
    // at 78 and a zero-length comment gives 78 + 22 + 0 = 100.
    for (std::size_t at = tail.size() - END_SIZE + 1; at-- > 0;) {
        if (le(tail, at, 4) == END_SIGNATURE && at + END_SIZE + le(tail, at + 20, 2) == tail.size()) {
            found = at;
            break;
        }
    }
    if (!found) return std::unexpected(invalid("no end of central directory record"));
    const std::size_t end = *found;
    // The disk numbers at +4 and +6 must both be zero.
    if (le(tail, end + 4, 2) != 0 || le(tail, end + 6, 2) != 0)
        return std::unexpected(invalid("split archives are not supported"));
    DirectoryLocation location;
    location.entries = le(tail, end + 10, 2);
    location.size = le(tail, end + 12, 4);
    location.offset = le(tail, end + 16, 4);
    const std::uint64_t end_offset = tail_first + end;
    // An all-ones field means the real value lives in the ZIP64 end record.
    const bool maybe_zip64 =
        location.entries == 0xFFFF || location.size == 0xFFFFFFFF || location.offset == 0xFFFFFFFF;
    // The 20-byte locator sits right before the end record, and its field at +8 is the ZIP64 end
    // record's absolute offset.
    if (end >= LOCATOR_SIZE && le(tail, end - LOCATOR_SIZE, 4) == ZIP64_LOCATOR_SIGNATURE) {
        const std::uint64_t record_at = le(tail, end - LOCATOR_SIZE + 8, 8);
        // The 56-byte record must end no later than the locator starts. The test uses subtractions
        // to avoid overflow; end >= 20 keeps end_offset - 20 from wrapping.
        if (record_at > end_offset - LOCATOR_SIZE || end_offset - LOCATOR_SIZE - record_at < ZIP64_END_SIZE)
            return std::unexpected(invalid("ZIP64 locator points outside the archive"));
        if (record_at >= tail_first)
            return read_zip64_end_record(tail.substr(record_at - tail_first), archive_size);
        // The 16/32-bit values are returned unchecked here; the caller's later
        // read_zip64_end_record supplies and checks the real ones.
        location.zip64_record_at = record_at;
        return location;
    }
    if (maybe_zip64) return std::unexpected(invalid("ZIP64 values without a ZIP64 locator"));
    (void)archive_size;
    // Without ZIP64, the directory must end by the end record's own offset, which is tighter than
    // archive_size.
    return checked(location, end_offset);
}

Result<std::vector<Entry>> read_directory(std::string_view directory, const DirectoryLocation& location) {
    // The size must match exactly, so the walk below reads only bytes the location announced.
    if (directory.size() != location.size)
        return std::unexpected(invalid("central directory of the wrong size"));
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(location.entries));
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < location.entries; ++i) {
        if (directory.size() - at < CENTRAL_SIZE || le(directory, at, 4) != CENTRAL_SIGNATURE)
            return std::unexpected(invalid("central directory entry " + std::to_string(i) + " is broken"));
        Entry e;
        e.flags = static_cast<std::uint16_t>(le(directory, at + 8, 2));
        e.method = static_cast<std::uint16_t>(le(directory, at + 10, 2));
        e.crc32 = static_cast<std::uint32_t>(le(directory, at + 16, 4));
        e.compressed_size = le(directory, at + 20, 4);
        e.size = le(directory, at + 24, 4);
        const std::size_t name_length = le(directory, at + 28, 2);
        const std::size_t extra_length = le(directory, at + 30, 2);
        const std::size_t comment_length = le(directory, at + 32, 2);
        // The disk number at 34 may also be all ones, the ZIP64 placeholder.
        if (le(directory, at + 34, 2) != 0 && le(directory, at + 34, 2) != 0xFFFF)
            return std::unexpected(invalid("split archives are not supported"));
        e.header_offset = le(directory, at + 42, 4);
        const std::size_t record = CENTRAL_SIZE + name_length + extra_length + comment_length;
        if (directory.size() - at < record)
            return std::unexpected(invalid("central directory entry " + std::to_string(i) + " is cut"));
        e.name = std::string(directory.substr(at + CENTRAL_SIZE, name_length));
        // ZIP64 extra field: the 64-bit values, in this order, of the fields that hold all ones.
        std::string_view extra = directory.substr(at + CENTRAL_SIZE + name_length, extra_length);
        // Each block is an id (2 bytes), a length (2 bytes) and data. A block longer than what
        // remains ends the walk without an error.
        while (extra.size() >= 4) {
            const std::size_t id = le(extra, 0, 2), length = le(extra, 2, 2);
            if (length > extra.size() - 4) break;
            if (id == 0x0001) {
                std::string_view values = extra.substr(4, length);
                std::size_t pos = 0;
                auto take = [&](std::uint64_t& field) -> bool {
                    if (pos + 8 > values.size()) return false;
                    field = le(values, pos, 8);
                    pos += 8;
                    return true;
                };
                // Short-circuit: only fields that were all ones take 8 bytes, in the order size,
                // compressed, offset. If only header_offset is all ones, the first 8 bytes are the
                // offset.
                if ((e.size == 0xFFFFFFFF && !take(e.size)) ||
                    (e.compressed_size == 0xFFFFFFFF && !take(e.compressed_size)) ||
                    (e.header_offset == 0xFFFFFFFF && !take(e.header_offset)))
                    return std::unexpected(invalid("ZIP64 extra field of \"" + e.name + "\" is cut"));
            }
            extra.remove_prefix(4 + length);
        }
        entries.push_back(std::move(e));
        at += record;
    }
    // Each entry's bytes reach to the next entry's header (or to the directory).
    std::vector<std::size_t> order(entries.size());
    // Indices sorted by header offset, so each entry's span ends at the next header in the file,
    // not the next in the directory.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return entries[a].header_offset < entries[b].header_offset;
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        Entry& e = entries[order[k]];
        // The last entry ends at the directory. For example, headers at 0 and 100 with compressed
        // size 60 pass (100 - 30 >= 60), while compressed size 80 is refused. Two entries with the
        // same offset get a span of 0 and are refused.
        e.span_end = k + 1 < order.size() ? entries[order[k + 1]].header_offset : location.offset;
        if (e.span_end < e.header_offset || e.span_end - e.header_offset < LOCAL_HEADER_SIZE ||
            e.span_end - e.header_offset - LOCAL_HEADER_SIZE < e.compressed_size)
            return std::unexpected(invalid("entry \"" + e.name + "\" overlaps the next one"));
    }
    return entries;
}

Result<std::size_t> local_header_tail(std::string_view header) {
    if (header.size() < LOCAL_HEADER_SIZE || le(header, 0, 4) != LOCAL_SIGNATURE)
        return std::unexpected(invalid("no local header where the directory points"));
    // The name length is at 26 and the extra length at 28; the data starts at header_offset + 30 +
    // this sum.
    return static_cast<std::size_t>(le(header, 26, 2) + le(header, 28, 2));
}

} // namespace velmora::install::zip

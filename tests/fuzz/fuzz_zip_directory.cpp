// The archive directory reader on bytes from the network: the first half is taken as an archive's
// tail, the rest as its directory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "install/zip_directory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace zip = velmora::install::zip;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto location = zip::find_directory(bytes, 0, bytes.size());
    if (location && !location->zip64_record_at && location->offset + location->size <= bytes.size())
        (void)zip::read_directory(bytes.substr(location->offset, location->size), *location);
    (void)zip::local_header_tail(bytes);
    return 0;
}

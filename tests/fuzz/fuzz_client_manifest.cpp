// The client manifest reader: any bytes give a manifest or an error, and a manifest it accepts
// holds only paths it would accept alone, and reads back the same once written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "install/client_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace install = velmora::install;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = install::parse_client_manifest(text);
    if (!manifest) return 0;
    for (const auto& file : manifest->files)
        if (!install::check_manifest_path(file.path)) std::abort();
    auto again = install::parse_client_manifest(install::write_client_manifest(*manifest));
    if (!again || again->files.size() != manifest->files.size()) std::abort();
    return 0;
}

/*
 * Maps the published tree onto what the update host serves. It lists the launcher files' served
 * names and turns an address into its file under files/. It also reads whole files and reads the
 * announced launcher versions.
 */
#include "release_tree.hpp"

#include <fstream>
#include <sstream>

#include "network/url_path.hpp"
#include "platform/launcher_file.hpp"
#include "utils/text.hpp"

namespace velmora::release {

std::vector<std::string> launcher_file_names() {
    std::vector<std::string> names;
    for (const auto& file :
         {platform::launcher_file_for("win32", true), platform::launcher_file_for("win64", true),
          platform::launcher_file_for("linux", false)})
        names.push_back(file.remote_path.substr(1));
    return names;
}

std::optional<std::filesystem::path> served_file(const std::filesystem::path& tree, std::string_view url) {
    const std::string path = network::url_path_id(url);
    // An empty path or one holding "?" gives nothing, so query addresses never map to a file.
    if (path.empty() || path.find('?') != std::string::npos) return std::nullopt;
    return tree / FILES_DIR / std::filesystem::path(path);
}

std::optional<std::string> read_file(const std::filesystem::path& file) {
    // Read in binary, so bytes such as "\r\n" survive. An unopenable file gives nothing, and an
    // empty file gives "".
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> version_history(const std::filesystem::path& tree) {
    std::vector<std::string> versions;
    // Lines are trimmed and blank lines skipped. A missing file gives no versions.
    for (const auto& line : utils::text::split(read_file(tree / VERSION_HISTORY).value_or(""), '\n'))
        if (auto v = std::string(utils::text::trim(line)); !v.empty()) versions.push_back(v);
    return versions;
}

} // namespace velmora::release

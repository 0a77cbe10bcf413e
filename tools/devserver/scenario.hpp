#pragma once
// The answers of the devserver, taken from a scenario folder (see README.md).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devserver {

struct Body {
    std::shared_ptr<const std::string> memory; // set for generated answers
    std::filesystem::path file;                // else the file streamed from disk
    std::uint64_t size = 0;
    std::string content_type;
};

struct Lookup {
    enum class Kind { Found, NotFound, Redirect } kind = Kind::NotFound;
    Body body;
    std::vector<std::string> locations; // one Location header each
};

class Scenario {
public:
    // `https_base` and `http_base` replace "{HTTPS}" and "{HTTP}" in the JSON files.
    Scenario(std::filesystem::path root, std::string https_base, std::string http_base);
    // Empty when the optional maps read fine.
    const std::string& load_error() const { return load_error_; }

    // `path` is the decoded request path; `rest_route` the query parameter of that name, if any.
    Lookup find(const std::string& path, const std::string& rest_route);

private:
    std::string substitute(std::string text) const;
    Lookup json_file(const std::filesystem::path& file);
    Lookup zipped(const std::filesystem::path& dir);
    std::string type_of(const std::string& request_path, const std::filesystem::path& file) const;
    // The full client of client/tes3mp: its archive (made once, on disk) and its manifest.
    Lookup client(const std::string& path);

    std::filesystem::path root_;
    std::string https_base_;
    std::string http_base_;
    std::string load_error_;
    std::map<std::string, std::string> content_types_;
    std::map<std::string, std::vector<std::string>> redirects_;
    std::mutex zip_mutex_;
    std::map<std::filesystem::path, std::shared_ptr<const std::string>> zips_;
    std::mutex client_mutex_;
    std::filesystem::path client_archive_;
    std::shared_ptr<const std::string> client_manifest_;
};

// A folder as a ZIP archive in memory: entries in name order with fixed times, so every request
// sees the same bytes and ranged requests fit together. Empty on failure.
std::shared_ptr<const std::string> zip_folder(const std::filesystem::path& dir);

// The same into a file, every entry named `prefix` + its path in `dir`; false on failure.
bool zip_folder_to_file(const std::filesystem::path& dir, const std::string& prefix,
                        const std::filesystem::path& archive);

// The client manifest of the files under `dir`, named `prefix` + their path, with `archive` as the
// archive's address: the format the launcher reads, made here independently of it.
std::string client_manifest_of(const std::filesystem::path& dir, const std::string& prefix,
                               const std::string& archive);

inline constexpr const char* CLIENT_MANIFEST_ROUTE = "/client/manifest.json";
inline constexpr const char* CLIENT_ARCHIVE_ROUTE = "/client/tes3mp-client.zip";

} // namespace devserver

/*
 * Answers devserver requests from a scenario folder. Scenario::find checks the redirects map
 * first, then the fixed /meta and catalogue routes, then a path under files/, and last the
 * generated client routes, and returns a Lookup whose body is either bytes in memory or a file to
 * stream. JSON answers get their {HTTPS} and {HTTP} placeholders replaced by the bases given to
 * the constructor. Folders named *.zip and the client folder become ZIP archives whose entries are
 * sorted and stamped with one fixed time, so repeated builds give identical bytes. In-memory zips
 * and the client manifest are built on first request and cached under their own mutexes, and the
 * large client archive is written once to disk.
 */
#include "scenario.hpp"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <zip.h>

namespace devserver {

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary, so line endings are not translated. It returns nothing only when
// the file cannot be opened, so an empty file gives an empty string.
std::optional<std::string> read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing file is not an error and gives an empty map. Bad JSON or a non-string value appends
// "path: reason" to `error`, and the entries read before the failure are kept.
std::map<std::string, std::string> read_map(const fs::path& p, std::string& error) {
    std::map<std::string, std::string> out;
    auto text = read_all(p);
    if (!text) return out;
    try {
        auto json = nlohmann::json::parse(*text);
        for (auto& [k, v] : json.items()) out[k] = v.get<std::string>();
    } catch (const std::exception& e) {
        error += p.string() + ": " + e.what() + "\n";
    }
    return out;
}

// Values are one address, or a list of addresses sent as that many Location headers.
std::map<std::string, std::vector<std::string>> read_redirects(const fs::path& p, std::string& error) {
    std::map<std::string, std::vector<std::string>> out;
    auto text = read_all(p);
    if (!text) return out;
    try {
        // A string value becomes a one-element list, so find() can treat every redirect alike. For
        // example, "/a": "{HTTPS}/b" gives one Location, and ["x","y"] gives two.
        auto json = nlohmann::json::parse(*text);
        for (auto& [k, v] : json.items()) {
            if (v.is_array())
                out[k] = v.get<std::vector<std::string>>();
            else
                out[k] = {v.get<std::string>()};
        }
    } catch (const std::exception& e) {
        error += p.string() + ": " + e.what() + "\n";
    }
    return out;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

// The request path as a path inside `base`, or nothing when it would leave it.
std::optional<fs::path> inside(const fs::path& base, const std::string& request_path) {
    // Only absolute URL paths that use forward slashes and hold no NUL are accepted. Backslashes
    // are refused because std::filesystem treats them as separators on Windows.
    if (request_path.empty() || request_path.front() != '/' || request_path.find('\\') != std::string::npos ||
        request_path.find('\0') != std::string::npos)
        return std::nullopt;
    fs::path rel = fs::path(request_path.substr(1)).lexically_normal();
    // Normalising first collapses ".." segments, so a result that still starts with ".." would
    // escape `base`. "/a/../../x" becomes "../x" and is refused, while "/a/../x" becomes "x". The
    // empty result from "/" is refused too.
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return std::nullopt;
    return base / rel;
}

} // namespace

namespace {

// Every entry gets this one timestamp, so an archive's bytes depend only on the folder's contents.
constexpr time_t FIXED_TIME = 1704067200; // 2024-01-01, any fixed moment will do

// Every file and folder under `dir` in name order, as entries named `prefix` + their path.
bool add_folder(zip_t* archive, const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        entries.push_back(it->path());
    // A listing error abandons the whole archive rather than producing one with entries missing.
    if (ec) return false;
    // Collecting every path before adding any lets them be sorted, so entry order does not depend
    // on the order the file system returns.
    std::sort(entries.begin(), entries.end());
    bool ok = true;
    for (const auto& p : entries) {
        std::string name = prefix + p.lexically_relative(dir).generic_string();
        zip_int64_t index = -1;
        if (fs::is_directory(p)) {
            index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the file only when the archive is closed. The source belongs to the
            // archive only once zip_file_add succeeds, which is why it is freed explicitly on
            // failure.
            zip_source_t* file = zip_source_file(archive, p.c_str(), 0, -1);
            if (file) index = zip_file_add(archive, name.c_str(), file, ZIP_FL_ENC_UTF_8);
            if (index < 0 && file) zip_source_free(file);
        }
        // A failed entry does not stop the loop. Once `ok` is false, later mtime calls are skipped
        // by short-circuiting, and the caller discards the archive.
        ok = ok && index >= 0 &&
             zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), FIXED_TIME, 0) == 0;
    }
    return ok;
}

// Computes the lowercase hex SHA-256 of a file read in 1 MiB chunks, so large client files are
// never held in memory whole. A 32-byte digest gives 64 characters.
std::string sha256_hex_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) EVP_DigestUpdate(ctx, buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        // The high nibble comes first, so byte 0xa7 becomes "a" then "7".
        out += "0123456789abcdef"[digest[i] >> 4];
        out += "0123456789abcdef"[digest[i] & 15];
    }
    return out;
}

} // namespace

std::shared_ptr<const std::string> zip_folder(const fs::path& dir) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty growable buffer source becomes the archive's destination, and zip_close writes the
    // finished archive into it.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) return nullptr;
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer);
        return nullptr;
    }
    // Without this extra reference, zip_close or zip_discard would free the buffer along with the
    // archive, and its bytes could not be read out below.
    zip_source_keep(buffer);
    if (!add_folder(archive, dir, "") || zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(buffer);
        return nullptr;
    }
    auto out = std::make_shared<std::string>();
    zip_stat_t st;
    // The buffer is read back in one call. A failed stat or open, or a short read, yields nullptr
    // rather than a truncated archive.
    if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        out->resize(st.size);
        zip_int64_t got = zip_source_read(buffer, out->data(), st.size);
        zip_source_close(buffer);
        if (got != static_cast<zip_int64_t>(st.size)) out.reset();
    } else {
        out.reset();
    }
    // Releases the reference kept above; `out` holds its own bytes.
    zip_source_free(buffer);
    return out;
}

bool zip_folder_to_file(const fs::path& dir, const std::string& prefix, const fs::path& archive_path) {
    std::error_code ec;
    fs::create_directories(archive_path.parent_path(), ec);
    // Writing to a .part file and renaming it last means `archive_path` only ever appears
    // complete. A leftover .part from an earlier run is removed first.
    const fs::path part = archive_path.string() + ".part";
    fs::remove(part, ec);
    int err = 0;
    zip_t* archive = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive) return false;
    if (!add_folder(archive, dir, prefix) || zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    // The result reports only whether the rename succeeded. A failure to create the parent folder
    // shows up as a failed zip_open instead.
    fs::rename(part, archive_path, ec);
    return !ec;
}

std::string client_manifest_of(const fs::path& dir, const std::string& prefix, const std::string& archive) {
    // Files the player or the launcher changes after installing: restored only when missing.
    static const std::vector<std::string> keep = {"tes3mp/openmw.cfg", "tes3mp/tes3mp-client-default.cfg",
                                                  "tes3mp/resources/updateId", "tes3mp/resources/updateTime"};
    // Only regular files are listed. Folders are implied by the paths and, unlike in add_folder,
    // get no entry.
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& file : files) {
        // Names are built as in add_folder, with `prefix` and forward slashes, so each manifest
        // path names an archive entry and can be compared directly with the keep list.
        const std::string path = prefix + file.lexically_relative(dir).generic_string();
        nlohmann::ordered_json entry = {
            {"path", path}, {"size", fs::file_size(file, ec)}, {"sha256", sha256_hex_of(file)}};
        // Only an exact path match sets "keep"; other entries omit the field.
        if (std::find(keep.begin(), keep.end(), path) != keep.end()) entry["keep"] = true;
        list.push_back(std::move(entry));
    }
    // The patch state, as the deployment's tool states it: the client's own record of its newest patch.
    std::uint64_t patch_time = 0;
    // The record is read from `dir` itself, without `prefix`. For the client folder this is the
    // file archived as tes3mp/resources/updateTime.
    if (auto recorded = read_all(dir / "resources/updateTime")) {
        try {
            // stoull skips leading whitespace, parses leading digits and throws when there are
            // none. So "123\n" gives 123, and text without a leading number falls back to 0.
            patch_time = std::stoull(*recorded);
        } catch (const std::exception&) {
            patch_time = 0;
        }
    }
    nlohmann::ordered_json out = {
        {"format", 2}, {"archive", archive}, {"patchTime", patch_time}, {"files", std::move(list)}};
    // ordered_json keeps keys in insertion order and the files are sorted, so the same folder
    // always gives the same text; dump(1) indents by one space.
    return out.dump(1) + "\n";
}

Scenario::Scenario(fs::path root, std::string https_base, std::string http_base)
    : root_(std::move(root)), https_base_(std::move(https_base)), http_base_(std::move(http_base)) {
    // Both readers append to load_error_, so it can report problems in either file. An absent file
    // leaves its map empty without an error.
    content_types_ = read_map(root_ / "content-types.json", load_error_);
    redirects_ = read_redirects(root_ / "redirects.json", load_error_);
}

std::string Scenario::substitute(std::string text) const {
    replace_all(text, "{HTTPS}", https_base_);
    replace_all(text, "{HTTP}", http_base_);
    return text;
}

Lookup Scenario::json_file(const fs::path& file) {
    auto text = read_all(file);
    // An unreadable file gives the default Lookup, whose kind is NotFound.
    if (!text) return {};
    Lookup found;
    found.kind = Lookup::Kind::Found;
    // The body is the substituted text, so the size sent is the size after replacement, not the
    // size of the file on disk.
    auto body = std::make_shared<std::string>(substitute(std::move(*text)));
    found.body.size = body->size();
    found.body.memory = std::move(body);
    found.body.content_type = "application/json; charset=utf-8";
    return found;
}

Lookup Scenario::zipped(const fs::path& dir) {
    std::shared_ptr<const std::string> data;
    {
        std::lock_guard lock(zip_mutex_);
        // operator[] inserts a null entry for a new folder, and a failed build stays null, so the
        // next request tries again. The lock is held while zipping, so the same archive is never
        // built twice at once; other zip requests wait meanwhile.
        auto& cached = zips_[dir];
        if (!cached) cached = zip_folder(dir);
        data = cached;
    }
    if (!data) return {};
    Lookup found;
    found.kind = Lookup::Kind::Found;
    found.body.size = data->size();
    // The body shares the cached bytes through the shared_ptr rather than copying them.
    found.body.memory = std::move(data);
    found.body.content_type = "application/zip";
    return found;
}

std::string Scenario::type_of(const std::string& request_path, const fs::path& file) const {
    // An entry in content-types.json, keyed by the exact request path, overrides the extension.
    if (auto it = content_types_.find(request_path); it != content_types_.end()) return it->second;
    static const std::map<std::string, std::string> by_extension = {
        {".json", "application/json; charset=utf-8"},
        {".zip", "application/zip"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".txt", "text/plain; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
    };
    auto ext = file.extension().string();
    // The extension is lowercased first, so "/img/A.PNG" looks up ".png" and gets image/png.
    // Anything not listed gets application/octet-stream.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (auto it = by_extension.find(ext); it != by_extension.end()) return it->second;
    return "application/octet-stream";
}

Lookup Scenario::find(const std::string& path, const std::string& rest_route) {
    // Redirects are checked before every other route, so a redirect entry can shadow /meta, a
    // catalogue entry or a real file.
    if (auto it = redirects_.find(path); it != redirects_.end()) {
        Lookup moved;
        moved.kind = Lookup::Kind::Redirect;
        for (const auto& location : it->second) moved.locations.push_back(substitute(location));
        return moved;
    }
    if (path == "/meta") return json_file(root_ / "meta.json");
    // A request for "/" with rest_route set is answered from the catalogue. Without rest_route,
    // "/" falls through to the files folder.
    if (path == "/" && !rest_route.empty()) {
        constexpr std::string_view prefix = "/vmmp/";
        if (!rest_route.starts_with(prefix)) return {};
        auto name = rest_route.substr(prefix.size());
        // Refusing '/', '\' and '.' keeps the name a single plain file name. So "/vmmp/x" reads
        // catalogue/x.json, and "/vmmp/../y" gives NotFound.
        if (name.empty() || name.find_first_of("/\\.") != std::string::npos) return {};
        return json_file(root_ / "catalogue" / (name + ".json"));
    }
    auto file = inside(root_ / "files", path);
    if (!file) return {};
    std::error_code ec;
    auto status = fs::status(*file, ec);
    // A path with nothing under files/ falls through to the generated client routes. A file placed
    // at a client route's path therefore takes precedence over the generated answer.
    if (ec || !fs::exists(status)) return client(path);
    // A folder whose name ends in .zip is served as an archive built from its contents. Any other
    // folder gives NotFound through the next check.
    if (fs::is_directory(status) && file->extension() == ".zip") return zipped(*file);
    if (!fs::is_regular_file(status)) return {};
    Lookup found;
    found.kind = Lookup::Kind::Found;
    found.body.file = *file;
    // Only the size is taken here; the file itself is read when the response is streamed.
    found.body.size = fs::file_size(*file, ec);
    if (ec) return {};
    found.body.content_type = type_of(path, *file);
    return found;
}

Lookup Scenario::client(const std::string& path) {
    const fs::path folder = root_ / "client" / "tes3mp";
    std::error_code ec;
    // Without a client/tes3mp folder, neither client route exists.
    if (!fs::is_directory(folder, ec)) return {};
    std::lock_guard lock(client_mutex_);
    Lookup found;
    if (path == CLIENT_MANIFEST_ROUTE) {
        // The manifest is made once per Scenario and then shared, so changes to the client folder
        // after the first request are not seen.
        if (!client_manifest_)
            client_manifest_ = std::make_shared<const std::string>(
                client_manifest_of(folder, "tes3mp/", std::string(CLIENT_ARCHIVE_ROUTE).substr(1)));
        found.kind = Lookup::Kind::Found;
        found.body.memory = client_manifest_;
        found.body.size = client_manifest_->size();
        found.body.content_type = "application/json; charset=utf-8";
        return found;
    }
    if (path == CLIENT_ARCHIVE_ROUTE) {
        // Made once, beside the scenario's files: a large client does not fit in memory.
        if (client_archive_.empty()) {
            // client_mutex_ stays held during the build, so concurrent archive requests wait for a
            // single build. A failed build leaves client_archive_ empty, so the next request
            // retries it.
            const fs::path built = root_ / ".built" / "tes3mp-client.zip";
            if (!zip_folder_to_file(folder, "tes3mp/", built)) return {};
            client_archive_ = built;
        }
        found.kind = Lookup::Kind::Found;
        found.body.file = client_archive_;
        found.body.size = fs::file_size(client_archive_, ec);
        if (ec) return {};
        found.body.content_type = "application/zip";
        return found;
    }
    return {};
}

} // namespace devserver

/*
 * Normalises the path part of an address the way a server resolves it: percent-escapes are
 * decoded, empty and "." segments are dropped, ".." removes the segment before it, and the query
 * is kept as written. url_path_id cuts the scheme and host off a full address before normalising,
 * and url_file_name takes the last segment of that result.
 */
#include "network/url_path.hpp"

#include <vector>

#include "utils/text.hpp"

namespace velmora::network {

namespace {

// Gives the value of one hex digit, or -1 so that the caller leaves a malformed escape as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%xx" becomes its byte; a "%" without two hex digits stays as it is, as servers leave it.
std::string percent_decoded(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

} // namespace

std::string normalise_url_path(std::string_view path) {
    // The fragment is cut before the query is split off, so a "?" inside a fragment is never taken
    // as a query.
    if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    std::string_view query;
    if (auto mark = path.find('?'); mark != std::string_view::npos) {
        query = path.substr(mark);
        path = path.substr(0, mark);
    }
    // Decoded first: an escaped "." or "/" counts as one, as it does for the server.
    const std::string decoded = percent_decoded(path);
    std::vector<std::string_view> segments;
    // The segment views point into decoded, which lives until the join below. Example:
    // "/x/../patches/%61.zip?v=2" decodes to "/x/../patches/a.zip", whose segments reduce to
    // patches and a.zip, giving "patches/a.zip?v=2".
    for (std::string_view rest = decoded; !rest.empty();) {
        const auto slash = rest.find('/');
        const auto segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            // A ".." with nothing before it is dropped, so a path cannot climb above the root.
            if (!segments.empty()) segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out += '/';
        out += segments[i];
    }
    out += query;
    return out;
}

std::string url_path_id(std::string_view url) {
    std::size_t start = 0;
    for (int piece = 0; piece < 3; ++piece) {
        auto slash = url.find('/', start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return normalise_url_path(utils::text::trim(url.substr(start)));
}

std::string url_file_name(std::string_view url) {
    std::string path = url_path_id(url);
    // The query is cut before the last slash is searched for, so a slash inside the query cannot
    // pick the name.
    if (auto mark = path.find('?'); mark != std::string::npos) path.resize(mark);
    if (auto slash = path.rfind('/'); slash != std::string::npos) path.erase(0, slash + 1);
    return path;
}

} // namespace velmora::network

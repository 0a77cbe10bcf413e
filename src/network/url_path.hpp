#pragma once
// One spelling per file on a host. A server decodes percent-escapes, drops dot segments and merges
// repeated slashes before it finds the file, so "/patches/./a.zip", "/x/../patches/%61.zip" and
// "/patches//a.zip" all fetch "patches/a.zip". Ids and signed names are compared in that form, so a
// file cannot count as new (or as another file) by being spelled differently.
#include <string>
#include <string_view>

namespace velmora::network {

// `path` is what follows the host (with or without its leading "/"), optionally with "?query" and
// "#fragment". Returns the decoded path without leading or trailing "/", dot segments resolved
// (".." never climbs above the root) and empty segments dropped, then "?" and the query as written;
// the fragment is never sent to a server and is dropped.
std::string normalise_url_path(std::string_view path);

// Everything after the third "/" of an address (its path behind the host) in normalised form; an
// address with fewer than three "/" gives its last piece, normalised the same way.
std::string url_path_id(std::string_view url);

// The last segment of the normalised path of an absolute address: the name the file was signed as.
std::string url_file_name(std::string_view url);

} // namespace velmora::network

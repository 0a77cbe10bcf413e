#pragma once
// Windows' rules for file names, judged the same way on every system: the client is a Windows
// program, and the names in a manifest, an archive or the catalogue are checked on Linux too (by
// the launcher there and by the operator's tools). One path component at a time; the callers
// split paths at their own separators.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::utils::windows_names {

// A byte no Windows file name holds: the controls below U+0020, the separators "/" and "\", the
// drive and stream colon, and the wildcard and redirection characters < > " | ? *.
bool is_forbidden_character(char c);

// A name Windows opens as a device in every folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9,
// LPT1-9 and COM¹ COM² COM³ LPT¹ LPT² LPT³ (Windows counts superscript digits as digits), in any
// case, with or without an extension: only what comes before the first dot counts, without
// trailing spaces ("aux.txt", "CON .log").
bool is_device_name(std::string_view component);

// What keeps `component` from being one file name that Windows creates as written, in English for
// the log, or nothing when it is fine: empty, "." or "..", a forbidden character, a trailing dot or
// space (Windows drops them, so the file would get another name) or a device name.
std::optional<std::string_view> name_problem(std::string_view component);

// The upper case Windows compares one UTF-16 code unit by when it ignores case (CompareStringOrdinal,
// the NTFS upper-case table): Unicode's simple uppercase mapping, except that dotless ı and long ſ
// keep theirs, as on Windows. The few one-way mappings that some Windows tables leave out (micro
// sign, final sigma, titlecase digraphs) are folded: the key serves checks that refuse two names
// for one file. A portable table (tools/make-windows-upcase), so the answer is the same everywhere.
char16_t upcase(char16_t unit);

// The key two UTF-8 names (or "/"-separated paths) share when Windows takes them for one file:
// every character of the Basic Multilingual Plane in Windows' upper case; characters beyond it,
// which Windows sees as surrogate pairs, and bytes that are not UTF-8 stay as they are.
std::string name_key(std::string_view utf8);
bool same_name(std::string_view a, std::string_view b);

} // namespace velmora::utils::windows_names

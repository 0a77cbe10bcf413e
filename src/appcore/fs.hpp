#pragma once
// Whole-file reads and crash-safe whole-file rewrites. Every rewrite of a file the player owns goes
// through write_file_atomic: a temporary file beside the target, flushed to disk, then renamed over
// it, so a crash or a full disk leaves either the old or the new content, never a truncated file.
#include <string>
#include <string_view>

#include "utils/result.hpp"

namespace velmora::appcore::fs {

Result<std::string> read_file(const std::string& path);
// A rename that another program keeps refusing (the game or a sync client holding the old file)
// fails with ErrorKind::Locked and the error's path set to `path`.
Result<> write_file_atomic(const std::string& path, std::string_view content);
bool exists(const std::string& path);
bool is_directory(const std::string& path);

} // namespace velmora::appcore::fs

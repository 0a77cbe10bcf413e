#pragma once
// Debian's minisign tool, which makes the deployment's keys and signatures: started with an argument
// vector, never through a shell. A password it asks for is typed into minisign's own prompt (it
// inherits the terminal); it never passes through this program's arguments or output.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace velmora::release {

// Runs `minisign` with `args`; fails with its exit status when it does not succeed.
Result<> run_minisign(const std::vector<std::string>& args);

// Signs `file` into `signature` with the secret key file `secret_key`, minisign's prehashed form, with
// `trusted_comment` as the whole trusted comment.
Result<> sign_file(const std::string& secret_key, const std::string& file, const std::string& signature,
                   const std::string& trusted_comment);

// "timestamp:<seconds>\tfile:<name>\thashed", and "\tversion:<version>" for a launcher.
std::string trusted_comment(std::uint64_t seconds, const std::string& file_name,
                            const std::string& version = {});

} // namespace velmora::release

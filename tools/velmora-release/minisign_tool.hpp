#pragma once
// Debian's minisign tool, which makes the deployment's keys and signatures: started with an argument
// vector, never through a shell. The password of a protected secret key is read once (from the
// terminal without echo, else the first line of standard input) and handed to each minisign run
// through a pipe to its standard input: never an argument, never printed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace velmora::release {

// Runs `minisign` with `args`, `input` (when given) on its standard input, else this program's;
// fails with its exit status when it does not succeed.
Result<> run_minisign(const std::vector<std::string>& args,
                      const std::optional<std::string>& input = std::nullopt);

// A secret key file and, when it is password-protected, its password (asked for once).
struct SecretKey {
    std::string file;
    std::optional<std::string> password;
    SecretKey(std::string f = {}, std::optional<std::string> p = std::nullopt)
        : file(std::move(f)), password(std::move(p)) {}
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();
};

// Reads `file` far enough to know whether it is protected, and then the password.
Result<SecretKey> open_secret_key(const std::string& file);

// Signs `file` into `signature` with `key`, minisign's prehashed form, with `trusted_comment` as the
// whole trusted comment.
Result<> sign_file(const SecretKey& key, const std::string& file, const std::string& signature,
                   const std::string& trusted_comment);

// "timestamp:<seconds>\tfile:<name>\thashed"; a launcher's has "\tversion:<version>" before "hashed".
std::string trusted_comment(std::uint64_t seconds, const std::string& file_name,
                            const std::string& version = {});

} // namespace velmora::release

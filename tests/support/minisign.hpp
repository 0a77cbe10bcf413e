#pragma once
// Keys and signatures made with Debian's minisign tool, the one a deployment uses: the launcher's
// verifier is tested against the real format, not against a copy of its own reading of it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/test_support.hpp"

namespace velmora::test {

struct MinisignKey {
    std::string public_line; // the base64 line, the value of VELMORA_UPDATE_PUBLIC_KEY
    std::filesystem::path public_file;
    std::filesystem::path secret_file; // unencrypted (-W)
};

inline bool run_quiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// A fresh key pair in `dir` named `name`.pub / `name`.key; empty public_line when minisign failed.
inline MinisignKey make_minisign_key(const std::filesystem::path& dir, std::string_view name) {
    MinisignKey key{{}, dir / (std::string(name) + ".pub"), dir / (std::string(name) + ".key")};
    if (!run_quiet("minisign -G -W -f -p " + quoted(key.public_file) + " -s " + quoted(key.secret_file)))
        return key;
    auto text = read_text(key.public_file);
    auto start = text.find('\n');
    if (start != std::string::npos) {
        auto line = text.substr(start + 1);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        key.public_line = line;
    }
    return key;
}

// Signs `file` into `signature` (default: file + ".minisig"); `legacy` asks for the "Ed" form.
inline bool minisign_sign(const MinisignKey& key, const std::filesystem::path& file,
                          std::string_view trusted_comment = "test", bool legacy = false,
                          std::filesystem::path signature = {}) {
    if (signature.empty()) signature = file.string() + ".minisig";
    return run_quiet(std::string("minisign -S -q ") + (legacy ? "-l " : "") + "-s " +
                     quoted(key.secret_file) + " -m " + quoted(file) + " -x " + quoted(signature) + " -t '" +
                     std::string(trusted_comment) + "'");
}

} // namespace velmora::test

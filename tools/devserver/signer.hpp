#pragma once
// Signs what the devserver serves, in minisign's format, with a key made at test time by
// `minisign -G -W`: a request for X.minisig gets a fresh signature of X unless the scenario holds
// a file of that name (a test's forged or foreign signature).
#include <array>
#include <filesystem>
#include <string>

#include "scenario.hpp"

namespace devserver {

class Signer {
public:
    // Reads an unencrypted minisign secret key file. Empty on success, else why not.
    std::string load(const std::filesystem::path& secret_key_file);
    bool loaded() const { return loaded_; }
    // The four lines of a prehashed ("ED") signature of the body, the trusted comment naming `file_name`
    // and, when given, the launcher `version` (as a deployment signs its launchers).
    std::string sign(const Body& body, const std::string& file_name, const std::string& version = {}) const;

private:
    bool loaded_ = false;
    std::array<unsigned char, 8> key_id_{};
    std::array<unsigned char, 64> secret_{};
};

} // namespace devserver

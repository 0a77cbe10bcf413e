#pragma once
// Signed updates: patch archives and launcher executables carry a minisign signature (Ed25519) at
// their own address plus ".minisig". With a public key set by the deployment, a file whose
// signature is missing or does not verify is never unpacked or run. Verification is libsodium's;
// only the minisign container is read here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::network {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// The base64 line of a minisign public key, as `minisign -G` writes it.
Result<PublicKey> parse_public_key(std::string_view base64_line);

// Checks `file` against the text of a .minisig file: the key id, the signature of the file (the
// prehashed "ED" form or the legacy "Ed" form) and the global signature over the trusted comment.
// The error says which part failed.
Result<> verify_minisign(const std::string& file, std::string_view minisig, const PublicKey& key);

// The deployment's key (VELMORA_UPDATE_PUBLIC_KEY, else the built-in UPDATE_PUBLIC_KEY): nothing
// when none is set, an error when one is set but unreadable (then no update can pass).
std::optional<Result<PublicKey>> update_public_key();

// The signature address of a file address.
std::string signature_url(std::string_view url);

// With a key set: fetches url + ".minisig" under the download rules (HTTPS only, trusted hosts,
// every redirect checked) and verifies `file` with it. Without a key: success, and a warning in the
// log the first time.
Result<> check_update_signature(const std::string& url, const std::string& file, const CancelToken& cancel);

} // namespace velmora::network

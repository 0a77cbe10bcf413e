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

// Checks `file` against the text of a .minisig file: the key id, the signature of the file's BLAKE2b
// hash (minisign's prehashed "ED" form, its default), the global signature over the trusted
// comment, and that the comment says "hashed". The legacy "Ed" form, which signs the bytes
// themselves, is refused: a relabelled prehashed signature would pass it for a file holding the hash.
// Returns the trusted comment, which the key vouches for too. The error says which part failed.
Result<std::string> verify_minisign(const std::string& file, std::string_view minisig, const PublicKey& key);

// What a trusted comment says about its file. minisign writes "timestamp:<seconds><TAB>file:<name>
// <TAB>hashed"; a launcher's signature adds "version:<version>" (`minisign -t`, which replaces the
// whole comment, so "hashed" is given there too). Fields are separated by tabs; unknown fields are
// ignored.
struct SignedFacts {
    std::optional<std::string> file;
    std::optional<std::uint64_t> timestamp;
    std::optional<std::string> version;
    bool hashed = false; // the "hashed" field: the signature is of the file's hash
};
SignedFacts read_trusted_comment(std::string_view comment);

// What a signature must vouch for besides the bytes, so that an old signed file cannot be served in
// place of another: its own name, for a patch a signature time not older than the newest installed
// patch, for a launcher the announced version (compared as a launcher version).
struct SignatureRule {
    std::string file_name;
    std::optional<std::uint64_t> not_before;
    std::optional<std::string> version;
};
Result<> check_signed_facts(const SignedFacts& facts, const SignatureRule& rule);

// The deployment's key (VELMORA_UPDATE_PUBLIC_KEY, else the built-in UPDATE_PUBLIC_KEY): nothing
// when none is set (only a development build can lack one), an error when one is set but unreadable
// (then no update can pass).
std::optional<Result<PublicKey>> update_public_key();

// The signature address of a file address.
std::string signature_url(std::string_view url);

// With a key set: fetches url + ".minisig" under the download rules (HTTPS only, trusted hosts,
// every redirect checked), verifies `file` with it and checks its trusted comment against `rule`;
// returns what the comment says. Without a key (a development build): empty facts, and a warning in
// the log the first time.
Result<SignedFacts> check_update_signature(const std::string& url, const std::string& file,
                                           const SignatureRule& rule, const CancelToken& cancel);

} // namespace velmora::network

#pragma once
// Signed updates: patch archives and launcher executables carry a minisign signature (Ed25519) at
// their own address plus ".minisig". With a public key set by the deployment, a file whose
// signature is missing or does not verify is never unpacked or run. Verification is libsodium's;
// only the minisign container is read here.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "appcore/task_runtime.hpp"
#include "utils/result.hpp"

namespace velmora::network {

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

// The base64 line of a minisign public key, as `minisign -G` writes it.
Result<PublicKey> parse_public_key(std::string_view base64_line);

// One or two key lines separated by a comma or whitespace: the current key and, while the
// deployment rotates, the next one. A signature by either verifies.
inline constexpr std::size_t MAX_UPDATE_KEYS = 2;
Result<std::vector<PublicKey>> parse_public_keys(std::string_view text);

// A .minisig whose key id is one of the trusted keys, whose global signature vouches for its trusted
// comment and whose comment says "hashed": everything is checked but the file's own bytes, so it is
// read before the file is fetched. The legacy "Ed" form, which signs the bytes themselves, is
// refused: a relabelled prehashed signature would pass it for a file holding the hash.
struct VouchedSignature {
    PublicKey key; // the trusted key whose id it carries
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
};
Result<VouchedSignature> vouch_minisign(std::string_view minisig, std::span<const PublicKey> keys);

// The signature of the file's BLAKE2b hash (minisign's prehashed "ED" form, its default).
Result<> verify_signed_file(const VouchedSignature& signature, const std::string& file);

// Both steps at once: returns the trusted comment. The error says which part failed.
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

// The time part of check_signed_facts on its own: a time before `not_before` means a genuine file the
// deployment signed out of order, which a caller may tell the player apart from a forgery.
Result<> check_signed_time(const SignedFacts& facts, std::uint64_t not_before);

// The deployment's keys (VELMORA_UPDATE_PUBLIC_KEY, else the built-in UPDATE_PUBLIC_KEY): nothing
// when none is set (only a development build can lack one), an error when one is set but unreadable
// (then no update can pass).
std::optional<Result<std::vector<PublicKey>>> update_public_keys();

// The signature address of a file address.
std::string signature_url(std::string_view url);

// The signature of an update file, fetched before the file: a missing, foreign or misdated one costs
// no download.
struct UpdateSignature {
    std::string address;
    std::optional<VouchedSignature> vouched; // nothing without a key (a development build)
    SignedFacts facts;                       // empty without a key
};

// With a key set: fetches url + ".minisig" under the download rules (HTTPS only, trusted hosts,
// every redirect checked), vouches for it and checks its trusted comment against `rule`. Without a
// key: nothing to check, and a warning in the log the first time. A cancelled fetch is Cancelled, a
// failed transfer Network, a refused or missing signature Invalid; the error names the address.
Result<UpdateSignature> fetch_update_signature(const std::string& url, const SignatureRule& rule,
                                               const CancelToken& cancel);

// After the download: the file's bytes against the signature fetched for it (nothing to do without a
// key). Invalid when they do not match.
Result<> verify_update_file(const UpdateSignature& signature, const std::string& file);

// Both steps, for a file already at hand; returns what the comment says.
Result<SignedFacts> check_update_signature(const std::string& url, const std::string& file,
                                           const SignatureRule& rule, const CancelToken& cancel);

} // namespace velmora::network

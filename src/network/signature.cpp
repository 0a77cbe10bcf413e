/*
 * Verifies minisign signatures with libsodium, for update downloads. parse_signature reads the
 * four-line signature file. vouch_minisign finds the signing key by id, verifies the global
 * signature over the signature bytes plus the trusted comment, and requires the "hashed" mark.
 * verify_signed_file then checks the signature against the file's BLAKE2b hash. For updates,
 * fetch_update_signature downloads the address plus ".minisig" under the download rule, vouches it
 * with the configured keys and binds its trusted comment to a SignatureRule; verify_update_file
 * must then be run on the downloaded file, and check_update_signature performs both steps in
 * order.
 */
#include "network/signature.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include <sodium.h>

#include "appcore/endpoints.hpp"
#include "appcore/log.hpp"
#include "network/http.hpp"
#include "network/launcher_version.hpp"
#include "network/url_policy.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace velmora::network {

namespace {

constexpr std::string_view SIGNATURE_LOG = "launcher::network::signature";
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// A signature file is four short lines; anything larger is not one.
constexpr std::size_t MAX_SIGNATURE_FILE = 8 * 1024;
// Files are hashed in blocks of this size, so a large file never sits in memory whole.
constexpr std::size_t READ_BLOCK = 256 * 1024;

static_assert(crypto_sign_BYTES == std::tuple_size_v<decltype(VouchedSignature::signature)>);

bool sodium_ready() {
    // sodium_init runs once per process, thread-safely, as a function-local static; a failure is
    // remembered, and vouch_minisign refuses from then on.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// minisign prints key ids as a little-endian 64-bit number.
std::string key_id_text(const std::array<unsigned char, 8>& id) {
    // The bytes are printed in reverse order as uppercase hex. Example: bytes 01 02 03 04 05 06 07
    // 08 print as "0807060504030201".
    std::string out;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", *it);
        out += hex;
    }
    return out;
}

std::optional<std::string> decode(std::string_view line) {
    return utils::text::decode_base64_strict(utils::text::trim(line));
}

struct Signature {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature{};
};

// Splits on LF and drops one trailing CR from each line. A final newline adds no empty line, so
// "a\nb\n" gives two lines, while a blank line in the middle is kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

Result<Signature> parse_signature(std::string_view minisig) {
    if (minisig.size() > MAX_SIGNATURE_FILE) return fail("signature file is too large");
    auto lines = lines_of(minisig);
    if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) || !lines[2].starts_with(TRUSTED_PREFIX))
        return fail("not a minisign signature file");
    Signature sig;
    auto body = decode(lines[1]);
    // The decoded line must be exactly two algorithm bytes, the key id and the signature.
    if (!body || body->size() != 2 + sig.key_id.size() + sig.signature.size())
        return fail("malformed signature line");
    // The legacy "Ed" form signs the file's bytes themselves. Were it accepted, a prehashed signature
    // relabelled "Ed" would vouch for a 64-byte file holding the BLAKE2b hash of the signed one.
    if (body->starts_with("Ed"))
        return fail("legacy signature (\"Ed\") refused: sign in minisign's default prehashed form (no -l)");
    if (!body->starts_with("ED")) return fail("unknown signature algorithm");
    std::copy_n(body->begin() + 2, sig.key_id.size(), sig.key_id.begin());
    std::copy_n(body->begin() + 2 + sig.key_id.size(), sig.signature.size(), sig.signature.begin());
    // The comment is kept byte for byte after its prefix, untrimmed, because the global signature
    // covers exactly these bytes.
    sig.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    auto global = decode(lines[3]);
    if (!global || global->size() != sig.global_signature.size())
        return fail("malformed global signature line");
    std::copy(global->begin(), global->end(), sig.global_signature.begin());
    return sig;
}

Result<std::array<unsigned char, crypto_generichash_BYTES_MAX>> blake2b_of(const std::string& file) {
    std::ifstream in(platform::to_path(file), std::ios::binary);
    if (!in) return fail("cannot open " + file);
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto buffer = std::make_unique<char[]>(READ_BLOCK);
    // A short final read sets failbit but still reports its bytes through gcount; bad() below
    // separates a read error from the normal end of file.
    while (in) {
        in.read(buffer.get(), static_cast<std::streamsize>(READ_BLOCK));
        const auto n = in.gcount();
        if (n > 0)
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.get()),
                                      static_cast<unsigned long long>(n));
    }
    if (in.bad()) return fail("cannot read " + file);
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    // The full-length BLAKE2b digest is what the prehashed signature signed.
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

bool verified(const std::array<unsigned char, crypto_sign_BYTES>& signature, const unsigned char* message,
              std::size_t size, const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message, size, key.key.data()) == 0;
}

} // namespace

Result<PublicKey> parse_public_key(std::string_view base64_line) {
    auto bytes = decode(base64_line);
    PublicKey key;
    // A public key carries the "Ed" tag, unlike a signature line; the length must be the tag, id
    // and key bytes exactly.
    if (!bytes || bytes->size() != 2 + key.key_id.size() + key.key.size() || !bytes->starts_with("Ed"))
        return fail("not a minisign public key");
    std::copy_n(bytes->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(bytes->begin() + 2 + key.key_id.size(), key.key.size(), key.key.begin());
    return key;
}

Result<std::vector<PublicKey>> parse_public_keys(std::string_view text) {
    std::vector<PublicKey> keys;
    std::string line;
    // Empty tokens, such as the gap between a comma and a space, are skipped. The count is checked
    // before each key is parsed, so one key too many fails even when it is malformed.
    auto take = [&]() -> Result<> {
        if (line.empty()) return {};
        if (keys.size() == MAX_UPDATE_KEYS)
            return fail("more than " + std::to_string(MAX_UPDATE_KEYS) +
                        " keys: give the current and the next");
        auto key = parse_public_key(line);
        if (!key) return std::unexpected(key.error());
        keys.push_back(*key);
        line.clear();
        return {};
    };
    // Commas and any whitespace separate keys. Example: "KEY1, KEY2\n" yields two keys.
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (auto r = take(); !r) return std::unexpected(r.error());
        } else {
            line += c;
        }
    }
    if (auto r = take(); !r) return std::unexpected(r.error());
    if (keys.empty()) return fail("not a minisign public key");
    return keys;
}

Result<VouchedSignature> vouch_minisign(std::string_view minisig, std::span<const PublicKey> keys) {
    if (!sodium_ready()) return fail("libsodium could not be initialised");
    auto sig = parse_signature(minisig);
    if (!sig) return std::unexpected(sig.error());
    // The first key with a matching id is used; the id is not a secret, only a way to pick the
    // key.
    auto key =
        std::find_if(keys.begin(), keys.end(), [&](const PublicKey& k) { return k.key_id == sig->key_id; });
    if (key == keys.end()) {
        std::string expected;
        for (const auto& k : keys) expected += (expected.empty() ? "" : " or ") + key_id_text(k.key_id);
        return fail("signed with key " + key_id_text(sig->key_id) + ", expected key " + expected);
    }
    // The trusted comment is covered by its own signature, over the file signature and the comment.
    std::string global(sig->signature.begin(), sig->signature.end());
    global += sig->trusted_comment;
    // The same key must sign both the comment and the file signature, so a comment cannot be moved
    // onto another signature.
    if (!verified(sig->global_signature, reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                  *key))
        return fail("trusted comment signature does not match");
    // minisign marks what a prehashed signature signed; a comment without the mark was written for
    // another form and does not describe this signature.
    if (!read_trusted_comment(sig->trusted_comment).hashed)
        return fail("the trusted comment does not say \"hashed\", as a prehashed signature's must");
    // Only the file signature, its key and the comment are kept; the file itself is checked later
    // by verify_signed_file.
    return VouchedSignature{*key, sig->signature, std::move(sig->trusted_comment)};
}

Result<> verify_signed_file(const VouchedSignature& signature, const std::string& file) {
    auto hash = blake2b_of(file);
    if (!hash) return std::unexpected(hash.error());
    if (!verified(signature.signature, hash->data(), hash->size(), signature.key))
        return fail("signature does not match the file");
    return {};
}

Result<std::string> verify_minisign(const std::string& file, std::string_view minisig, const PublicKey& key) {
    // Wraps the single key as a one-element span so the same path handles it as the key list.
    auto vouched = vouch_minisign(minisig, std::span(&key, 1));
    if (!vouched) return std::unexpected(vouched.error());
    if (auto r = verify_signed_file(*vouched, file); !r) return std::unexpected(r.error());
    return std::move(vouched->trusted_comment);
}

SignedFacts read_trusted_comment(std::string_view comment) {
    SignedFacts facts;
    // Fields are tab-separated. Unknown names are ignored, and a repeated name replaces the
    // earlier value. Example: "timestamp:12345\tfile:a.zip\thashed" sets all three facts.
    for (auto field : utils::text::split(comment, '\t')) {
        const auto colon = field.find(':');
        if (colon == std::string::npos) {
            if (utils::text::trim(field) == "hashed") facts.hashed = true;
            continue;
        }
        const std::string_view name = std::string_view(field).substr(0, colon);
        std::string value = field.substr(colon + 1);
        if (name == "file") {
            // The file value is kept untrimmed, so check_signed_facts compares it exactly with the
            // rule's name.
            facts.file = std::move(value);
        } else if (name == "version") {
            facts.version = std::string(utils::text::trim(value));
        } else if (name == "timestamp") {
            std::uint64_t seconds = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // Only an all-digit value that fits in 64 bits is taken. "12x", an empty value or an
            // overflow leaves timestamp unset, and check_signed_time then refuses.
            if (ec == std::errc() && end == value.data() + value.size() && !value.empty())
                facts.timestamp = seconds;
        }
    }
    return facts;
}

Result<> check_signed_facts(const SignedFacts& facts, const SignatureRule& rule) {
    // A comment without a file field is refused too: an empty optional never equals a name.
    if (facts.file != rule.file_name)
        return fail("signed for \"" + facts.file.value_or("") + "\", not for \"" + rule.file_name + "\"");
    if (rule.version && !(facts.version && same_launcher_version(*facts.version, *rule.version)))
        return fail("signed as version \"" + facts.version.value_or("") + "\", not \"" + *rule.version +
                    "\"");
    // The time is checked only when the rule asks for it; check_signed_time accepts a timestamp
    // equal to not_before.
    if (rule.not_before) return check_signed_time(facts, *rule.not_before);
    return {};
}

Result<> check_signed_time(const SignedFacts& facts, std::uint64_t not_before) {
    if (!facts.timestamp) return fail("the signature carries no time");
    if (*facts.timestamp < not_before)
        return fail("signed at " + std::to_string(*facts.timestamp) +
                    ", before the newest installed patch (" + std::to_string(not_before) + ")");
    return {};
}

std::optional<Result<std::vector<PublicKey>>> update_public_keys() {
    auto text = appcore::endpoints::update_public_key();
    // Returns nullopt when no key text is configured; an error means text was configured but could
    // not be parsed.
    if (!text) return std::nullopt;
    return parse_public_keys(*text);
}

std::string signature_url(std::string_view url) {
    return std::string(url) + ".minisig";
}

Result<UpdateSignature> fetch_update_signature(const std::string& url, const SignatureRule& rule,
                                               const CancelToken& cancel) {
    UpdateSignature out{signature_url(url), std::nullopt, {}};
    const std::string& address = out.address;
    auto keys = update_public_keys();
    if (!keys) {
        // The warning is logged once per process: exchange returns true for every later call.
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true))
            appcore::log::warn(SIGNATURE_LOG,
                               "No update public key is set: updates are not signature-checked");
        // With no key set, vouched stays empty, and verify_update_file then accepts the file
        // without checking it.
        return out;
    }
    if (!*keys)
        return fail(ErrorKind::Invalid, "the update public key is unreadable: " + keys->error().detail);
    if (auto allowed = check_download_url(address); !allowed)
        return fail(ErrorKind::Invalid,
                    "signature address " + address + " refused: " + allowed.error().detail);
    RequestOptions options;
    options.cancel = &cancel;
    options.https_only = true;
    options.check_redirect = [](const std::string& next) { return check_download_url(next); };
    auto answer = get_text(address, options);
    if (!answer) {
        const auto kind = cancel.cancelled() ? ErrorKind::Cancelled : ErrorKind::Network;
        return fail(kind, "cannot fetch the signature " + address + ": " + answer.error().detail);
    }
    // Statuses other than 200 are Invalid rather than Network, so a missing signature is treated
    // as refusing the update.
    if (answer->head.status != 200)
        return fail(ErrorKind::Invalid,
                    "no signature at " + address + " (HTTP " + std::to_string(answer->head.status) + ")");
    auto vouched = vouch_minisign(answer->body, **keys);
    if (!vouched)
        return fail(ErrorKind::Invalid, "signature " + address + " refused: " + vouched.error().detail);
    // The facts are read from the vouched comment only, after its global signature has been
    // checked.
    out.facts = read_trusted_comment(vouched->trusted_comment);
    if (auto bound = check_signed_facts(out.facts, rule); !bound)
        return fail(ErrorKind::Invalid, "signature " + address + " refused: " + bound.error().detail);
    out.vouched = std::move(*vouched);
    return out;
}

Result<> verify_update_file(const UpdateSignature& signature, const std::string& file) {
    // An empty vouched part comes only from fetch_update_signature's no-key path.
    if (!signature.vouched) return {};
    if (auto r = verify_signed_file(*signature.vouched, file); !r)
        return fail(ErrorKind::Invalid, "signature " + signature.address + " refused: " + r.error().detail);
    return {};
}

Result<SignedFacts> check_update_signature(const std::string& url, const std::string& file,
                                           const SignatureRule& rule, const CancelToken& cancel) {
    auto signature = fetch_update_signature(url, rule, cancel);
    if (!signature) return std::unexpected(signature.error());
    if (auto r = verify_update_file(*signature, file); !r) return std::unexpected(r.error());
    // The facts are returned only after the file hash has matched the signature.
    return std::move(signature->facts);
}

} // namespace velmora::network

/*
 * Produces minisign signatures for served bodies from an unencrypted minisign secret key. load()
 * fills the key id and secret that sign() reads, so it must succeed first. sign() hashes the body,
 * signs that hash, then signs the first signature together with the trusted comment, and returns
 * the four text lines of a .minisig file.
 */
#include "signer.hpp"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <sodium.h>

namespace devserver {

namespace {

std::string base64(const unsigned char* data, std::size_t size) {
    // The encoded length counts a terminating NUL, which the resize below removes.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

bool hash_body(const Body& body, unsigned char* out) {
    crypto_generichash_state state;
    // This is the 64-byte BLAKE2b hash that minisign uses for its prehashed "ED" signatures.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    if (body.memory) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(body.memory->data()),
                                  body.memory->size());
    } else {
        std::ifstream in(body.file, std::ios::binary);
        if (!in) return false;
        std::vector<char> buffer(1u << 20);
        // The last read may be short, but gcount gives the bytes actually read, so the final
        // partial chunk is hashed too.
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(in.gcount()));
        }
    }
    crypto_generichash_final(&state, out, crypto_generichash_BYTES_MAX);
    return true;
}

} // namespace

std::string Signer::load(const std::filesystem::path& secret_key_file) {
    if (sodium_init() < 0) return "libsodium could not be initialised";
    std::ifstream in(secret_key_file);
    std::string comment, line;
    if (!std::getline(in, comment) || !std::getline(in, line))
        return "cannot read " + secret_key_file.string();
    // sig_alg, kdf_alg, chk_alg (2 each), salt (32), opslimit, memlimit (8 each), key id (8),
    // secret key (64), checksum (32).
    unsigned char raw[158];
    std::size_t size = 0;
    if (sodium_base642bin(raw, sizeof raw, line.c_str(), line.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        size != sizeof raw || std::memcmp(raw, "Ed", 2) != 0)
        return "not a minisign secret key: " + secret_key_file.string();
    // Non-zero kdf_alg bytes mean the secret key is sealed with a password, which this loader does
    // not open.
    if (raw[2] != 0 || raw[3] != 0) return "the secret key is encrypted: make it with minisign -G -W";
    // The offsets follow the layout above: the key id starts after 2+2+2+32+8+8 = 54 bytes, and
    // the secret key after 54+8 = 62.
    std::memcpy(key_id_.data(), raw + 54, key_id_.size());
    std::memcpy(secret_.data(), raw + 62, secret_.size());
    loaded_ = true;
    return {};
}

std::string Signer::sign(const Body& body, const std::string& file_name, const std::string& version) const {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // An unreadable file gives an empty string instead of a signature.
    if (!hash_body(body, hash)) return {};
    unsigned char line[2 + 8 + crypto_sign_BYTES];
    std::memcpy(line, "ED", 2);
    std::memcpy(line + 2, key_id_.data(), key_id_.size());
    crypto_sign_detached(line + 10, nullptr, hash, sizeof hash, secret_.data());
    // The timestamp is a constant, so signing the same body and name twice gives the same trusted
    // comment.
    std::string trusted = "timestamp:1704067200\tfile:" + file_name + "\thashed";
    if (!version.empty()) trusted += "\tversion:" + version;
    // The global signature covers the first signature followed by the trusted comment, which ties
    // the comment to this body's signature.
    std::string global_message(reinterpret_cast<const char*>(line + 10), crypto_sign_BYTES);
    global_message += trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_.data());
    return "untrusted comment: signature from the velmora devserver\n" + base64(line, sizeof line) +
           "\ntrusted comment: " + trusted + "\n" + base64(global, sizeof global) + "\n";
}

} // namespace devserver

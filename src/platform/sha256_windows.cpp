/*
 * Computes SHA-256 with libsodium's streaming functions: State holds one hash state, initialised
 * at construction, which update feeds and finish turns into the 32-byte digest.
 */
#include "platform/sha256.hpp"

#include <sodium.h>

namespace velmora::platform {

struct Sha256Hasher::State {
    crypto_hash_sha256_state sha{};
    State() { crypto_hash_sha256_init(&sha); }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {}
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(const void* data, std::size_t size) {
    crypto_hash_sha256_update(&state_->sha, static_cast<const unsigned char*>(data), size);
}

std::array<unsigned char, 32> Sha256Hasher::finish() {
    std::array<unsigned char, 32> digest{};
    crypto_hash_sha256_final(&state_->sha, digest.data());
    // Starts a fresh hash so the hasher can be reused after finish.
    crypto_hash_sha256_init(&state_->sha);
    return digest;
}

} // namespace velmora::platform

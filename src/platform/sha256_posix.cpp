/*
 * Computes SHA-256 through OpenSSL's EVP interface: State owns one digest context, set up for
 * SHA-256 at construction; update feeds bytes into it and finish reads the digest out.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

namespace velmora::platform {

struct Sha256Hasher::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    State() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {}
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(state_->ctx, data, size);
}

std::array<unsigned char, 32> Sha256Hasher::finish() {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->ctx, digest.data(), &length);
    // Re-initialising readies the same context for the next input after finish.
    EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
    return digest;
}

} // namespace velmora::platform

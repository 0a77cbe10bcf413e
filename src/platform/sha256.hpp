#pragma once
// Streaming SHA-256 for the client check and repair. Where OpenSSL is linked anyway (everything but
// Windows, where curl speaks Schannel) its code hashes, using the processor's SHA instructions where
// they exist; Windows uses libsodium's.
#include <array>
#include <cstddef>
#include <memory>

namespace velmora::platform {

class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(const void* data, std::size_t size);
    // The digest; the hasher starts afresh afterwards.
    std::array<unsigned char, 32> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velmora::platform

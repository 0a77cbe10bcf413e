#pragma once
// A certificate authority made at start and a server certificate for 127.0.0.1 and localhost signed
// by it. Clients trust the authority through the PEM file the devserver writes.
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace devserver {

struct Credentials {
    EVP_PKEY* ca_key = nullptr;
    X509* ca_cert = nullptr;
    EVP_PKEY* server_key = nullptr;
    X509* server_cert = nullptr;

    Credentials() = default;
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials();
};

// Empty string on success, else what went wrong. With `key_cache` set, the two RSA keys are read
// from that file, or made and kept there for the next start (a test run starts hundreds of servers,
// and the keys are most of a start's time); the certificates are made anew either way.
std::string make_credentials(Credentials& out, const std::string& key_cache = {});
std::string write_ca_pem(const Credentials& c, const std::string& path);

} // namespace devserver

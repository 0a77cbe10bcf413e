/*
 * Builds the devserver's TLS credentials: two RSA keys, loaded from a cache file or generated and
 * cached there, then a self-signed authority certificate and a server certificate that authority
 * signs. make_credentials fills a Credentials whose destructor frees all four objects, so a
 * half-filled one left by an early error return is still released. Only the keys are reused
 * between starts; both certificates, with fresh serials and validity, are made on every call.
 * write_ca_pem then saves the authority's certificate for clients to trust.
 */
#include "certs.hpp"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace devserver {

namespace {

// Takes only the earliest error on OpenSSL's queue; the zeroed buffer and ERR_error_string_n's
// truncation keep the text terminated.
std::string openssl_error(const char* what) {
    char buf[256] = {};
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    return std::string(what) + ": " + buf;
}

bool add_extension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext) return false;
    // X509_add_ext adds a copy, so the built extension is freed whether or not adding succeeded.
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

bool random_serial(X509* cert) {
    // BN_RAND_TOP_ANY lets the top bit be zero, so the serial has at most 64 random bits; BN_free
    // takes null, so a failed BN_new still reaches the single cleanup.
    BIGNUM* bn = BN_new();
    bool ok = bn && BN_rand(bn, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
    return ok;
}

// Signs with `issuer_key`; a null `issuer` makes the certificate self-signed (the authority).
X509* make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
    const bool is_ca = issuer == nullptr;
    X509* cert = X509_new();
    if (!cert) return nullptr;
    X509_NAME* name = X509_get_subject_name(cert);
    // Version 2 is X.509 v3, needed for the extensions; validity starts an hour back so a client
    // clock slightly behind still accepts it, and ends 30 days on.
    bool ok =
        X509_set_version(cert, 2) == 1 && random_serial(cert) &&
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
        X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 86400) && X509_set_pubkey(cert, key) == 1 &&
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Velmora devserver"), -1, -1,
                                   0) == 1 &&
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1 &&
        X509_set_issuer_name(cert, is_ca ? name : X509_get_subject_name(issuer)) == 1;
    if (ok) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // For the authority the context's issuer is the certificate itself; for the server it is
        // the authority, whose subject key identifier "keyid:always" copies, so the authority must
        // be built first.
        X509V3_set_ctx(&ctx, is_ca ? cert : issuer, cert, nullptr, nullptr, 0);
        ok = add_extension(cert, &ctx, NID_subject_key_identifier, "hash");
        if (is_ca) {
            ok = ok && add_extension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE") &&
                 add_extension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            ok = ok && add_extension(cert, &ctx, NID_authority_key_identifier, "keyid:always") &&
                 add_extension(cert, &ctx, NID_basic_constraints, "critical,CA:FALSE") &&
                 add_extension(cert, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
                 add_extension(cert, &ctx, NID_ext_key_usage, "serverAuth") &&
                 add_extension(cert, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        }
    }
    // X509_sign returns the signature length, so 0 means signing failed.
    if (!ok || X509_sign(cert, issuer_key, EVP_sha256()) == 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

// Both keys from the cache file, in the order they were written; false when there is none yet.
bool read_keys(const std::string& path, Credentials& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // The second key is read only when the first was, keeping the order CA key then server key
    // that write_keys uses.
    out.ca_key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    out.server_key = out.ca_key ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    std::fclose(f);
    if (out.ca_key && out.server_key) return true;
    // EVP_PKEY_free takes null, so a file with one key or none leaves both fields null and the
    // caller generates a new pair.
    EVP_PKEY_free(out.ca_key);
    EVP_PKEY_free(out.server_key);
    out.ca_key = out.server_key = nullptr;
    return false;
}

// Written beside the cache file and renamed over it, so that servers starting at the same time
// read either no file or a whole one; the last writer wins, and any pair works.
void write_keys(const std::string& path, const Credentials& c) {
    // The process id keeps concurrent servers from writing the same temporary file; mode 0600
    // because the keys are written unencrypted.
    const std::string temp = path + "." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return;
    }
    bool ok = PEM_write_PrivateKey(f, c.ca_key, nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
              PEM_write_PrivateKey(f, c.server_key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose flushes the buffered PEM text, so its result counts too; on any failure the cache is
    // simply left unwritten and the keys in memory are still used.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
}

} // namespace

// Every free call here takes null, so this runs safely on partly or wholly empty credentials.
Credentials::~Credentials() {
    X509_free(server_cert);
    EVP_PKEY_free(server_key);
    X509_free(ca_cert);
    EVP_PKEY_free(ca_key);
}

std::string make_credentials(Credentials& out, const std::string& key_cache) {
    if (key_cache.empty() || !read_keys(key_cache, out)) {
        // RSA, not ECDSA: Wine's Schannel now and then refuses a valid P-256 signature of these fresh
        // certificates ("CertGetCertificateChain error mask: 0x00000008"), which made Windows runs
        // fail at random.
        out.ca_key = EVP_RSA_gen(2048);
        out.server_key = EVP_RSA_gen(2048);
        // An early return may leave one key set; the Credentials destructor frees it.
        if (!out.ca_key || !out.server_key) return openssl_error("key generation");
        if (!key_cache.empty()) write_keys(key_cache, out);
    }
    out.ca_cert = make_cert(out.ca_key, "Velmora devserver CA", nullptr, out.ca_key);
    if (!out.ca_cert) return openssl_error("CA certificate");
    // Signed with the authority's key and naming ca_cert as issuer, so it needs ca_cert made
    // first.
    out.server_cert = make_cert(out.server_key, "127.0.0.1", out.ca_cert, out.ca_key);
    if (!out.server_cert) return openssl_error("server certificate");
    return {};
}

std::string write_ca_pem(const Credentials& c, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "cannot write " + path;
    bool ok = PEM_write_X509(f, c.ca_cert) == 1;
    // The fclose result is checked too, since a buffered write can fail only when the file is
    // closed.
    ok = std::fclose(f) == 0 && ok;
    return ok ? std::string() : "cannot write " + path;
}

} // namespace devserver

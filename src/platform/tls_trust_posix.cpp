#include "platform/tls_trust.hpp"

#include "platform/trust_store.hpp"

#include <filesystem>
#include <mutex>
#include <string_view>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace velmora::platform {

namespace {

// With OpenSSL, one parsed trust store serves every transfer of the process: parsing the system
// bundle costs tens of milliseconds, and a download makes two connections. The store holds the
// system bundle, the system CA folder and the extra authorities; it is rebuilt when that file changes.
bool openssl_backend() {
    const auto* info = curl_version_info(CURLVERSION_NOW);
    return info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL");
}

std::string file_stamp(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    auto time = std::filesystem::last_write_time(path, ec);
    return path + "|" + std::to_string(size) + "|" + std::to_string(time.time_since_epoch().count());
}

// A new reference to the shared store (X509_STORE_free it), or null when none could be made.
X509_STORE* shared_trust_store(const TlsTrust& trust) {
    static std::mutex mutex;
    static X509_STORE* cached = nullptr;
    static std::string cached_key;
    const auto& extra = trust.extra_ca_file;
    std::string key = extra ? file_stamp(*extra) : std::string();
    std::lock_guard lock(mutex);
    if (!cached || cached_key != key) {
        X509_STORE* store = X509_STORE_new();
        if (!store) return nullptr;
        const auto* info = curl_version_info(CURLVERSION_NOW);
        // The desktop's bundle where this distribution keeps it; curl's compiled-in one otherwise
        // (the executable players get has none: distributions keep the bundle in different places).
        if (auto bundle = ca_bundle_path())
            X509_STORE_load_file(store, bundle->c_str());
        else if (info->cainfo)
            X509_STORE_load_file(store, info->cainfo);
        else if (trust.warn)
            trust.warn("No bundle of trusted certificate authorities found on this system");
        if (info->capath) X509_STORE_load_path(store, info->capath);
        if (extra && X509_STORE_load_file(store, extra->c_str()) != 1 && trust.warn)
            trust.warn("Extra certificate authorities not loaded from " + *extra);
        ERR_clear_error();
        // As curl sets up its own stores: trusted certificates first, intermediates may anchor.
        X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        X509_STORE_free(cached);
        cached = store;
        cached_key = key;
    }
    X509_STORE_up_ref(cached);
    return cached;
}

// curl calls this as a TLS connection is set up: the store of trusted authorities is loaded by the
// first transfer that needs it, on that transfer's thread; plain-HTTP transfers, such as the status
// request, never load it.
CURLcode use_shared_store(CURL*, void* ssl_ctx, void* self) {
    auto& trust = *static_cast<TlsTrust*>(self);
    if (!trust.store) trust.store = shared_trust_store(trust);
    if (!trust.store) return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(trust.store));
    return CURLE_OK;
}

} // namespace

TlsTrust::~TlsTrust() {
    X509_STORE_free(static_cast<X509_STORE*>(store));
}

bool TlsTrust::apply(CURL* easy, const std::optional<std::string>& extra,
                     std::function<void(const std::string&)> warn_with) {
    extra_ca_file = extra;
    warn = std::move(warn_with);
    if (!openssl_backend()) return false;
    if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, use_shared_store) != CURLE_OK) return false;
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    // curl need not parse the bundle again for each connection: the store replaces it.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    return true;
}

} // namespace velmora::platform

/*
 * Makes a fresh P-256 certificate authority and a server certificate it signs, all in memory, and
 * returns both certificates and the server key as PEM text. make_test_pki first creates the CA key
 * and a self-signed root, then makes a server key and signs its certificate with the CA key. Each
 * checked OpenSSL failure throws std::runtime_error. The unique_ptr types free the OpenSSL objects
 * on every path, including when an exception is thrown.
 */
#include "support/test_pki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "text/maker_endpoints.h"

namespace corvane::test {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Turns a failed OpenSSL step into an exception, so make_test_pki either returns complete material
// or throws.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Key make_key() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    return key;
}

// The context names the issuer, so an extension such as the authority key identifier can be taken
// from the issuer's certificate.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert make_cert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, long serial,
               const std::vector<std::string>& hosts) {
    Cert cert(X509_new());
    // The version value 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour back to a day ahead, so small differences between clocks do not cause the
    // certificate to be rejected.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                               0);
    // Without an issuer, the certificate names itself as issuer, is signed with its own key, and
    // gets the CA extensions.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (!issuer) {
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        std::string names;
        for (const auto& host : hosts)
            names += (names.empty() ? "DNS:" : ",DNS:") + host;
        check(!names.empty(), "a server certificate needs a host name");
        add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_ext(cert.get(), signer, NID_subject_alt_name, names);
        add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "sign");
    return cert;
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    // A memory BIO's data is not null-terminated, so the returned length bounds the string.
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string cert_pem(X509* cert) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bio_text(bio.get());
}

}  // namespace

std::vector<std::string> default_fake_hosts() {
    return {"update.example", "reports.example", std::string(kDownloadHost), std::string(kReportHost)};
}

TestPki make_test_pki(const std::vector<std::string>& hosts) {
    Key ca_key = make_key();
    Cert ca = make_cert(ca_key.get(), "Test Root", nullptr, ca_key.get(), 1, {});
    Key server_key = make_key();
    // The common name is the first host, while the subject alternative names carry every host.
    const std::string cn = hosts.empty() ? std::string("localhost") : hosts.front();
    Cert server = make_cert(server_key.get(), cn.c_str(), ca.get(), ca_key.get(), 2, hosts);
    return TestPki{cert_pem(ca.get()), cert_pem(server.get()), key_pem(server_key.get())};
}

}  // namespace corvane::test

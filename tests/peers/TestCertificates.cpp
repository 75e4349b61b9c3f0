/*
 * Builds a throwaway certificate authority in memory and uses it to issue server certificates as
 * PEM files. The constructor makes a key and a self-signed certificate, and IssueServerCertificate
 * then makes a fresh key, signs its certificate with the authority's key and writes both out. Both
 * kinds of certificate take the same path: NewCertificate fills the basic fields, AddExtension
 * adds the extensions, and the signature comes last because it covers everything before it.
 * Failures are reported as text, through m_error or the caller's error string.
 */
#include "peers/TestCertificates.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr long kOneDaySeconds = 24L * 3600;
constexpr long kValidDays = 30;

std::string TlsErrorText(const char* step) {
    char text[256] = {};
    // Takes the oldest entry off OpenSSL's error queue, which is usually the root cause.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::string(step) + ": " + text;
}

// The caller owns the key and must free it; null means failure.
EVP_PKEY* NewKey() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context lets values such as "hash" and "keyid" be computed from the subject's or
    // issuer's certificate. "hash" therefore needs the public key set already, and "keyid" needs
    // an issuer that has its subject key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
    if (!extension) return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    const bool ok = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// A certificate for key with subject commonName, not yet signed; issuer null makes it its own.
X509* NewCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer) {
    X509* cert = X509_new();
    if (!cert) return nullptr;
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial a positive number that fits in 16 bytes of DER.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    bool ok = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
    BN_free(number);
    // Versions count from zero, so 2 means X.509 v3, the version that permits extensions.
    ok = ok && X509_set_version(cert, 2) == 1;
    // Starting a day in the past tolerates clocks that run slightly behind; the end lies 30 days
    // ahead, or 2,592,000 seconds.
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert), -kOneDaySeconds) != nullptr;
    ok = ok && X509_gmtime_adj(X509_getm_notAfter(cert), kValidDays * kOneDaySeconds) != nullptr;
    X509_NAME* name = X509_get_subject_name(cert);
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1;
    // The subject must be filled in before this line, since a self-signed certificate copies it as
    // its issuer.
    ok = ok && X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name) == 1;
    ok = ok && X509_set_pubkey(cert, key) == 1;
    if (!ok) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

bool IsIpAddress(const std::string& name) {
    unsigned char address[16];
    return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

// Opens path for writing with the given mode, replacing what was there.
FILE* OpenForWrite(const std::string& path, mode_t mode) {
    // open applies mode only to a file it creates, so removing the old one keeps a key file from
    // inheriting wider permissions.
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (!file) close(fd);
    return file;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) {
    m_key = NewKey();
    if (!m_key) {
        m_error = TlsErrorText("key");
        return;
    }
    m_cert = NewCertificate(m_key, commonName, nullptr);
    // If a step here fails, m_cert can stay non-null while m_error is set; the destructor still
    // frees it.
    if (!m_cert || !AddExtension(m_cert, m_cert, NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(m_cert, m_cert, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(m_cert, m_cert, NID_subject_key_identifier, "hash") ||
        X509_sign(m_cert, m_key, EVP_sha256()) <= 0) {
        m_error = TlsErrorText("authority certificate");
    }
}

TestCertificateAuthority::~TestCertificateAuthority() {
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
}

bool TestCertificateAuthority::WriteCaFile(const std::string& path) const {
    if (!Ok()) return false;
    FILE* file = OpenForWrite(path, 0644);
    if (!file) return false;
    const bool ok = PEM_write_X509(file, m_cert) == 1;
    // fclose comes first so that the file is closed even after a failed write, and a failed final
    // flush counts as an error.
    return std::fclose(file) == 0 && ok;
}

bool TestCertificateAuthority::IssueServerCertificate(const std::vector<std::string>& names,
                                                      const std::string& certPath, const std::string& keyPath,
                                                      std::string* error) const {
    if (!Ok()) {
        *error = m_error;
        return false;
    }
    std::string alternatives;
    for (const std::string& name : names) {
        if (!alternatives.empty()) alternatives += ",";
        alternatives += (IsIpAddress(name) ? "IP:" : "DNS:") + name;
    }
    EVP_PKEY* key = NewKey();
    X509* cert = key ? NewCertificate(key, names.empty() ? "server" : names.front(), m_cert) : nullptr;
    bool ok = cert && AddExtension(cert, m_cert, NID_basic_constraints, "critical,CA:FALSE") &&
              AddExtension(cert, m_cert, NID_key_usage, "critical,digitalSignature") &&
              AddExtension(cert, m_cert, NID_ext_key_usage, "serverAuth") &&
              AddExtension(cert, m_cert, NID_authority_key_identifier, "keyid") &&
              (alternatives.empty() || AddExtension(cert, m_cert, NID_subject_alt_name, alternatives)) &&
              X509_sign(cert, m_key, EVP_sha256()) > 0;
    if (!ok) *error = TlsErrorText("server certificate");
    if (ok) {
        FILE* file = OpenForWrite(certPath, 0644);
        // The server certificate goes first and its issuer after it, the order in which TLS
        // servers load a chain file.
        ok = file && PEM_write_X509(file, cert) == 1 && PEM_write_X509(file, m_cert) == 1;
        if (file && std::fclose(file) != 0) ok = false;
        if (!ok) *error = "cannot write " + certPath;
    }
    if (ok) {
        // Only the owner may read the unencrypted key. If this step fails, the certificate file
        // already written remains.
        FILE* file = OpenForWrite(keyPath, 0600);
        ok = file && PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (file && std::fclose(file) != 0) ok = false;
        if (!ok) *error = "cannot write " + keyPath;
    }
    // Both free functions accept null, so every outcome after key creation can share this cleanup.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

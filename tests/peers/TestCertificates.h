#pragma once
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

// A certificate authority made for one test (EC P-256, SHA-256, valid from a day ago for 30
// days) and the server certificates it signs, written as PEM files. Keys are written unenciphered
// with mode 0600; they exist only for the test.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // False, with the reason in Error, when the authority could not be made.
    bool Ok() const { return m_error.empty(); }
    std::string Error() const { return m_error; }

    // Writes the authority's certificate, the trust anchor a client is given.
    bool WriteCaFile(const std::string& path) const;
    // A server certificate for the names (DNS names, or IP addresses when they parse as such),
    // signed by this authority: certificate, then this authority's certificate, in certPath;
    // its key in keyPath. False with the reason in *error.
    bool IssueServerCertificate(const std::vector<std::string>& names, const std::string& certPath,
                                const std::string& keyPath, std::string* error) const;

private:
    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
    std::string m_error;
};

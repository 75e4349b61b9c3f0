#pragma once
// A fresh RSA key pair in the forms the back end hands out for the XML-signing banks.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <string>

namespace testsupport {

struct RsaKeyPair {
    std::string privateBody;  // the PKCS#8 PEM body: Base64 without its lines and markers
    std::string publicPem;
};

// A new 1024-bit key; empty texts when OpenSSL could not make one.
inline RsaKeyPair MakeRsaKeyPair() {
    RsaKeyPair pair;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(1024), &EVP_PKEY_free);
    if (!key) return pair;
    auto text = [](auto write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
        write(bio.get());
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(n));
    };
    std::string pkcs8 = text([&](BIO* bio) { PEM_write_bio_PKCS8PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    pair.publicPem = text([&](BIO* bio) { PEM_write_bio_PUBKEY(bio, key.get()); });
    for (const std::string& line : {std::string("-----BEGIN PRIVATE KEY-----"), std::string("-----END PRIVATE KEY-----")}) {
        pkcs8.erase(pkcs8.find(line), line.size());
    }
    for (char c : pkcs8) {
        if (c != '\n' && c != '\r') pair.privateBody += c;
    }
    return pair;
}

}  // namespace testsupport

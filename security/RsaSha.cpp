#include "security/RsaSha.h"

#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"

namespace {

constexpr int kMaxRsaKeyBits = 16384;
constexpr std::size_t kPemLineLength = 64;
const char kPkcs8Begin[] = "-----BEGIN PRIVATE KEY-----";
const char kPkcs8End[] = "-----END PRIVATE KEY-----";

const char kSigned[] = "签名成功。";
const char kKeyFileUnreadable[] = "读取秘钥文件失败，请确认私钥密码。";
const char kKeyTextUnreadable[] = "加载秘钥失败。";
const char kContextFailed[] = "初始化秘钥失败。";
const char kSignFailed[] = "签名失败。";

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using DecoderCtx = std::unique_ptr<OSSL_DECODER_CTX, Deleter<OSSL_DECODER_CTX, OSSL_DECODER_CTX_free>>;
using EncoderCtx = std::unique_ptr<OSSL_ENCODER_CTX, Deleter<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free>>;

void FreeBio(BIO* bio) { BIO_free(bio); }
using Bio = std::unique_ptr<BIO, Deleter<BIO, FreeBio>>;

// Leaves no error of ours queued for the next user of the library on this thread.
struct ErrorQueueGuard {
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

// Overwrites a text that held key material before its memory goes back.
void Cleanse(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

// Hands the library the caller's pass phrase, and never lets it ask on a terminal.
int PassPhraseCallback(char* buf, int size, int, void* userData) {
    const std::string* pass = static_cast<const std::string*>(userData);
    if (!pass || size < 0 || pass->size() > static_cast<std::size_t>(size)) return -1;
    std::memcpy(buf, pass->data(), pass->size());
    return static_cast<int>(pass->size());
}

Bio MemoryBio(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Reads the first RSA private key (PKCS#1 or PKCS#8, enciphered only with passPhrase) from bio.
Pkey ReadRsaPrivateKey(BIO* bio, const std::string* passPhrase) {
    if (!bio) return nullptr;
    Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, PassPhraseCallback, const_cast<std::string*>(passPhrase)));
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) return nullptr;
    return key;
}

// Reads only the PKCS#1 form ("RSA PUBLIC KEY"), as the banks hand it out.
Pkey ReadRsaPublicKeyPkcs1(const std::string& pem) {
    Bio bio = MemoryBio(pem);
    if (!bio) return nullptr;
    char* name = nullptr;
    unsigned char* der = nullptr;
    long derLength = 0;
    if (PEM_bytes_read_bio(&der, &derLength, &name, PEM_STRING_RSA_PUBLIC, bio.get(), nullptr, nullptr) != 1) {
        return nullptr;
    }
    OPENSSL_free(name);
    EVP_PKEY* raw = nullptr;
    DecoderCtx decoder(
        OSSL_DECODER_CTX_new_for_pkey(&raw, "DER", "type-specific", "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    const unsigned char* p = der;
    std::size_t left = static_cast<std::size_t>(derLength);
    const bool ok = decoder && OSSL_DECODER_from_data(decoder.get(), &p, &left) == 1;
    OPENSSL_free(der);
    Pkey key(raw);
    if (!ok || !key || !EVP_PKEY_is_a(key.get(), "RSA")) return nullptr;
    return key;
}

// PKCS#1 ("type-specific") PEM text of the public key or of the whole pair.
bool EncodePkcs1Pem(EVP_PKEY* key, int selection, std::string& out) {
    EncoderCtx encoder(OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", "type-specific", nullptr));
    if (!encoder || OSSL_ENCODER_CTX_get_num_encoders(encoder.get()) == 0) return false;
    unsigned char* data = nullptr;
    std::size_t length = 0;
    if (OSSL_ENCODER_to_data(encoder.get(), &data, &length) != 1 || !data) return false;
    out.assign(reinterpret_cast<const char*>(data), length);
    OPENSSL_clear_free(data, length);
    return true;
}

// The raw PKCS#1 v1.5 signature over the md digest of data; message names the step that failed.
bool SignDigest(EVP_PKEY* key, const EVP_MD* md, const unsigned char* data, std::size_t length, std::string& raw,
                std::string& message) {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx) {
        message = kContextFailed;
        return false;
    }
    std::size_t size = 0;
    if (EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, data, length) != 1) {
        message = kSignFailed;
        return false;
    }
    std::string out(size, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &size, data, length) != 1) {
        message = kSignFailed;
        return false;
    }
    out.resize(size);
    raw.swap(out);
    return true;
}

std::string LowerHex(const unsigned char* bytes, unsigned length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2u);
    for (unsigned i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

bool Digest(const EVP_MD* md, const std::string& data, unsigned char* out, unsigned* outLength) {
    return md && EVP_Digest(data.data(), data.size(), out, outLength, md, nullptr) == 1;
}

}  // namespace

std::string MakePrivateKeyPem(const std::string& body) {
    std::string pem = kPkcs8Begin;
    pem += "\r\n";
    for (std::size_t pos = 0; pos < body.size(); pos += kPemLineLength) {
        pem.append(body, pos, kPemLineLength);
        pem += "\r\n";
    }
    pem += kPkcs8End;
    return pem;
}

std::string RsaPrivateDecrypt(const std::string& privateKeyBody, const std::string& cipher) {
    if (privateKeyBody.empty() || cipher.empty()) return std::string();
    ErrorQueueGuard errors;
    std::string pem = MakePrivateKeyPem(privateKeyBody);
    Pkey key = ReadRsaPrivateKey(MemoryBio(pem).get(), nullptr);
    Cleanse(pem);
    if (!key) return std::string();
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    const unsigned char* in = reinterpret_cast<const unsigned char*>(cipher.data());
    std::size_t size = 0;
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, cipher.size()) != 1) {
        return std::string();
    }
    std::string plain(size, '\0');
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(&plain[0]), &size, in, cipher.size()) != 1) {
        Cleanse(plain);
        return std::string();
    }
    plain.resize(size);
    return plain;
}

namespace {

// The Base64 signature of data under key with the digest md; the success text in message.
bool SignToBase64(EVP_PKEY* key, const EVP_MD* md, const std::string& data, std::string& signature,
                  std::string& message) {
    std::string raw;
    if (!SignDigest(key, md, reinterpret_cast<const unsigned char*>(data.data()), data.size(), raw, message)) {
        return false;
    }
    signature = Base64Encode(raw);
    message = kSigned;
    return true;
}

}  // namespace

bool RsaSignSha1File(const std::string& keyPath, const std::string& passPhrase, const std::string& data,
                     std::string& signature, std::string& message) {
    ErrorQueueGuard errors;
    Bio file(keyPath.empty() ? nullptr : BIO_new_file(keyPath.c_str(), "r"));
    Pkey key = ReadRsaPrivateKey(file.get(), &passPhrase);
    if (!key) {
        message = kKeyFileUnreadable;
        return false;
    }
    return SignToBase64(key.get(), EVP_sha1(), data, signature, message);
}

bool RsaSignSha1Pem(const std::string& privateKeyPem, const std::string& passPhrase, const std::string& data,
                    std::string& signature, std::string& message) {
    ErrorQueueGuard errors;
    Pkey key = ReadRsaPrivateKey(MemoryBio(privateKeyPem).get(), &passPhrase);
    if (!key) {
        message = kKeyFileUnreadable;
        return false;
    }
    return SignToBase64(key.get(), EVP_sha1(), data, signature, message);
}

bool RsaSignSha256(const std::string& privateKeyPem, const std::string&, const std::string& data,
                   std::string& signature, std::string& message) {
    ErrorQueueGuard errors;
    Pkey key = ReadRsaPrivateKey(MemoryBio(privateKeyPem).get(), nullptr);
    if (!key) {
        message = kKeyTextUnreadable;
        return false;
    }
    return SignToBase64(key.get(), EVP_sha256(), data, signature, message);
}

bool RsaSignSha256Raw(const std::string& privateKeyPem, const char* data, int length, unsigned char** signature,
                      int* signatureLength, std::string& message) {
    ErrorQueueGuard errors;
    Pkey key = ReadRsaPrivateKey(MemoryBio(privateKeyPem).get(), nullptr);
    if (!key) {
        message = kKeyTextUnreadable;
        return false;
    }
    std::string raw;
    const bool badArguments = !signature || !signatureLength || length < 0 || (!data && length > 0);
    if (badArguments || !SignDigest(key.get(), EVP_sha256(), reinterpret_cast<const unsigned char*>(data),
                                    static_cast<std::size_t>(length), raw, message)) {
        if (badArguments) message = kSignFailed;
        if (signature) *signature = nullptr;
        return false;
    }
    *signature = new unsigned char[raw.size()];
    std::memcpy(*signature, raw.data(), raw.size());
    *signatureLength = static_cast<int>(raw.size());
    message = kSigned;
    return true;
}

int RsaVerifySha256(const std::string& publicKeyPem, const std::string& data, const std::string& signatureBase64) {
    ErrorQueueGuard errors;
    const std::string raw = Base64Decode(signatureBase64);
    Pkey key = ReadRsaPublicKeyPkcs1(publicKeyPem);
    if (!key) return 0;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx) return 0;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return -1;
    const int verdict = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                                         reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return verdict == 1 ? 1 : (verdict == 0 ? 0 : -1);
}

bool GenerateRsaKeyFiles(const std::string& privateKeyPath, const std::string& publicKeyPath, int bits) {
    ErrorQueueGuard errors;
    if (bits < kMinRsaKeyBits) bits = kMinRsaKeyBits;
    if (bits > kMaxRsaKeyBits) return false;
    Pkey key(EVP_RSA_gen(static_cast<unsigned>(bits)));
    if (!key) return false;
    std::string publicPem;
    if (!EncodePkcs1Pem(key.get(), EVP_PKEY_PUBLIC_KEY, publicPem) ||
        !WriteWholeFile(publicKeyPath, publicPem, "wb")) {
        return false;
    }
    std::string privatePem;
    if (!EncodePkcs1Pem(key.get(), EVP_PKEY_KEYPAIR, privatePem)) return false;
    // The private key file keeps the host's text-file line ends.
    std::string text;
    text.reserve(privatePem.size() + privatePem.size() / kPemLineLength + 4);
    for (char c : privatePem) {
        if (c == '\n') text += '\r';
        text += c;
    }
    Cleanse(privatePem);
    const bool written = WritePrivateFile(privateKeyPath, text);
    Cleanse(text);
    return written;
}

bool Sha1Digest(const std::string& data, std::string& out, bool hex) {
    if (data.empty()) return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!Digest(EVP_sha1(), data, digest, &length)) return false;
    out = hex ? LowerHex(digest, length) : std::string(reinterpret_cast<const char*>(digest), length);
    return true;
}

bool Sha256Hex(const std::string& data, std::string& out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!Digest(EVP_sha256(), data, digest, &length)) return false;
    std::string hex = LowerHex(digest, length);
    if (hex.empty()) return false;
    out.swap(hex);
    return true;
}

bool Sha256FileHex(const std::string& path, std::string& out) {
    std::string content;
    if (!ReadWholeFile(path, content, "rb")) return false;
    return Sha256Hex(content, out);
}

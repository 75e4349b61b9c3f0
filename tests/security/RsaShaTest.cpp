#include "security/RsaSha.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ScopedTempDir;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey LoadPrivateKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>("")));
    BIO_free(bio);
    return key;
}

std::string WithBio(const std::function<int(BIO*)>& write) {
    BIO* bio = BIO_new(BIO_s_mem());
    EXPECT_EQ(1, write(bio));
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return out;
}

// OpenSSL's own check of a raw signature, independent of the helpers under test.
int OpenSslVerify(EVP_PKEY* key, const EVP_MD* md, const std::string& data, const std::string& signature) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    int rc = EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, key);
    if (rc == 1) {
        rc = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                              reinterpret_cast<const unsigned char*>(data.data()), data.size());
    }
    EVP_MD_CTX_free(ctx);
    return rc;
}

std::string OpenSslEncrypt(EVP_PKEY* key, const std::string& plain) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    std::string out(EVP_PKEY_get_size(key), '\0');
    std::size_t length = out.size();
    EXPECT_EQ(1, EVP_PKEY_encrypt_init(ctx));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING));
    EXPECT_EQ(1, EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(&out[0]), &length,
                                  reinterpret_cast<const unsigned char*>(plain.data()), plain.size()));
    EVP_PKEY_CTX_free(ctx);
    out.resize(length);
    return out;
}

// The PEM body alone: marker lines and line ends dropped.
std::string BareBody(const std::string& pem) {
    std::string body;
    for (const QVString& line : Split(pem, "\n", false)) {
        const std::string text = TrimRightChar(line, '\r');
        if (text.rfind("-----", 0) != 0) body += text;
    }
    return body;
}

class RsaShaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new ScopedTempDir("rsasha");
        // A smaller size than the floor is asked for on purpose.
        ASSERT_TRUE(GenerateRsaKeyFiles(s_dir->PathOf("private.pem"), s_dir->PathOf("public.pem"), 1024));
        s_privatePem = new std::string;
        s_publicPem = new std::string;
        ASSERT_TRUE(ReadWholeFile(s_dir->PathOf("private.pem"), *s_privatePem, "rb"));
        ASSERT_TRUE(ReadWholeFile(s_dir->PathOf("public.pem"), *s_publicPem, "rb"));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        delete s_privatePem;
        delete s_publicPem;
    }
    void SetUp() override {
        m_key = LoadPrivateKey(*s_privatePem);
        ASSERT_TRUE(m_key);
    }

    static ScopedTempDir* s_dir;
    static std::string* s_privatePem;
    static std::string* s_publicPem;
    Pkey m_key;
};
ScopedTempDir* RsaShaTest::s_dir = nullptr;
std::string* RsaShaTest::s_privatePem = nullptr;
std::string* RsaShaTest::s_publicPem = nullptr;

TEST_F(RsaShaTest, GeneratedKeyFiles) {
    EXPECT_EQ(2048, EVP_PKEY_get_bits(m_key.get()));
    BIGNUM* e = nullptr;
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(m_key.get(), OSSL_PKEY_PARAM_RSA_E, &e));
    EXPECT_EQ(65537u, BN_get_word(e));
    BN_free(e);

    EXPECT_EQ(0u, s_publicPem->rfind("-----BEGIN RSA PUBLIC KEY-----\n", 0));
    EXPECT_EQ(std::string::npos, s_publicPem->find('\r'));
    EXPECT_EQ(0u, s_privatePem->rfind("-----BEGIN RSA PRIVATE KEY-----\r\n", 0));
    EXPECT_NE(std::string::npos, s_privatePem->find("-----END RSA PRIVATE KEY-----\r\n"));
    EXPECT_EQ(std::string::npos, ReplaceAll(*s_privatePem, "\r\n", "").find('\n'));

    struct stat st {};
    ASSERT_EQ(0, stat((s_dir->PathOf("private.pem")).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);

    EXPECT_FALSE(GenerateRsaKeyFiles(s_dir->PathOf("missing/private.pem"), s_dir->PathOf("missing/public.pem")));
    EXPECT_FALSE(GenerateRsaKeyFiles(s_dir->PathOf("huge.pem"), s_dir->PathOf("huge.pub"), 20000));
}

TEST_F(RsaShaTest, Sha256SignaturesPassOpenSslVerification) {
    for (const std::string& data : {std::string(), std::string("abc"), std::string("付款金额"), std::string("pay\0" "100.00", 10),
                                    std::string(10000, '\x5A')}) {
        SCOPED_TRACE("length " + std::to_string(data.size()));
        std::string signature, message;
        ASSERT_TRUE(RsaSignSha256(*s_privatePem, "ignored", data, signature, message)) << message;
        EXPECT_EQ("签名成功。", message);
        const std::string raw = Base64Decode(signature);
        ASSERT_EQ(256u, raw.size());
        EXPECT_EQ(1, OpenSslVerify(m_key.get(), EVP_sha256(), data, raw));
        EXPECT_EQ(0, OpenSslVerify(m_key.get(), EVP_sha256(), data + "x", raw));

        EXPECT_EQ(1, RsaVerifySha256(*s_publicPem, data, signature));
        EXPECT_EQ(0, RsaVerifySha256(*s_publicPem, data + "x", signature));
        std::string flipped = raw;
        flipped[100] = static_cast<char>(flipped[100] ^ 1);
        EXPECT_EQ(0, RsaVerifySha256(*s_publicPem, data, Base64Encode(flipped)));

        // PKCS#1 v1.5 signatures are deterministic, so the raw form gives the same bytes.
        unsigned char* rawOut = nullptr;
        int rawLength = 0;
        ASSERT_TRUE(RsaSignSha256Raw(*s_privatePem, data.data(), static_cast<int>(data.size()), &rawOut, &rawLength,
                                     message));
        EXPECT_EQ(raw, std::string(reinterpret_cast<const char*>(rawOut), static_cast<std::size_t>(rawLength)));
        delete[] rawOut;
    }
}

TEST_F(RsaShaTest, Pkcs8KeyTextSigns) {
    const std::string pkcs8 = WithBio([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    ASSERT_EQ(0u, pkcs8.rfind("-----BEGIN PRIVATE KEY-----", 0));
    std::string signature, message;
    ASSERT_TRUE(RsaSignSha256(pkcs8, "", "data", signature, message)) << message;
    EXPECT_EQ(1, RsaVerifySha256(*s_publicPem, "data", signature));
}

TEST_F(RsaShaTest, KeyTextsThatDoNotLoad) {
    const std::string enciphered = WithBio([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, m_key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                             const_cast<char*>("secret"));
    });
    Pkey ec(EVP_EC_gen("P-256"));
    const std::string ecPem = WithBio([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, ec.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const std::string cut = s_privatePem->substr(0, s_privatePem->size() / 2);
    for (const std::string& pem : {std::string(), std::string("not a key"), enciphered, ecPem, cut, *s_publicPem}) {
        std::string signature = "old", message;
        EXPECT_FALSE(RsaSignSha256(pem, "secret", "data", signature, message));
        EXPECT_EQ("加载秘钥失败。", message);
        EXPECT_EQ("old", signature);
        unsigned char* raw = reinterpret_cast<unsigned char*>(&signature[0]);
        int length = -1;
        EXPECT_FALSE(RsaSignSha256Raw(pem, "data", 4, &raw, &length, message));
        EXPECT_EQ("加载秘钥失败。", message);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&signature[0]), raw);  // nothing handed out
    }
}

TEST_F(RsaShaTest, RawSigningRefusesBadArguments) {
    std::string message;
    unsigned char* raw = nullptr;
    int length = 0;
    EXPECT_FALSE(RsaSignSha256Raw(*s_privatePem, nullptr, 4, &raw, &length, message));
    EXPECT_EQ("签名失败。", message);
    EXPECT_EQ(nullptr, raw);
    EXPECT_FALSE(RsaSignSha256Raw(*s_privatePem, "data", -1, &raw, &length, message));
    EXPECT_FALSE(RsaSignSha256Raw(*s_privatePem, "data", 4, nullptr, &length, message));
    EXPECT_FALSE(RsaSignSha256Raw(*s_privatePem, "data", 4, &raw, nullptr, message));
    EXPECT_EQ(nullptr, raw);
}

TEST_F(RsaShaTest, Sha1SignatureFromEncipheredKeyFile) {
    const std::string path = s_dir->PathOf("enciphered.pem");
    const std::string pass = "口令pass";
    ASSERT_TRUE(WriteWholeFile(path, WithBio([&](BIO* bio) {
                                   return PEM_write_bio_PKCS8PrivateKey(bio, m_key.get(), EVP_aes_256_cbc(),
                                                                        pass.data(), static_cast<int>(pass.size()),
                                                                        nullptr, nullptr);
                               }),
                               "wb"));
    std::string signature, message;
    ASSERT_TRUE(RsaSignSha1File(path, pass, "data to sign", signature, message)) << message;
    EXPECT_EQ("签名成功。", message);
    EXPECT_EQ(1, OpenSslVerify(m_key.get(), EVP_sha1(), "data to sign", Base64Decode(signature)));
    EXPECT_EQ(0, OpenSslVerify(m_key.get(), EVP_sha256(), "data to sign", Base64Decode(signature)));

    // An unenciphered key file signs whatever pass phrase is given.
    ASSERT_TRUE(RsaSignSha1File(s_dir->PathOf("private.pem"), "any", "x", signature, message)) << message;
    EXPECT_EQ(1, OpenSslVerify(m_key.get(), EVP_sha1(), "x", Base64Decode(signature)));

    for (const auto& bad : {std::make_pair(path, std::string("wrong")), std::make_pair(path, std::string()),
                            std::make_pair(s_dir->PathOf("absent.pem"), pass), std::make_pair(std::string(), pass),
                            std::make_pair(s_dir->PathOf("public.pem"), pass)}) {
        signature = "old";
        EXPECT_FALSE(RsaSignSha1File(bad.first, bad.second, "x", signature, message)) << bad.first;
        EXPECT_EQ("读取秘钥文件失败，请确认私钥密码。", message);
        EXPECT_EQ("old", signature);
    }
}

TEST_F(RsaShaTest, VerificationWantsAPkcs1PublicKey) {
    std::string signature, message;
    ASSERT_TRUE(RsaSignSha256(*s_privatePem, "", "data", signature, message));
    const std::string spki = WithBio([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, m_key.get()); });
    ASSERT_EQ(0u, spki.rfind("-----BEGIN PUBLIC KEY-----", 0));
    for (const std::string& pem : {std::string(), std::string("garbage"), spki, *s_privatePem,
                                   s_publicPem->substr(0, 60)}) {
        EXPECT_EQ(0, RsaVerifySha256(pem, "data", signature)) << pem;
    }
    // A signature that is not Base64, or empty, is no valid signature.
    EXPECT_NE(1, RsaVerifySha256(*s_publicPem, "data", "***"));
    EXPECT_NE(1, RsaVerifySha256(*s_publicPem, "data", ""));
    // The public key PEM with CR LF line ends still reads.
    EXPECT_EQ(1, RsaVerifySha256(ReplaceAll(*s_publicPem, "\n", "\r\n"), "data", signature));
}

TEST_F(RsaShaTest, PrivateDecryptWithBareKeyBody) {
    const std::string pkcs8 = WithBio([&](BIO* bio) {
        return PEM_write_bio_PKCS8PrivateKey(bio, m_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const std::string body = BareBody(pkcs8);
    for (const std::string& plain : {std::string("k"), std::string("\0key\0with zeros\0", 16), std::string(200, '\x7F')}) {
        EXPECT_EQ(plain, RsaPrivateDecrypt(body, OpenSslEncrypt(m_key.get(), plain))) << plain.size();
    }
    const std::string cipher = OpenSslEncrypt(m_key.get(), "plain");
    EXPECT_EQ("", RsaPrivateDecrypt(body, ""));
    EXPECT_EQ("", RsaPrivateDecrypt("", cipher));
    EXPECT_EQ("", RsaPrivateDecrypt("bm90IGEga2V5", cipher));
    // Not a block of this key: one byte too long, and a number above the modulus. (A byte cut off
    // the front is no such case: a cipher that starts with a zero byte still decrypts without it.)
    EXPECT_EQ("", RsaPrivateDecrypt(body, cipher + '\x01'));
    EXPECT_EQ("", RsaPrivateDecrypt(body, std::string(cipher.size(), '\xFF')));
    EXPECT_EQ("", RsaPrivateDecrypt(body, std::string(256, '\0')));
}

TEST(MakePrivateKeyPemTest, LinesOfSixtyFour) {
    const std::string begin = "-----BEGIN PRIVATE KEY-----\r\n";
    const std::string end = "-----END PRIVATE KEY-----";
    EXPECT_EQ(begin + end, MakePrivateKeyPem(""));
    const std::string a64(64, 'A');
    EXPECT_EQ(begin + a64 + "\r\n" + end, MakePrivateKeyPem(a64));
    EXPECT_EQ(begin + a64 + "\r\nB\r\n" + end, MakePrivateKeyPem(a64 + "B"));
    EXPECT_EQ(begin + a64 + "\r\n" + a64 + "\r\n" + end, MakePrivateKeyPem(a64 + a64));
}

// FIPS 180 examples: "abc" and the 448-bit message.
const struct {
    const char* data;
    const char* sha1;
    const char* sha256;
} kFips180[] = {
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

TEST(ShaTest, Fips180KnownAnswers) {
    for (const auto& v : kFips180) {
        SCOPED_TRACE(v.data);
        std::string out = "stale";
        ASSERT_TRUE(Sha1Digest(v.data, out, true));
        EXPECT_EQ(v.sha1, out);
        ASSERT_TRUE(Sha1Digest(v.data, out, false));
        EXPECT_EQ(HexDecode(v.sha1), out);
        ASSERT_TRUE(Sha256Hex(v.data, out));
        EXPECT_EQ(v.sha256, out);
    }
}

TEST(ShaTest, EmptyDataAndFiles) {
    std::string out = "kept";
    EXPECT_FALSE(Sha1Digest("", out, true));
    EXPECT_EQ("kept", out);
    ASSERT_TRUE(Sha256Hex("", out));
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", out);

    const ScopedTempDir tmp("sha");
    const std::string dir = tmp.Path();
    ASSERT_TRUE(WriteWholeFile(dir + "/abc", "abc", "wb"));
    ASSERT_TRUE(WriteWholeFile(dir + "/binary", std::string("\0\r\n\x1A", 4), "wb"));
    ASSERT_TRUE(Sha256FileHex(dir + "/abc", out));
    EXPECT_EQ(kFips180[0].sha256, out);
    std::string direct;
    ASSERT_TRUE(Sha256Hex(std::string("\0\r\n\x1A", 4), direct));
    ASSERT_TRUE(Sha256FileHex(dir + "/binary", out));
    EXPECT_EQ(direct, out);
    out = "kept";
    EXPECT_FALSE(Sha256FileHex(dir + "/absent", out));
    EXPECT_EQ("kept", out);
}

}  // namespace

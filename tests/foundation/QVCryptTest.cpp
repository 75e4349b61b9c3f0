/*
 * Drives the static QVCrypt wrappers over a sample library whose counters tell how often an
 * ordinal was called and what was handed out and freed. The suite opens one complete library and
 * one that lacks an ordinal; each test binds the complete one afresh, and its teardown checks that
 * nothing was leaked. The tests go from binding and creation races through ciphers, signatures and
 * protected files to digests and the thinner wrappers. Where possible, results are compared with
 * the sample's own routine or with OpenSSL, so a wrapper is not measured against itself.
 */
#include "foundation/QVCrypt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "examples/host/crypt/SampleCrypt.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/QVIni.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "platform/DynamicLibrary.h"
#include "platform/Event.h"
#include "support/TestSupport.h"

namespace {

using testsupport::OpenHostLibrary;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

const char* const kKeyTextSetting = "NORVABANK_CRYPT_KEYTEXT";
const char* const kFileKeySetting = "NORVABANK_SAMPLE_CRYPT_FILE_KEY";
const std::string kMissingText = "BLCPT01 取QVCrypt.dll库函数地址失败！";
const std::string kLogKey = "20240615";

// Returns the raw digest bytes, not hexadecimal, computed directly by OpenSSL as an independent
// reference for the wrappers.
std::string Sha(const std::string& data, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(1, EVP_Digest(data.data(), data.size(), out, &length, md, nullptr));
    return std::string(reinterpret_cast<char*>(out), length);
}

// The sample library as the host would load it, with the counters it exports.
class SampleLibrary {
public:
    // A failed load does not stop here: Handle then gives null, and the fixture's SetUp turns that
    // into a test failure.
    explicit SampleLibrary(const std::string& fileName) {
        m_library = OpenHostLibrary(fileName);
    }
    void* Handle() const { return m_library ? m_library->Handle() : nullptr; }

    long LiveObjects() const { return Counter<SampleCryptLiveObjectsFn>("sample_qvcrypt_live_objects")(); }
    long Allocations() const { return Counter<SampleCryptAllocationsFn>("sample_qvcrypt_allocations")(); }
    long Frees() const { return Counter<SampleCryptFreesFn>("sample_qvcrypt_frees")(); }
    long BadFrees() const { return Counter<SampleCryptBadFreesFn>("sample_qvcrypt_bad_frees")(); }
    long Calls(int ordinal) const { return Counter<SampleCryptCallsFn>("sample_qvcrypt_calls")(ordinal); }
    std::string AppName() const {
        char out[256] = {};
        Counter<SampleCryptAppNameFn>("sample_qvcrypt_app_name")(out, sizeof out);
        return out;
    }

private:
    // Looks the counter up by name at each use and records a failure if it is absent. The cast
    // checks nothing, so Fn has to match the exported function's signature.
    template <typename Fn>
    Fn Counter(const char* name) const {
        Fn fn = reinterpret_cast<Fn>(m_library ? m_library->Symbol(name) : nullptr);
        if (!fn) ADD_FAILURE() << "no " << name;
        return fn;
    }
    // Owns the module. A handle obtained from Handle must not be used beyond the life of this
    // object.
    std::unique_ptr<platform::DynamicLibrary> m_library;
};

class QVCryptTest : public ::testing::Test {
protected:
    // The libraries stay open for the whole suite, so their counters run on from test to test and
    // the tests compare differences. GoogleTest calls this again for the suites of the derived
    // fixtures, after the previous pair has been deleted.
    static void SetUpTestSuite() {
        s_full = new SampleLibrary("QVCrypt.so");
        s_missing = new SampleLibrary("QVCrypt_missing.so");
    }
    static void TearDownTestSuite() {
        // The instance is bound to functions inside s_full, so it has to go before the library is
        // closed.
        QVCrypt::DestroyInstance();
        delete s_missing;
        delete s_full;
        s_missing = s_full = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(nullptr, s_full->Handle());
        ASSERT_NE(nullptr, s_missing->Handle());
        // Baselines for TearDown, because earlier tests have already moved these counters.
        m_allocations = s_full->Allocations();
        m_frees = s_full->Frees();
        QVCrypt::CreateInstance(s_full->Handle(), "测试主机");
    }

    // Whatever the library handed out came back exactly once.
    void TearDown() override {
        QVCrypt::DestroyInstance();
        // Live objects and bad frees must be zero outright, while allocations and frees are
        // compared by how much they grew during this test.
        EXPECT_EQ(0, s_full->LiveObjects());
        EXPECT_EQ(0, s_full->BadFrees());
        EXPECT_EQ(s_full->Allocations() - m_allocations, s_full->Frees() - m_frees);
    }

    static SampleLibrary* s_full;
    static SampleLibrary* s_missing;
    long m_allocations = 0;
    long m_frees = 0;
    // Both key settings start out unset, so a value in the developer's own environment cannot
    // influence a test. A test that needs a key sets it itself.
    ScopedEnv m_keyText{kKeyTextSetting, nullptr};
    ScopedEnv m_fileKey{kFileKeySetting, nullptr};
};

SampleLibrary* QVCryptTest::s_full = nullptr;
SampleLibrary* QVCryptTest::s_missing = nullptr;

TEST_F(QVCryptTest, BindsTheLibraryAndPassesTheApplicationName) {
    ASSERT_NE(nullptr, QVCrypt::GetInstance());
    EXPECT_EQ("测试主机", s_full->AppName());
}

TEST_F(QVCryptTest, LibraryWithoutOneOrdinalIsRefused) {
    QVCrypt::DestroyInstance();
    // A null module is refused with the same text as a library that lacks a function.
    for (void* module : {s_missing->Handle(), static_cast<void*>(nullptr)}) {
        try {
            QVCrypt::CreateInstance(module, "测试主机");
            ADD_FAILURE() << "bound a library without ordinal 27";
        } catch (const TException& e) {
            EXPECT_EQ(kMissingText, e.GetMsg());
        }
        EXPECT_EQ(nullptr, QVCrypt::GetInstance());
    }
    // Ordinal 28 receives the application name. No call to it means that binding failed before the
    // name was passed on.
    EXPECT_EQ(0, s_missing->Calls(28));
    // A failed binding does not stand in the way of a good one.
    QVCrypt::CreateInstance(s_full->Handle(), "第二次");
    EXPECT_NE(nullptr, QVCrypt::GetInstance());
}

// Once an instance exists, CreateInstance ignores the module it is given and just passes the new
// name to the library already bound. This is why handing it the incomplete library does not throw.
TEST_F(QVCryptTest, LaterCreationKeepsTheFirstBindingAndPassesTheNewName) {
    QVCrypt* first = QVCrypt::GetInstance();
    const long calls = s_full->Calls(28);
    // The other module lacks an ordinal: binding it would throw.
    EXPECT_NO_THROW(QVCrypt::CreateInstance(s_missing->Handle(), "另一个"));
    EXPECT_EQ(first, QVCrypt::GetInstance());
    EXPECT_EQ(calls + 1, s_full->Calls(28));
    EXPECT_EQ("另一个", s_full->AppName());
    EXPECT_EQ(0, s_missing->Calls(28));
}

TEST_F(QVCryptTest, ThreadsRacingToCreateBuildOneInstance) {
    QVCrypt::DestroyInstance();
    constexpr int kThreads = 12;
    const long calls = s_full->Calls(28);
    // Holds the threads back until all have been created, so that they reach CreateInstance close
    // together.
    platform::ManualResetEvent start;
    std::vector<QVCrypt*> seen(kThreads, nullptr);
    // Threads write to neighbouring elements without a lock, which is allowed for separate ints. A
    // vector of bool packs its elements together and would make this a data race.
    std::vector<int> refused(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Every third thread brings the incomplete library: it fails only while no instance exists.
        void* module = i % 3 == 0 ? s_missing->Handle() : s_full->Handle();
        // The index and the module are captured by value because both change or go away with the
        // next round of the loop.
        threads.emplace_back([&, i, module] {
            start.Wait(-1);
            try {
                QVCrypt::CreateInstance(module, "线程" + std::to_string(i));
                seen[i] = QVCrypt::GetInstance();
            } catch (const TException& e) {
                // 1 is the expected refusal of the incomplete library, 2 is any other TException
                // and fails the test below.
                refused[i] = e.GetMsg() == kMissingText ? 1 : 2;
            }
        });
    }
    start.Set();
    for (std::thread& t : threads) t.join();

    QVCrypt* instance = QVCrypt::GetInstance();
    ASSERT_NE(nullptr, instance);
    int succeeded = 0;
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_NE(2, refused[i]);
        // A thread with the complete library must succeed in any order. Those with the incomplete
        // one, 4 of the 12, may go either way depending on whether an instance already exists when
        // they arrive.
        if (i % 3 != 0) {
            EXPECT_EQ(0, refused[i]) << "thread " << i;
        }
        if (!refused[i]) {
            EXPECT_EQ(instance, seen[i]) << "thread " << i;
            ++succeeded;
        }
    }
    // One name call per successful creation: with 12 threads the counter grows by at least 8 and
    // at most 12.
    EXPECT_EQ(calls + succeeded, s_full->Calls(28));
    EXPECT_EQ(0, s_missing->Calls(28));
}

// One text to encipher. The name serves as test suffix and in failure messages.
struct CipherCase {
    const char* name;
    std::string text;
};
void PrintTo(const CipherCase& row, std::ostream* os) { *os << row.name; }

// The lengths 32 and 33 end at and just past a block. The NUL row gives its length explicitly, so
// both NULs belong to the text, and the Long row repeats a byte above 0x7F, which is negative
// where char is signed.
const CipherCase kCipherCases[] = {
    {"Empty", ""},
    {"OneByte", "x"},
    {"LogLine", "2024-06-15 10:00:00 [Request]: <KPXDATA><TRSCOD>T01</TRSCOD></KPXDATA>\r\n"},
    {"OneBlock", std::string(32, 'a')},
    {"PastOneBlock", std::string(33, 'a')},
    {"EmbeddedNul", std::string("ab\0cd\0", 6)},
    {"Gbk", "交易成功，余额不足"},
    {"Long", std::string(5000, '\xB0')},
};

class QVCryptCipherTest : public QVCryptTest, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(QVCryptCipherTest, EnciphersLengthPreservingAndBack) {
    const std::string& text = GetParam().text;
    // A filled output shows that the old content is replaced, for the empty text as well.
    std::string enciphered = "stale";
    ASSERT_TRUE(QVCrypt::EncryptWithKey(text, enciphered, kLogKey));
    ASSERT_EQ(text.size(), enciphered.size());
    // The log reader deciphers with the sample's own routine.
    EXPECT_EQ(SampleCryptTransform(text, kLogKey), enciphered);
    // An empty text always equals its cipher, and a very short one could do so by chance, so just
    // the longer texts must differ.
    if (text.size() > 4) {
        EXPECT_NE(text, enciphered);
    }

    std::string deciphered;
    ASSERT_TRUE(QVCrypt::DecryptWithKey(enciphered, deciphered, kLogKey));
    EXPECT_EQ(text, deciphered);
}

// The wrapper must have finished with its input before it changes the output. Clearing the output
// first would destroy the text when both are the same string.
TEST_P(QVCryptCipherTest, InAndOutMayBeTheSameText) {
    const std::string& text = GetParam().text;
    std::string buffer = text;
    ASSERT_TRUE(QVCrypt::EncryptWithKey(buffer, buffer, kLogKey));
    EXPECT_EQ(SampleCryptTransform(text, kLogKey), buffer);
    ASSERT_TRUE(QVCrypt::DecryptWithKey(buffer, buffer, kLogKey));
    EXPECT_EQ(text, buffer);
}

INSTANTIATE_TEST_SUITE_P(, QVCryptCipherTest, ::testing::ValuesIn(kCipherCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QVCryptTest, KeysGiveDifferentCiphers) {
    std::string a, b;
    ASSERT_TRUE(QVCrypt::EncryptWithKey("the same line", a, "20240615"));
    ASSERT_TRUE(QVCrypt::EncryptWithKey("the same line", b, "20240616"));
    EXPECT_NE(a, b);
    std::string wrong;
    // Deciphering with the wrong key still reports success and gives other bytes. The return value
    // does not tell a caller that the key was wrong.
    ASSERT_TRUE(QVCrypt::DecryptWithKey(a, wrong, "20240616"));
    EXPECT_NE("the same line", wrong);
}

TEST_F(QVCryptTest, FailedKeySetUpLeavesOutputsUntouched) {
    // The sum covers the ordinals behind enciphering, deciphering, signing and verifying, so one
    // comparison at the end catches a call to any of them.
    const long cipherCalls = s_full->Calls(21) + s_full->Calls(19) + s_full->Calls(32) + s_full->Calls(33);
    std::string out = "untouched";
    EXPECT_FALSE(QVCrypt::EncryptWithKey("text", out, ""));
    EXPECT_FALSE(QVCrypt::DecryptWithKey("text", out, ""));
    EXPECT_EQ("untouched", out);
    EXPECT_FALSE(QVCrypt::SignWithKey("text", out, ""));
    EXPECT_EQ("untouched", out);
    std::string signature;
    // The one keyed call that succeeds here; it accounts for the +1 in the final comparison.
    ASSERT_TRUE(QVCrypt::SignWithKey("text", signature, "licence"));
    EXPECT_FALSE(QVCrypt::VerifyWithKey("text", signature, ""));
    // Nothing keyed ran without a key.
    EXPECT_EQ(cipherCalls + 1, s_full->Calls(21) + s_full->Calls(19) + s_full->Calls(32) + s_full->Calls(33));
}

TEST_F(QVCryptTest, SignatureCatchesEveryTampering) {
    const std::string data = "ZJXXKIndex=17\r\nRSPCTLIndex=4";
    std::string signature;
    ASSERT_TRUE(QVCrypt::SignWithKey(data, signature, "licence-key"));
    // The signature is 32 raw bytes, not text, so it can contain a NUL or any other byte.
    ASSERT_EQ(32u, signature.size());
    EXPECT_TRUE(QVCrypt::VerifyWithKey(data, signature, "licence-key"));

    std::string flipped = signature;
    // Flips a single bit, the smallest change a signature can suffer.
    flipped[5] = static_cast<char>(flipped[5] ^ 1);
    std::string changedData = data;
    // Index 11 is the 1 of 17, so the record now reads ZJXXKIndex=87.
    changedData[11] = '8';
    // Each row departs from the valid triple in one field only, so a failure points to the field
    // that was not checked.
    const struct {
        const char* what;
        std::string data, signature, key;
    } kTampered[] = {
        {"data", changedData, signature, "licence-key"},
        {"signature byte", data, flipped, "licence-key"},
        {"signature cut", data, signature.substr(0, 31), "licence-key"},
        {"empty signature", data, "", "licence-key"},
        {"other key", data, signature, "licence-kez"},
    };
    for (const auto& t : kTampered)
        EXPECT_FALSE(QVCrypt::VerifyWithKey(t.data, t.signature, t.key)) << t.what;
}

TEST_F(QVCryptTest, DataWithANulIsNeitherSignedNorVerified) {
    std::string prefix;
    ASSERT_TRUE(QVCrypt::SignWithKey("ab", prefix, "k"));
    // Counted after the signature of ab was made, so that one does not blur the comparison below.
    const long signs = s_full->Calls(32), verifies = s_full->Calls(33);
    std::string signature = "untouched";
    EXPECT_FALSE(QVCrypt::SignWithKey(std::string("ab\0cd", 5), signature, "k"));
    EXPECT_FALSE(QVCrypt::SignWithKey(std::string("\0", 1), signature, "k"));
    EXPECT_EQ("untouched", signature);
    // A signature of the text before the NUL must not vouch for what follows it.
    EXPECT_FALSE(QVCrypt::VerifyWithKey(std::string("ab\0evil", 7), prefix, "k"));
    EXPECT_TRUE(QVCrypt::VerifyWithKey("ab", prefix, "k"));
    // Neither refused signing reached the library, and of the two verifications just the one for
    // plain ab did. The NUL is noticed in the wrapper itself.
    EXPECT_EQ(signs, s_full->Calls(32));
    EXPECT_EQ(verifies + 1, s_full->Calls(33));
}

TEST_F(QVCryptTest, Base64CipherWithTheConfiguredKeyText) {
    m_keyText.Set("abc123");
    const std::string text = "登录密码校验";
    const std::string encoded = QVCrypt::EncryptBase64(text);
    // The text is enciphered first and the result then encoded, so the return value is plain ASCII
    // whatever the input.
    EXPECT_EQ(Base64Encode(SampleCryptTransform(text, "abc123")), encoded);
    EXPECT_EQ(text, QVCrypt::DecryptBase64(encoded));
    // Bad Base64 gives an empty result instead of an exception. Since an empty input gives the
    // same, a caller cannot tell the two apart by the result.
    EXPECT_EQ("", QVCrypt::DecryptBase64("not base64!"));
    EXPECT_EQ("", QVCrypt::EncryptBase64(""));
}

TEST_F(QVCryptTest, Base64CipherWithoutAUsableKeyTextGivesNothing) {
    m_keyText.Set("abc123");
    // Made while the key is still good, so the DecryptBase64 calls below fail because of the key
    // and not because of their input.
    const std::string encoded = QVCrypt::EncryptBase64("text");
    ASSERT_FALSE(encoded.empty());
    const long calls = s_full->Calls(17);
    // The accepted abc123 has three lower-case letters and three digits. The rows break that form
    // by length, by case, with a digit among the letters and with a letter among the digits.
    for (const char* key : {static_cast<const char*>(nullptr), "", "abc12", "abc1234", "ABC123", "ab1234", "abc12x"}) {
        m_keyText.Set(key);
        EXPECT_EQ("", QVCrypt::EncryptBase64("text")) << (key ? key : "unset");
        EXPECT_EQ("", QVCrypt::DecryptBase64(encoded)) << (key ? key : "unset");
    }
    // The unusable keys are sorted out before this ordinal of the library is called.
    EXPECT_EQ(calls, s_full->Calls(17));
}

class QVCryptFileTest : public QVCryptTest {
protected:
    // The base SetUp has to run first, since it checks the libraries and creates the instance that
    // the file wrappers use.
    void SetUp() override {
        QVCryptTest::SetUp();
        m_fileKey.Set("test-only file secret");
    }
    ScopedTempDir m_tmp{"qvcrypt"};
    const std::string m_path = m_tmp.PathOf("Configs.ini");
};

TEST_F(QVCryptFileTest, ProtectedFileRoundTrip) {
    static const char kText[] = "[szcomm]\r\nFDP:APP:USR=true\r\n名称=值\0尾";
    // The size is taken from the array, less its terminator, so the NUL before the last character
    // is part of the text.
    const std::string text(kText, sizeof kText - 1);
    ASSERT_TRUE(QVCrypt::WriteProtectedFile(m_path, text));
    const std::string onDisk = ReadFileBytes(m_path);
    EXPECT_EQ(std::string::npos, onDisk.find("szcomm"));
    struct stat info {};
    ASSERT_EQ(0, stat(m_path.c_str(), &info));
    // Readable and writable for the owner alone, whatever the umask.
    EXPECT_EQ(0600u, info.st_mode & 0777);

    std::string read;
    ASSERT_TRUE(QVCrypt::ReadProtectedFile(m_path, read));
    EXPECT_EQ(text, read);

    // Rewriting replaces the whole content.
    ASSERT_TRUE(QVCrypt::WriteProtectedFile(m_path, ""));
    // Empty content is a valid protected file and reads back with success, unlike a file of zero
    // bytes, which is refused.
    ASSERT_TRUE(QVCrypt::ReadProtectedFile(m_path, read));
    EXPECT_EQ("", read);
}

TEST_F(QVCryptFileTest, DamagedOrForeignFilesAreRefused) {
    ASSERT_TRUE(QVCrypt::WriteProtectedFile(m_path, "[szcomm]\r\nKEY=true\r\n"));
    const std::string good = ReadFileBytes(m_path);
    std::string flippedBody = good, flippedMac = good;
    // Index 22 lies just past the 20 bytes that the "head only" row keeps, so the change falls
    // into the body. The change to the last byte falls into the closing check value.
    flippedBody[22] = static_cast<char>(flippedBody[22] ^ 0x01);
    flippedMac.back() = static_cast<char>(flippedMac.back() ^ 0x80);
    const struct {
        const char* what;
        std::string bytes;
    } kDamaged[] = {
        {"body byte", flippedBody},
        {"mac byte", flippedMac},
        {"cut short", good.substr(0, good.size() - 1)},
        {"head only", good.substr(0, 20)},
        {"empty", ""},
        {"plain text", "[szcomm]\r\nKEY=true\r\n"},
    };
    for (const auto& d : kDamaged) {
        WriteFileBytes(m_path, d.bytes);
        // The preset text shows that a refused read leaves the caller's string alone, with no
        // partly deciphered content in it.
        std::string text = "untouched";
        EXPECT_FALSE(QVCrypt::ReadProtectedFile(m_path, text)) << d.what;
        EXPECT_EQ("untouched", text) << d.what;
    }
    std::string text;
    EXPECT_FALSE(QVCrypt::ReadProtectedFile(m_tmp.PathOf("absent.ini"), text));
}

TEST_F(QVCryptFileTest, FileSecretIsNeededToReadAndWrite) {
    ASSERT_TRUE(QVCrypt::WriteProtectedFile(m_path, "A=1"));
    m_fileKey.Set("another secret");
    std::string text;
    EXPECT_FALSE(QVCrypt::ReadProtectedFile(m_path, text));
    m_fileKey.Set(nullptr);
    EXPECT_FALSE(QVCrypt::ReadProtectedFile(m_path, text));
    // Without a secret the write is refused; it does not fall back to storing the text
    // unprotected.
    EXPECT_FALSE(QVCrypt::WriteProtectedFile(m_path, "A=2"));
}

TEST_F(QVCryptFileTest, KeyedFileRoundTripPrivateAndReplacedWhole) {
    const std::string key = "licence-ABC-123";
    const std::string text = "[ZCBN]\r\nZJXXKIndex=129\r\n名称=值\r\n";
    ASSERT_TRUE(QVCrypt::WriteProtectedFileWithKey(m_path, text, key));
    const std::string onDisk = ReadFileBytes(m_path);
    // The file starts with a readable line naming format and version. The signature and the cipher
    // text follow, each on its own line.
    EXPECT_EQ(0u, onDisk.find("QVKEYFILE 1\n"));
    EXPECT_EQ(std::string::npos, onDisk.find("ZJXXKIndex"));
    struct stat info {};
    ASSERT_EQ(0, stat(m_path.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777);
    std::string read;
    ASSERT_TRUE(QVCrypt::ReadProtectedFileWithKey(m_path, read, key));
    EXPECT_EQ(text, read);

    ASSERT_TRUE(QVCrypt::WriteProtectedFileWithKey(m_path, "A=1", key));
    ASSERT_TRUE(QVCrypt::ReadProtectedFileWithKey(m_path, read, key));
    EXPECT_EQ("A=1", read);
    // Nothing of the temporary file stays beside it.
    std::vector<std::string> files;
    ListFiles(m_tmp.Path(), files, false);
    // Just the finished file is left, after two writes to the same path.
    EXPECT_EQ(1u, files.size());
}

TEST_F(QVCryptFileTest, KeyedFileRefusesZeroBytesWrongKeysAndDamage) {
    const std::string key = "licence-ABC-123";
    // The text holds a zero byte, so nothing is written and the file is not even created.
    EXPECT_FALSE(QVCrypt::WriteProtectedFileWithKey(m_path, std::string("A=1\0B=2", 7), key));
    EXPECT_FALSE(FileExists(m_path));
    ASSERT_TRUE(QVCrypt::WriteProtectedFileWithKey(m_path, "[S]\r\nRSPCTLIndex=7\r\n", key));
    const std::string good = ReadFileBytes(m_path);
    // The offsets come from the newlines of a good file: the signature starts after the first and
    // the cipher text after the second.
    const std::size_t signatureAt = good.find('\n') + 1;
    const std::size_t cipherAt = good.find('\n', signatureAt) + 1;
    // Replaces one byte by a letter that surely differs from it: an A becomes B and anything else
    // becomes A. A fixed replacement could happen to match the byte and change nothing.
    auto flipped = [&](std::size_t at) {
        std::string bytes = good;
        bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
        return bytes;
    };
    // Covers a wrong key, damage to each of the three lines, and files that are too short, too
    // long or extended. The "too big" row adds a full megabyte to an otherwise good file.
    const struct {
        const char* what;
        std::string bytes;
        std::string key;
    } kCases[] = {
        {"wrong key", good, "licence-ABC-124"},
        {"empty key", good, ""},
        {"version byte", flipped(3), key},
        {"signature byte", flipped(signatureAt + 2), key},
        {"cipher byte", flipped(cipherAt + 2), key},
        {"cut short", good.substr(0, good.size() - 1), key},
        {"line added", good + "x\n", key},
        {"empty", "", key},
        {"too big", good + std::string(1024 * 1024, 'A'), key},
    };
    for (const auto& c : kCases) {
        WriteFileBytes(m_path, c.bytes);
        std::string text = "untouched";
        EXPECT_FALSE(QVCrypt::ReadProtectedFileWithKey(m_path, text, c.key)) << c.what;
        EXPECT_EQ("untouched", text) << c.what;
    }
    std::string text = "untouched";
    // A path that names a folder must fail like an unreadable file, and the output must stay as it
    // was.
    EXPECT_FALSE(QVCrypt::ReadProtectedFileWithKey(m_tmp.Path(), text, key)) << "a folder";
    EXPECT_FALSE(QVCrypt::ReadProtectedFileWithKey(m_tmp.PathOf("absent"), text, key));
    EXPECT_EQ("untouched", text);
}

TEST_F(QVCryptFileTest, ProtectedPropertyReadsOneItemPerLine) {
    ASSERT_TRUE(QVCrypt::WriteProtectedFile(m_path, "SAPPID=app ;x\r\nDUSRID=u1\r\nbroken\r\n"));
    QVProperty record;
    record.Set("OLD", "gone");
    ASSERT_TRUE(QVCrypt::ReadProtectedProperty(m_path, record));
    // Items are split at line ends, so the " ;" inside the value of SAPPID stays part of that
    // value. The line without an equals sign is dropped, and OLD is gone because the record is
    // emptied before it is filled.
    EXPECT_EQ("DUSRID=u1 ;SAPPID=app ;x", record.ToString(" ;", false, true));

    record.Set("OLD", "gone");
    EXPECT_FALSE(QVCrypt::ReadProtectedProperty(m_tmp.PathOf("absent.ini"), record));
    // A failed read empties the record, unlike the text wrappers, which leave their output
    // untouched. Callers cannot count on their old items after a failure.
    EXPECT_TRUE(record.empty());
}

TEST_F(QVCryptFileTest, ProtectedIniDocuments) {
    ASSERT_TRUE(QVCrypt::WriteProtectedFile(m_path, "[szcomm]\r\nFDP:APP:USR=true\r\n[other]\r\nA=1 ;B=2\r\n"));
    QVIni ini;
    ini.SetValue("stale", "K", "V");
    ASSERT_TRUE(QVCrypt::ReadProtectedIni(m_path, ini));
    EXPECT_EQ("true", ini.GetValue("szcomm", "FDP:APP:USR"));
    // The document is replaced, not merged: the section set beforehand has disappeared.
    EXPECT_FALSE(ini.HasSection("stale"));

    QVIniPlus plus;
    ASSERT_TRUE(QVCrypt::ReadProtectedIniPlus(m_path, plus));
    // The line "A=1 ;B=2" is taken as one record with two items, which is why B can be asked for
    // by itself.
    EXPECT_EQ("2", plus.GetValue("other", "B", 0));

    WriteFileBytes(m_path, "[szcomm]\r\nFDP:APP:USR=true\r\n");  // not protected: refused
    ini.SetValue("stale", "K", "V");
    plus.SetValue("stale", "K", "V", 0);
    EXPECT_FALSE(QVCrypt::ReadProtectedIni(m_path, ini));
    EXPECT_FALSE(QVCrypt::ReadProtectedIniPlus(m_path, plus));
    // Both documents are emptied although the read was refused, as with ReadProtectedProperty.
    EXPECT_TRUE(ini.empty());
    EXPECT_TRUE(plus.empty());
}

// Each wrapper that receives something from the library hands it back exactly once.
TEST_F(QVCryptFileTest, EveryObjectTheLibraryHandsOutComesBackOnce) {
    ASSERT_TRUE(QVCrypt::WriteProtectedFile(m_path, "A=1"));
    std::string signature;
    ASSERT_TRUE(QVCrypt::SignWithKey("data", signature, "k"));
    // The number beside a call is what the library hands out during it. Signing hands out two
    // objects and verifying one, whether or not the data matches; a key that fails to set up hands
    // out none.
    const struct {
        const char* what;
        std::function<void()> call;
        long handedOut;
    } kCalls[] = {
        {"encipher", [] { std::string out; QVCrypt::EncryptWithKey("line", out, "k"); }, 1},
        {"decipher", [] { std::string out; QVCrypt::DecryptWithKey("line", out, "k"); }, 1},
        {"sign", [] { std::string out; QVCrypt::SignWithKey("data", out, "k"); }, 2},
        {"verify", [&] { QVCrypt::VerifyWithKey("data", signature, "k"); }, 1},
        {"verify tampered", [&] { QVCrypt::VerifyWithKey("date", signature, "k"); }, 1},
        {"read file", [&] { std::string out; QVCrypt::ReadProtectedFile(m_path, out); }, 1},
        {"failed key", [] { std::string out; QVCrypt::SignWithKey("data", out, ""); }, 0},
    };
    for (const auto& c : kCalls) {
        // Measured around the single call, so the preparations above do not count.
        const long allocations = s_full->Allocations();
        const long frees = s_full->Frees();
        c.call();
        EXPECT_EQ(c.handedOut, s_full->Allocations() - allocations) << c.what;
        EXPECT_EQ(c.handedOut, s_full->Frees() - frees) << c.what;
        // Equal counts alone could hide a leak from an earlier row that is made up for later;
        // checking for live objects after each row rules that out.
        EXPECT_EQ(0, s_full->LiveObjects()) << c.what;
    }
}

TEST_F(QVCryptTest, Digests) {
    // DigestHex gives SHA-1 in capital hexadecimal letters, while Digest below gives the raw bytes
    // of SHA-256. The two are not interchangeable.
    EXPECT_EQ("A9993E364706816ABA3E25717850C26C9CD0D89D", QVCrypt::DigestHex("abc"));
    EXPECT_EQ(Sha("abc", EVP_sha256()), QVCrypt::Digest("abc"));
    EXPECT_EQ(Sha(std::string("a\0b", 3), EVP_sha256()), QVCrypt::Digest(std::string("a\0b", 3)));
    // With a count of zero or less nothing is hashed, and the result is simply the Base64 form of
    // the input.
    EXPECT_EQ(Base64Encode("abc"), QVCrypt::DigestRepeatBase64("abc", 0));
    EXPECT_EQ(Base64Encode("abc"), QVCrypt::DigestRepeatBase64("abc", -3));
    // A second round hashes the 32 raw bytes of the first, not their hexadecimal or Base64 form.
    EXPECT_EQ(Base64Encode(Sha(Sha("abc", EVP_sha256()), EVP_sha256())), QVCrypt::DigestRepeatBase64("abc", 2));
}

TEST_F(QVCryptTest, TransformInPlace) {
    std::string data = "abc", error;
    ASSERT_TRUE(QVCrypt::TransformInPlace(data, error));
    // The sample reverses the bytes, which makes it easy to see that the whole buffer was
    // processed.
    EXPECT_EQ("cba", data);

    // 2048 bytes is the longest accepted input. The y placed at the front has to arrive at the
    // very end, so the last byte is covered too.
    std::string full(2048, 'x');
    full[0] = 'y';
    ASSERT_TRUE(QVCrypt::TransformInPlace(full, error));
    EXPECT_EQ('y', full.back());

    std::string empty;
    EXPECT_FALSE(QVCrypt::TransformInPlace(empty, error));
    EXPECT_EQ("empty input", error);

    // One byte more than the library's buffer never reaches it.
    const long calls = s_full->Calls(13);
    std::string tooLong(2049, 'x');
    error.clear();
    EXPECT_FALSE(QVCrypt::TransformInPlace(tooLong, error));
    // The refused text is unchanged, and the unchanged call count below shows that the length is
    // checked before the library is involved.
    EXPECT_EQ(std::string(2049, 'x'), tooLong);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(calls, s_full->Calls(13));
}

TEST_F(QVCryptTest, SessionTextIsKeptForCall10) {
    const std::string before = QVCrypt::Call10("a", "b");
    const std::string session = QVCrypt::FetchSessionText();
    EXPECT_THAT(session, ::testing::StartsWith("SESSION:测试主机:"));
    const std::string after = QVCrypt::Call10("a", "b");
    EXPECT_EQ(64u, after.size());
    EXPECT_NE(before, after);
    // Call10 hashes the kept session text, a NUL, the first argument, another NUL and the second
    // argument, then writes the 32 bytes as 64 hexadecimal digits. Before FetchSessionText the
    // same arguments give a different result, so the order of the calls matters.
    EXPECT_EQ(HexEncode(Sha(session + std::string(1, '\0') + "a" + std::string(1, '\0') + "b", EVP_sha256())), after);
}

TEST_F(QVCryptTest, CheckingWrappersThrowTheLibraryText) {
    // On success these wrappers return true. On a mismatch they throw, so a caller that just tests
    // the result still has to handle TException.
    EXPECT_TRUE(QVCrypt::Check6("same", "same"));
    try {
        QVCrypt::Check6("one", "two");
        ADD_FAILURE() << "no exception";
    } catch (const TException& e) {
        EXPECT_EQ("BLCPT03  ;texts differ", e.GetMsg());
    }
    EXPECT_TRUE(QVCrypt::Call31(0));
    try {
        QVCrypt::Call31(-1);
        ADD_FAILURE() << "no exception";
    } catch (const TException& e) {
        // Here the message is the library's text alone, without the code that Check6 puts in
        // front.
        EXPECT_EQ("negative argument", e.GetMsg());
    }
}

TEST_F(QVCryptTest, PassThroughWrappers) {
    EXPECT_EQ(7, QVCrypt::Call1("abcd", 3));
    EXPECT_EQ(1, QVCrypt::Call3());
    EXPECT_EQ(5 + 3, QVCrypt::Call15("x", 5, "中a"));
    std::string out;
    EXPECT_TRUE(QVCrypt::Call2(true, "abc中", out));
    // Only the ASCII letters are raised to capitals; the bytes of the Chinese character pass
    // through unchanged.
    EXPECT_EQ("ABC中", out);
    EXPECT_EQ("SAMPLE-QVCRYPT-HOST", QVCrypt::Call9());
    EXPECT_EQ(32u, QVCrypt::Call22(std::string("a\0b", 3), "key").size());
    // The key is appended to the data and the whole is hashed with SHA-256. The NUL inside the
    // data counts, so the wrapper passes a length and does not rely on a terminator.
    EXPECT_EQ(Sha(std::string("a\0b", 3) + "key", EVP_sha256()), QVCrypt::Call23(std::string("a\0b", 3), "key"));
}

TEST_F(QVCryptTest, WithoutInstanceWrappersFail) {
    QVCrypt::DestroyInstance();
    // With a usable key text set, the empty result of EncryptBase64 below comes from the missing
    // instance and not from the key.
    m_keyText.Set("abc123");
    std::string text = "untouched";
    EXPECT_FALSE(QVCrypt::EncryptWithKey("x", text, kLogKey));
    EXPECT_FALSE(QVCrypt::SignWithKey("x", text, kLogKey));
    EXPECT_FALSE(QVCrypt::ReadProtectedFile("/nonexistent", text));
    EXPECT_FALSE(QVCrypt::WriteProtectedFile("/nonexistent", "x"));
    EXPECT_EQ("untouched", text);
    EXPECT_EQ("", QVCrypt::EncryptBase64("x"));
    EXPECT_EQ("", QVCrypt::Digest("x"));
    EXPECT_EQ(-1, QVCrypt::Call3());
    EXPECT_FALSE(QVCrypt::Check6("a", "a"));
    // DigestHex is the exception among these wrappers: it throws a code, where the others report
    // failure by false, -1 or an empty text.
    try {
        QVCrypt::DigestHex("x");
        ADD_FAILURE() << "no exception";
    } catch (const TException& e) {
        EXPECT_EQ("QVFR038", e.GetMsg());
    }
    QVCrypt::DestroyInstance();  // a second time is harmless
}

}  // namespace

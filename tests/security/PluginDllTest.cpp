/*
 * Tests CPluginDll and the process-wide SM4 functions against fake plug-ins that are real shared
 * libraries in the test install folder. Load builds the path from NORVABANK_INSTALL_PATH, the
 * plugin folder and the file name with .dll turned into .so; after that each call looks up an
 * export, passes its arguments and copies back the text it gets. Markers in the data, such as
 * @@ERROR@@ or FAIL-QUERY, make a fake fail in a chosen way. The fakes also keep count of the
 * buffers they handed out, and the MQ fake reads and writes files named by environment variables,
 * so the tests see what crossed the border.
 */
#include "security/CPluginDll.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/QVProperty.h"
#include "foundation/StringUtils.h"
#include "support/TestSupport.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

// Has to be an absolute path, since Load refuses a relative one.
const std::string kInstallDir = NORVABANK_TEST_INSTALL_DIR;
const std::string kPluginDir = kInstallDir + "/plugin/";

// Whether the process has the library at path loaded, without loading it.
bool IsLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only when the library is already loaded, but that handle still
    // adds a reference. Without the dlclose the probe itself would keep the library in the
    // process.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// FakeLiveBuffers of a loaded fake: texts it returned that did not come back.
int LiveBuffers(const std::string& soName) {
    void* handle = dlopen((kPluginDir + soName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    // -1 stands for a library that is not loaded or has no counter, so a comparison with 0 fails
    // instead of passing by accident. The plug-in object must therefore still hold its library
    // when this is called.
    if (!handle) return -1;
    auto live = reinterpret_cast<int (*)()>(dlsym(handle, "FakeLiveBuffers"));
    const int n = live ? live() : -1;
    dlclose(handle);
    return n;
}

std::string ExpectedSignature(const std::string& key, const std::string& password, const std::string& data) {
    static const char kSignKey[] = "norvabank-fake-sha-key";
    // The line breaks keep the three parts apart and in order, so swapping key and password
    // changes the signature.
    const std::string message = key + "\n" + password + "\n" + data;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The signing key goes in without its terminator. The result is 32 raw bytes, which Base64
    // turns into 44 characters.
    HMAC(EVP_sha256(), kSignKey, sizeof kSignKey - 1, reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), mac, &length);
    return Base64Encode(std::string(reinterpret_cast<char*>(mac), length));
}

constexpr int kThreads = 8;

// Runs body on kThreads threads that all start together, and waits for them.
void RunTogether(const std::function<void()>& body) {
    // Each thread adds itself and then spins until all have arrived, so that the bodies overlap as
    // much as possible. The lambdas hold references to locals, which is sound because every thread
    // is joined before the return.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();
            body();
        });
    }
    for (std::thread& t : threads) t.join();
}

// compare looks at no more than the text has, so a text shorter than the prefix is just unequal.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

class PluginDllTest : public testing::Test {
protected:
    ScopedEnv m_install{"NORVABANK_INSTALL_PATH", kInstallDir.c_str()};
    // The starting text shows whether a call wrote to the buffer; a successful one should leave it
    // alone.
    char m_err[512] = "untouched";

    // A loaded plug-in; fails the test when it does not load.
    std::unique_ptr<CPluginDll> Loaded(const char* fileName) {
        auto plugin = std::make_unique<CPluginDll>(fileName);
        // EXPECT rather than ASSERT, because ASSERT can only leave functions that return void. The
        // object comes back even when loading failed.
        EXPECT_EQ(1, plugin->Load(m_err, sizeof m_err)) << m_err;
        return plugin;
    }
};

TEST_F(PluginDllTest, LoadsFromPluginFolderWhateverTheSettingEndsWith) {
    // One, two or no slashes at the end of the setting must lead to the same file.
    for (const std::string& setting : {kInstallDir, kInstallDir + "/", kInstallDir + "//"}) {
        SCOPED_TRACE(setting);
        m_install.Set(setting.c_str());
        {
            CPluginDll plugin("SHA.dll");
            EXPECT_EQ(1, plugin.Load(m_err, sizeof m_err)) << m_err;
            EXPECT_STREQ("untouched", m_err);
            EXPECT_TRUE(IsLoaded(kPluginDir + "SHA.so"));
        }
        // This also makes sure that the next round really loads from its own setting and does not
        // find the library still in memory.
        EXPECT_FALSE(IsLoaded(kPluginDir + "SHA.so")) << "the destructor frees the library";
    }
}

TEST_F(PluginDllTest, RefusesUnusableInstallFolderOrName) {
    const std::string prefixSha = "加载SHA.dll失败,原因:";
    struct Case {
        const char* setting;  // nullptr: unset
        const char* fileName;
        std::string reasonHas;
    } const cases[] = {
        {nullptr, "SHA.dll", "NORVABANK_INSTALL_PATH"},
        {"", "SHA.dll", "NORVABANK_INSTALL_PATH"},
        {"install", "SHA.dll", "不是绝对路径:install"},
        {"./install/", "SHA.dll", "不是绝对路径:./install"},
        {kInstallDir.c_str(), "Missing.dll", kPluginDir + "Missing.so"},
        // The library search path is never used: a system library is not found there.
        {kInstallDir.c_str(), "libc.so.6", kPluginDir + "libc.so.6"},
        {kInstallDir.c_str(), "../plugin/SHA.dll", ""},
        {kInstallDir.c_str(), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " " + c.fileName);
        m_install.Set(c.setting);
        CPluginDll plugin(c.fileName);
        // A fresh buffer for each case, so a text left by an earlier one cannot satisfy the
        // checks.
        char err[512] = {};
        EXPECT_EQ(0, plugin.Load(err, sizeof err));
        const std::string text = err;
        EXPECT_TRUE(StartsWith(text, std::string("加载") + c.fileName + "失败,原因:")) << text;
        EXPECT_NE(std::string::npos, text.find(c.reasonHas)) << text;
        // The text must be longer than its fixed words and the file name together, so something
        // has to follow the colon.
        EXPECT_GT(text.size(), std::strlen("加载失败,原因:") + std::strlen(c.fileName)) << "a reason is given";
        EXPECT_EQ("", plugin.SignData("k", "p", "data")) << "an object whose Load failed stays empty";
    }
}

TEST_F(PluginDllTest, LoadTextIsCutToTheBuffer) {
    CPluginDll plugin("Missing.dll");
    char err[17];
    std::memset(err, 'x', sizeof err);
    EXPECT_EQ(0, plugin.Load(err, sizeof err));
    EXPECT_EQ(std::string("加载Missing.dll"), std::string(err)) << "16 bytes would split 失";
    // A caller that wants no text may pass no buffer; the result is still 0.
    EXPECT_EQ(0, plugin.Load(nullptr, 0));
}

TEST_F(PluginDllTest, FailedLoadCanBeRetriedAndLoadedObjectStaysLoaded) {
    CPluginDll plugin("SHA.dll");
    // The first attempt fails for want of the setting. The same object must be usable afterwards,
    // so a failure may not be remembered.
    m_install.Set(nullptr);
    EXPECT_EQ(0, plugin.Load(m_err, sizeof m_err));
    m_install.Set(kInstallDir.c_str());
    EXPECT_EQ(1, plugin.Load(m_err, sizeof m_err)) << m_err;
    // The held library answers, even when the setting is gone meanwhile.
    m_install.Set("relative");
    EXPECT_EQ(1, plugin.Load(m_err, sizeof m_err)) << m_err;
    EXPECT_EQ(ExpectedSignature("k", "p", "d"), plugin.SignData("k", "p", "d"));
    EXPECT_EQ(1, plugin.Free());
    // The second Free has nothing left to release and still reports success.
    EXPECT_EQ(1, plugin.Free());
    EXPECT_EQ("", plugin.SignData("k", "p", "d")) << "freed";
    EXPECT_FALSE(IsLoaded(kPluginDir + "SHA.so"));
}

TEST_F(PluginDllTest, ConcurrentFirstUseLoadsTheLibraryOnce) {
    CPluginDll plugin("SHA.dll");
    std::atomic<int> loaded{0};
    RunTogether([&] {
        // Each thread has its own buffer, since a shared m_err would be written by several threads
        // at once.
        char err[256] = {};
        if (plugin.Load(err, sizeof err) == 1 && !plugin.SignData("k", "p", "d").empty()) ++loaded;
    });
    EXPECT_EQ(kThreads, loaded.load());
    ASSERT_TRUE(IsLoaded(kPluginDir + "SHA.so"));
    // One Free unloads it: no thread opened it a second time.
    plugin.Free();
    // The system counts the opens of a library, so a second open would keep it loaded after a
    // single Free.
    EXPECT_FALSE(IsLoaded(kPluginDir + "SHA.so"));
}

TEST_F(PluginDllTest, SignDataReturnsThePluginTextAndGivesItBack) {
    auto plugin = Loaded("SHA.dll");
    const std::string data = "<INFO><TRX_CODE>100001</TRX_CODE></INFO>";
    const std::string signature = plugin->SignData("PRIKEY-1", "ICCPWD-1", data);
    EXPECT_EQ(ExpectedSignature("PRIKEY-1", "ICCPWD-1", data), signature) << "key, password and data in order";
    // Guards the check above: it would prove nothing about the order if both orders gave the same
    // signature.
    EXPECT_NE(ExpectedSignature("ICCPWD-1", "PRIKEY-1", data), signature);
    // A failure text from the plug-in arrives as the result itself, unchanged, so callers have to
    // look at what they got.
    EXPECT_EQ("@@@@####签名失败:测试错误", plugin->SignData("k", "p", "x@@ERROR@@x"));
    // A null pointer from the plug-in becomes an empty string.
    EXPECT_EQ("", plugin->SignData("k", "p", "@@NULL@@"));
    // The count is taken while plugin still holds the library. Zero means that each returned text,
    // the failure text included, was given back.
    EXPECT_EQ(0, LiveBuffers("SHA.so"));
}

TEST_F(PluginDllTest, CallNvcpApiPassesTextsAndErrorBuffer) {
    auto plugin = Loaded("NVCP.dll");
    char err[64] = {};
    // The fake answers code, serial number and request, while the call takes code, request and
    // serial number, so mixed-up arguments would show.
    EXPECT_EQ("TX01|20240102030405000123|<req>你好</req>",
              plugin->CallNVCPApi("TX01", "<req>你好</req>", "20240102030405000123", err, sizeof err));
    EXPECT_STREQ("", err);
    EXPECT_EQ("ERROR", plugin->CallNVCPApi("TX02", "@@ERROR@@", "1", err, sizeof err));
    EXPECT_EQ(std::string("NVCP测试错误:TX02"), err);
    // Eight bytes leave room for seven and the terminator: "NVCP" and one three-byte character.
    char small[8] = {};
    EXPECT_EQ("ERROR", plugin->CallNVCPApi("TX02", "@@ERROR@@", "1", small, sizeof small));
    EXPECT_EQ(7u, std::strlen(small)) << "the plug-in gets the real length of the buffer";
    EXPECT_EQ("", plugin->CallNVCPApi("TX03", "@@NULL@@", "1", err, sizeof err));
    EXPECT_EQ(0, LiveBuffers("NVCP.so"));
}

TEST_F(PluginDllTest, SendToMqPassesParameterTextKindAndMessage) {
    const ScopedTempDir tmp("plugindll");
    const std::string sent = tmp.PathOf("mq_sent");
    // Tells the fake where to write what it was asked to send; set before the plug-in is loaded.
    ScopedEnv sentFile("NORVABANK_FAKE_MQ_SENT", sent.c_str());
    auto plugin = Loaded("MQCom.dll");
    QVProperty params;
    params.Set("QMGR", "QM1");
    params.Set("NOTE", "line1\r\nline2");
    params.Set("CHANNEL", "SVR.CONN");
    const std::string paramText = params.ToString(" ;", false, true);
    // The fake ends each part it records with a line break, so a raw one inside the parameters
    // could not be told from a separator.
    ASSERT_EQ(std::string::npos, paramText.find('\n')) << "line breaks go escaped";

    EXPECT_EQ(0, plugin->SendToMQ(params, "1", "<msg>甲</msg>", m_err, sizeof m_err));
    // Empty parameters and an empty message are passed on as they are; their record is just
    // "\n0\n\n".
    EXPECT_EQ(0, plugin->SendToMQ(QVProperty(), "0", "", m_err, sizeof m_err));
    EXPECT_STREQ("untouched", m_err);
    // Both records are in the file, one after the other, so the fake appends.
    EXPECT_EQ(paramText + "\n1\n<msg>甲</msg>\n" + "\n0\n\n", ReadFileBytes(sent));
    // CHANNEL stands right before NOTE although it was set after it, so the text does not follow
    // the order of the Set calls.
    EXPECT_NE(std::string::npos, paramText.find("CHANNEL=SVR.CONN ;NOTE="));
    EXPECT_NE(" ;", paramText.substr(paramText.size() - 2)) << "no trailing separator";

    // The plug-in's own return code and text come through unchanged.
    EXPECT_EQ(2, plugin->SendToMQ(params, "1", "@@ERROR@@", m_err, sizeof m_err));
    EXPECT_STREQ("MQ测试发送失败", m_err);
}

// Handed through GetFromMQ as the untyped context pointer. With failOn at -1 no message is
// refused, as indexes start at 0.
struct Received {
    std::vector<std::string> lines;
    int failOn = -1;  // index of the message the handler refuses
};

int RecordNotice(const char* type, const char* message, void* context, int flag, int* disposition, char* errBuf,
                 int errLen) {
    auto* received = static_cast<Received*>(context);
    // Taken before the line is added, so the first message has index 0 and gets disposition 10.
    const int index = static_cast<int>(received->lines.size());
    // Recorded before a possible refusal, so a refused message is in the list too.
    received->lines.push_back(std::string(type) + "|" + message + "|" + std::to_string(flag));
    *disposition = 10 + index;
    if (index == received->failOn) {
        std::snprintf(errBuf, static_cast<std::size_t>(errLen), "cannot handle %s", type);
        return 7;
    }
    return 0;
}

TEST_F(PluginDllTest, GetFromMqCallsTheListenerForEachMessage) {
    const ScopedTempDir tmp("plugindll");
    const std::string inbox = tmp.PathOf("mq_inbox");
    const std::string disposed = tmp.PathOf("mq_disposed");
    // Each line holds type, flag and message, separated by tabs. The lines end in both \r\n and
    // \n, and neither may turn up in a message.
    WriteFileBytes(inbox, "ECDSMSG053\t3\t<a>1</a>\r\nECDSMSG054\t0\t<b>2</b>\nECDSMSG055\t1\tlast\n");
    ScopedEnv inboxFile("NORVABANK_FAKE_MQ_INBOX", inbox.c_str());
    ScopedEnv disposedFile("NORVABANK_FAKE_MQ_DISPOSED", disposed.c_str());
    auto plugin = Loaded("MQCom.dll");

    Received all;
    EXPECT_EQ(0, plugin->GetFromMQ(QVProperty(), &RecordNotice, &all, m_err, sizeof m_err));
    EXPECT_EQ((std::vector<std::string>{"ECDSMSG053|<a>1</a>|3", "ECDSMSG054|<b>2</b>|0", "ECDSMSG055|last|1"}),
              all.lines);
    // The values the handler stored through its pointer reached the plug-in, one for each message.
    EXPECT_EQ("ECDSMSG053\t10\nECDSMSG054\t11\nECDSMSG055\t12\n", ReadFileBytes(disposed));

    Received refused;
    // Refuses the second message. The inbox is read from its start again, so two lines are
    // recorded and the third message is never delivered.
    refused.failOn = 1;
    EXPECT_EQ(7, plugin->GetFromMQ(QVProperty(), &RecordNotice, &refused, m_err, sizeof m_err));
    EXPECT_EQ(2u, refused.lines.size()) << "a refusal ends the run";
    // The plug-in puts its own words before the text the handler wrote, which shows that the
    // handler's error buffer travelled back.
    EXPECT_STREQ("消息处理失败:cannot handle ECDSMSG054", m_err);
}

TEST_F(PluginDllTest, MissingExportsGiveTheirResults) {
    auto sha = Loaded("SHA.dll");
    auto nvcp = Loaded("NVCP.dll");
    // Load is deliberately not called, so its calls have to fail with the reason that the plug-in
    // is not loaded.
    CPluginDll notLoaded("MQCom.dll");
    const std::string missingSend = "获取方法SendToMQ失败,原因:";
    const std::string missingGet = "获取方法GetFromMQ失败,原因:";
    struct Case {
        const CPluginDll* plugin;
        bool send;
        std::string reasonHas;
    } const cases[] = {
        {sha.get(), true, "SHA.dll中没有导出函数SendToMQ"},
        {sha.get(), false, "SHA.dll中没有导出函数GetFromMQ"},
        {&notLoaded, true, "MQCom.dll未加载"},
        {&notLoaded, false, "MQCom.dll未加载"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reasonHas);
        char err[256] = {};
        Received none;
        const int rc = c.send ? c.plugin->SendToMQ(QVProperty(), "1", "m", err, sizeof err)
                              : c.plugin->GetFromMQ(QVProperty(), &RecordNotice, &none, err, sizeof err);
        EXPECT_EQ(1, rc);
        EXPECT_TRUE(StartsWith(err, c.send ? missingSend : missingGet)) << err;
        EXPECT_NE(std::string::npos, std::string(err).find(c.reasonHas)) << err;
    }
    char err[64] = "untouched";
    EXPECT_EQ("", nvcp->SignData("k", "p", "d")) << "NVCP has FreeBuffer but no SignData";
    EXPECT_EQ("", notLoaded.SignData("k", "p", "d"));
    EXPECT_STREQ("untouched", err);
    // Starts as true, so false has to come from the call. The flag tells a missing export from a
    // plug-in that ran and returned an empty text.
    bool called = true;
    EXPECT_EQ("", sha->CallNVCPApi("T", "r", "s", err, sizeof err, &called));
    EXPECT_FALSE(called);
    EXPECT_TRUE(StartsWith(err, "获取方法CallNVCPApi失败,原因:")) << err;
    EXPECT_NE(std::string::npos, std::string(err).find("CallNVCPApi")) << err;

    // A failed call must leave the output as it was.
    std::string out = "kept";
    std::string error;
    EXPECT_FALSE(sha->Sm4Encrypt("data", out, "0123456789abcdef", error));
    // The SM4 texts use full-width punctuation, unlike the others, and the name in the decrypt
    // text starts with a p. The reason after it names the export that was really looked up.
    EXPECT_TRUE(StartsWith(error, "获取方法QLNSM4EncryptWithECB失败，原因：")) << error;
    EXPECT_NE(std::string::npos, error.find("ordinal_17"));
    EXPECT_FALSE(notLoaded.Sm4Decrypt("data", out, "0123456789abcdef", error));
    EXPECT_TRUE(StartsWith(error, "获取方法pQLNSM4DecryptWithECB失败，原因：")) << error;
    EXPECT_EQ("kept", out);
}

// GB/T 32907 example 1: the key and the plaintext are the same 16 bytes.
const std::string kSm4Key("\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc\xba\x98\x76\x54\x32\x10", 16);
// Copied from the constant above, which is initialised first because both stand in the same source
// file.
const std::string kSm4Plain = kSm4Key;
const std::string kSm4CipherHex = "681edf34d206965e86b3e94f536e4246";

TEST_F(PluginDllTest, Sm4PluginEntryPointsGiveTheStandardVector) {
    // Opened directly, without CPluginDll, so a mistake in the fake is not taken for one in the
    // class.
    void* handle = dlopen((kPluginDir + "QLNSMDLLKY.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    auto encrypt = reinterpret_cast<PluginSm4Func>(dlsym(handle, "ordinal_17"));
    auto decrypt = reinterpret_cast<PluginSm4Func>(dlsym(handle, "ordinal_12"));
    ASSERT_TRUE(encrypt && decrypt);
    // Without an output buffer the function only returns the size it needs. The real call follows
    // with a buffer of that size.
    EXPECT_EQ(16, encrypt(kSm4Key.c_str(), kSm4Plain.data(), 16, nullptr, nullptr));
    char out[16] = {};
    // Set to the room in out before each call and read as the length written afterwards, which is
    // why it is set again before decrypting.
    int outLen = sizeof out;
    EXPECT_EQ(16, encrypt(kSm4Key.c_str(), kSm4Plain.data(), 16, out, &outLen));
    EXPECT_EQ(HexDecode(kSm4CipherHex), std::string(out, outLen));
    outLen = sizeof out;
    EXPECT_EQ(16, decrypt(kSm4Key.c_str(), HexDecode(kSm4CipherHex).data(), 16, out, &outLen));
    EXPECT_EQ(kSm4Plain, std::string(out, outLen));
    dlclose(handle);
}

TEST_F(PluginDllTest, ProcessWideSm4ObjectEncryptsAndDecrypts) {
    // The functions below take no plug-in object, so this load comes first.
    ASSERT_EQ(1, LoadSm4Plugin(m_err, sizeof m_err)) << m_err;
    std::string out;
    std::string error;
    ASSERT_TRUE(Sm4EncryptEcb(kSm4Plain, out, kSm4Key, error)) << error;
    EXPECT_EQ(HexDecode(kSm4CipherHex), out);
    ASSERT_TRUE(Sm4DecryptEcb(HexDecode(kSm4CipherHex), out, kSm4Key, error)) << error;
    EXPECT_EQ(kSm4Plain, out);

    // Raw bytes both ways; the zero padding of the plug-in comes back whole.
    const std::string data("a\0b", 3);
    std::string cipher;
    ASSERT_TRUE(Sm4EncryptEcb(data, cipher, kSm4Key, error)) << error;
    EXPECT_EQ(16u, cipher.size());
    ASSERT_TRUE(Sm4DecryptEcb(cipher, out, kSm4Key, error)) << error;
    // Three bytes are filled up with 13 zeros to one block of 16. Decrypting does not strip them,
    // so the caller has to know the real length.
    EXPECT_EQ(data + std::string(13, '\0'), out);

    // Empty data is a success with an empty result, not an error.
    ASSERT_TRUE(Sm4EncryptEcb("", out, kSm4Key, error)) << error;
    EXPECT_EQ("", out);
}

TEST_F(PluginDllTest, Sm4FailuresGiveTheirTexts) {
    auto plugin = Loaded("QLNSMDLLKY.dll");
    // Markers in the decrypt rows are filled up to 16 bytes, as FAIL-QUERY with 123456, so that
    // their length is not the reason for the failure; the 11 bytes of "not sixteen" give -3. The
    // query and the real call have texts of their own, so each row also shows which of the two
    // steps failed.
    struct Case {
        bool encrypt;
        std::string data;
        std::string key;
        std::string error;
    } const cases[] = {
        // The key is checked before the plug-in is called (the marker would fail the query).
        {true, "FAIL-QUERY", std::string(15, 'k'), "秘钥长度不合法！"},
        {false, "FAIL-QUERY", std::string(17, 'k'), "秘钥长度不合法！"},
        {true, "FAIL-QUERY", "", "秘钥长度不合法！"},
        {true, "FAIL-QUERY", kSm4Key, "获取加密后数据长度失败！错误码：-11"},
        {false, "FAIL-QUERY123456", kSm4Key, "获取解密后数据长度失败！错误码：-11"},
        {false, "not sixteen", kSm4Key, "获取解密后数据长度失败！错误码：-3"},
        {true, "FAIL-CALL", kSm4Key, "加密失败！错误码：-12"},
        {false, "FAIL-CALL1234567", kSm4Key, "解密失败！错误码：-12"},
        // A plug-in that claims more than the buffer holds is not read past it.
        {true, "LIE-LENGTH", kSm4Key, "加密失败！输出长度不合法：32"},
        {false, "LIE-LENGTH123456", kSm4Key, "解密失败！输出长度不合法：32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Must survive every failure, even one that comes after the plug-in was given a buffer.
        std::string out = "kept";
        std::string error;
        const bool ok = c.encrypt ? plugin->Sm4Encrypt(c.data, out, c.key, error)
                                  : plugin->Sm4Decrypt(c.data, out, c.key, error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(c.error, error);
        EXPECT_EQ("kept", out);
    }
}

TEST_F(PluginDllTest, Sm4ObjectServesManyThreadsAtOnce) {
    std::atomic<int> good{0};
    RunTogether([&] {
        const std::string cipher = HexDecode(kSm4CipherHex);
        char err[256] = {};
        std::string out;
        std::string error;
        // All threads load at the same moment, so the first load itself is part of what is tested.
        if (LoadSm4Plugin(err, sizeof err) != 1) return;
        for (int n = 0; n < 50; ++n) {
            // A wrong result leaves the thread without counting it, and the total below then falls
            // short of 8.
            if (!Sm4EncryptEcb(kSm4Plain, out, kSm4Key, error) || out != cipher) return;
        }
        ++good;
    });
    EXPECT_EQ(kThreads, good.load());
}

}  // namespace

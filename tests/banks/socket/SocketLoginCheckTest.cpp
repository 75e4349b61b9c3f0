// The back-end login check of the socket adapters and the message key it hands out, through
// the exported Login against the scripted sample back end.
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "LoginKeysFixture.h"
#include "banks/common/MessageKeyStore.h"
#include "foundation/Base64.h"
#include "foundation/StringUtils.h"
#include "security/CPluginDll.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::kCheckOk;
using sockettest::kSm4KeyBytes;
using sockettest::kSm4Prjpri;
using sockettest::LoginKeysTest;

std::string Answer(const std::string& entries) { return kCheckOk + entries; }
std::string Pri(const std::string& hex) { return "LGNCHECKZ.RETCOD=0\nLGNCHECKZ.PRJPRI=" + Base64Encode(hex) + "\n"; }
const std::string kBackEndError =
    "[LGNCHECK]\nSYCOMRETZ.ERRCOD=1234567\nSYCOMRETZ.ERRMSG=m\nSYCOMRETZ.ERRDTL=d\nLGNCHECKZ.RETCOD=0\n";
const std::string kOldKey = "old-key";
const std::string kHbrKey = "MTIzNDU2Nzg5MDEyMzQ1Njc4OTAxMjM0";  // 24 bytes

struct CheckRow {
    const char* name;
    const char* bank;
    const char* version;
    std::string script;
    int result;
    std::string text;
    std::string keyAfter;  // the bank type's stored key afterwards
    std::string logged;    // a log entry holding this, or "" for none checked
};

void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }

const std::string kHex32 = "0123456789abcdeffedcba9876543210";

const CheckRow kRows[] = {
    {"ZjrPasses", "ZJR", "N", Answer("LGNCHECKZ.RETCOD=0\n"), 0, "", kOldKey, ""},
    {"ZjrRefused", "ZJR", "N", Answer("LGNCHECKZ.RETCOD=1\nLGNCHECKZ.ERRMSG=未开通\n"), 1, "登录校验失败：未开通",
     kOldKey, "登录校验失败:未开通"},
    {"ZjrTwoZerosRefused", "ZJR", "N", Answer("LGNCHECKZ.RETCOD=00\n"), 1, "登录校验失败：", kOldKey, ""},
    {"ZjrBlankZeroRefused", "ZJR", "N", Answer("LGNCHECKZ.RETCOD= 0\n"), 1, "登录校验失败：", kOldKey, ""},
    {"ZjrNoAnswerSection", "ZJR", "N", kCheckOk, 1, "登录校验失败：", kOldKey, ""},
    {"ZjrBackEndError", "ZJR", "N", kBackEndError, 1, "发送登录校验失败：1234567 m:d", kOldKey, ""},
    {"SxnStoresTheKey", "SXN", "A", Answer(Pri(kHex32)), 0, "", kSm4KeyBytes, ""},
    {"SxnOddDigitsGetALeadingZero", "SXN", "A", Answer(Pri(kHex32.substr(1))), 0, "", kSm4KeyBytes, ""},
    {"SxnThirtyDigitsTooShort", "SXN", "A", Answer(Pri(kHex32.substr(2))), 1, "发送登录校验失败：秘钥长度不合法！",
     kOldKey, ""},
    {"SxnNotBase64", "SXN", "A", Answer("LGNCHECKZ.RETCOD=0\nLGNCHECKZ.PRJPRI=***\n"), 1,
     "发送登录校验失败：秘钥长度不合法！", kOldKey, ""},
    {"SxnEmptyKey", "SXN", "A", Answer("LGNCHECKZ.RETCOD=0\n"), 1, "发送登录校验失败：秘钥为空！", kOldKey, ""},
    {"SxnRefused", "SXN", "A", Answer("LGNCHECKZ.RETCOD=1\nLGNCHECKZ.ERRMSG=未开通\n"), 1,
     "发送登录校验失败：未开通", kOldKey, ""},
    {"SxnTwoZerosRefused", "SXN", "A", Answer("LGNCHECKZ.RETCOD=00\nLGNCHECKZ.PRJPRI=" + std::string(kSm4Prjpri)), 1,
     "发送登录校验失败：", kOldKey, ""},
    {"SxnNoAnswerSection", "SXN", "A", kCheckOk, 1, "发送登录校验失败：", kOldKey, ""},
    {"SxnBackEndError", "SXN", "A", kBackEndError, 1, "发送登录校验失败：1234567 m:d", kOldKey, ""},
    {"JhbPasses", "JHB", "N", Answer("LGNCHECKZ.RETCOD=0\nLGNCHECKZ.PRJPRI=" + kHbrKey + "\n"), 0, "", kOldKey, ""},
    {"JhbRefused", "JHB", "N", Answer("LGNCHECKZ.RETCOD=1\nLGNCHECKZ.ERRMSG=未开通\n"), 1, "登录校验失败：未开通",
     kOldKey, "登录校验失败:未开通"},
    {"JhbBackEndError", "JHB", "N", kBackEndError, 1, "发送登录校验失败：1234567 m:d", kOldKey, ""},
    {"HbrStoresTheKeyText", "HBR", "N", Answer("LGNCHECKZ.RETCOD=0\nLGNCHECKZ.PRJPRI=" + kHbrKey + "\n"), 0, "", kHbrKey,
     "获取密钥成功"},
    {"HbrRefused", "HBR", "N", Answer("LGNCHECKZ.RETCOD=1\nLGNCHECKZ.ERRMSG=未开通\n"), 1, "登录校验失败：未开通", kOldKey,
     "[Login]:\r\n获取密钥失败，原因:未开通"},
    {"HbrEmptyKey", "HBR", "N", Answer("LGNCHECKZ.RETCOD=0\n"), 1, "登录校验失败：密钥为空,请重新导入", kOldKey,
     "[Login]:\r\n获取密钥失败"},
    {"HbrBackEndError", "HBR", "N", kBackEndError, 1, "发送登录校验请求失败：1234567 m:d", kOldKey, ""},
};

class LoginCheckTableTest : public LoginKeysTest, public ::testing::WithParamInterface<CheckRow> {};

TEST_P(LoginCheckTableTest, OutcomeTextAndStoredKey) {
    const CheckRow& row = GetParam();
    ASSERT_EQ(0, Start(row.bank, row.version, 1)) << Err();
    WriteMessageKey(row.bank, kOldKey);
    ScriptBackEnd(row.script);
    EXPECT_EQ(row.result, LoginWith(std::string("BNKTYP=") + row.bank + " ;LGNCHK=FALSE")) << Err();
    EXPECT_EQ(row.text, Err());
    EXPECT_EQ(HexEncode(row.keyAfter), HexEncode(ReadMessageKey(row.bank)));
    // The installation's project code and the bank type go to the back end.
    const std::string sent = LastDocument();
    EXPECT_NE(std::string::npos, sent.find("key=\"PRJCOD\" value=\"P001\"")) << sent;
    EXPECT_NE(std::string::npos, sent.find(std::string("key=\"BNKTYP\" value=\"") + row.bank + "\"")) << sent;
    if (!row.logged.empty()) {
        EXPECT_NE(std::string::npos, AllLogs().find(row.logged));
    }
    EXPECT_EQ(std::string::npos, AllLogs().find(kSm4Prjpri));
    EXPECT_EQ(std::string::npos, AllLogs().find(kHbrKey));
}

INSTANTIATE_TEST_SUITE_P(, LoginCheckTableTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Run first in its own process by ctest; in a whole-program run the plug-in may be loaded already.
TEST_F(LoginKeysTest, SxnWithoutThePluginFailsBeforeTheExchange) {
    std::string out;
    std::string error;
    if (Sm4EncryptEcb(kSm4KeyBytes, out, kSm4KeyBytes, error)) GTEST_SKIP() << "the plug-in is loaded already";
    testsupport::ScopedTempDir empty{"noplugin"};
    m_install.Set(empty.Path().c_str());
    ASSERT_EQ(0, Start("SXN", "A", 1)) << Err();
    ScriptBackEnd(Answer(Pri(kHex32)));
    EXPECT_EQ(1, LoginWith("BNKTYP=SXN"));
    EXPECT_EQ("发送登录校验失败：加载国密算法模块失败！", Err());
    EXPECT_EQ("", ReadMessageKey("SXN"));
}

TEST_F(LoginKeysTest, ZjrPassingCheckRunsTheFrontEndTest) {
    TcpBankSimulator front;
    front.Script({peers::ExpectClose()});
    ASSERT_EQ(0, Start("ZJR", "N", front.Port())) << Err();
    ScriptBackEnd(Answer("LGNCHECKZ.RETCOD=0\n"));
    const std::string login = "BNKTYP=ZJR ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(front.Port());
    EXPECT_EQ(0, LoginWith(login)) << Err();
    EXPECT_EQ("", front.Mismatch());
}

TEST_F(LoginKeysTest, HbrKeepsTheNewKeyWhenTheBaseLoginFails) {
    ASSERT_EQ(0, Start("HBR", "N", 1)) << Err();
    ScriptBackEnd(Answer("LGNCHECKZ.RETCOD=0\nLGNCHECKZ.PRJPRI=" + kHbrKey + "\n"));
    EXPECT_EQ(1, LoginWith("BNKTYP=HBR ;SERVIP=127.0.0.1 ;SENDPT=1")) << Err();  // nothing listens there
    EXPECT_EQ(kHbrKey, ReadMessageKey("HBR"));
}

TEST_F(LoginKeysTest, SxnLogsInWithoutTheFrontEndTest) {
    ASSERT_EQ(0, Start("SXN", "A", 1)) << Err();  // nothing listens there
    ScriptBackEnd(Answer(Pri(kHex32)));
    EXPECT_EQ(0, LoginWith("BNKTYP=SXN ;SERVIP=127.0.0.1 ;SENDPT=1")) << Err();
}

TEST_F(LoginKeysTest, ASecondLoginReplacesTheKeyForEveryThreadAFailedOneKeepsIt) {
    ASSERT_EQ(0, Start("SXN", "A", 1)) << Err();
    ScriptBackEnd(Answer(Pri(kHex32)));
    ASSERT_EQ(0, LoginWith("BNKTYP=SXN")) << Err();
    std::thread other([this] {
        char err[256] = {0};
        const std::string init = "BNKTYP=SXN ;BNKVER=A ;SERVIP=127.0.0.1 ;SENDPT=1";
        ASSERT_EQ(0, ::Init(init.c_str(), ScHandle(), 0, 0, err, sizeof err)) << err;
        EXPECT_EQ(0, ::Login("BNKTYP=SXN", err, sizeof err)) << err;  // the script's last block repeats
        ::Release();
    });
    other.join();
    EXPECT_EQ(HexEncode(kSm4KeyBytes), HexEncode(ReadMessageKey("SXN")));
    ScriptBackEnd(Answer(Pri("00112233445566778899aabbccddeeff")));
    ASSERT_EQ(0, LoginWith("BNKTYP=SXN")) << Err();
    EXPECT_EQ("00112233445566778899AABBCCDDEEFF", HexEncode(ReadMessageKey("SXN")));
    ScriptBackEnd(Answer("LGNCHECKZ.RETCOD=1\n"));
    EXPECT_EQ(1, LoginWith("BNKTYP=SXN"));
    EXPECT_EQ("00112233445566778899AABBCCDDEEFF", HexEncode(ReadMessageKey("SXN")));
}

}  // namespace

namespace {

// Two threads log in (each replacing the key) while a third enciphers with it; run under TSan.
TEST_F(LoginKeysTest, LoginsOnTwoThreadsWhileAThirdSends) {
    constexpr int kRounds = 5;
    const std::string cipher = "00000024aB7fNNIGll6Gs+lPU25CRg==";
    TcpBankSimulator bank;
    for (int i = 0; i < kRounds; ++i) bank.Script({Expect(cipher), peers::Send(cipher)});
    ASSERT_EQ(0, Start("SXN", "A", bank.Port())) << Err();
    ScriptBackEnd(Answer(Pri(kHex32)));
    ASSERT_EQ(0, LoginWith("BNKTYP=SXN")) << Err();
    const std::string init = "BNKTYP=SXN ;BNKVER=A ;SERVIP=127.0.0.1 ;WAITIM=20 ;TIMOUT=5000 ;SENDPT=" +
                             std::to_string(bank.Port());
    auto login = [&] {
        char err[256] = {0};
        ASSERT_EQ(0, ::Init(init.c_str(), ScHandle(), 0, 0, err, sizeof err)) << err;
        for (int i = 0; i < kRounds; ++i) EXPECT_EQ(0, ::Login("BNKTYP=SXN", err, sizeof err)) << err;
        ::Release();
    };
    std::thread first(login);
    std::thread second(login);
    std::thread sender([&] {
        char err[256] = {0};
        ASSERT_EQ(0, ::Init(init.c_str(), ScHandle(), 0, 0, err, sizeof err)) << err;
        for (int i = 0; i < kRounds; ++i) {
            char* out = nullptr;
            EXPECT_EQ(0, ::Request("TRSCOD=Q01", kSm4KeyBytes.c_str(), &out, err, sizeof err)) << err;
            ::FreeBuffer(out);
        }
        ::Release();
    });
    first.join();
    second.join();
    sender.join();
    EXPECT_EQ("", bank.Mismatch());
}

}  // namespace

// The back-end login transaction through an adapter whose Login runs it: the sample back end
// (QVCom.so) answers DCLGNPCK and DCLGNPAR from a script, the scripted connector plays the
// bank, and the resend waits run on the fixture's fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/CBaseBank.h"
#include "core/CLoginInfo.h"
#include "foundation/Base64.h"
#include "foundation/QVStopSignal.h"
#include "foundation/ThreadContext.h"
#include "platform/DynamicLibrary.h"
#include "support/CoreHost.h"
#include "support/TestSupport.h"

namespace {

using coretest::CoreHostTest;
using testpeer::ConnectorRule;
using testpeer::ConnectorScript;

const char* const kInitText = "BNKTYP=HLB ;BNKVER=A ;SERVIP=10.0.0.1 ;SENDPT=9000";
// TIMOUT=5 is looked up again after the login to show that this text reached the thread's
// parameters.
const char* const kLoginText =
    "BNKTYP=HLB ;BNKVER=A ;LGNNAM=operator ;LGNPWD=secret-pw ;ICCPWD=card-pw ;CROPID=C001 ;TIMOUT=5";
// The password and the token in these two texts are the strings later searched for in the logs.
const std::string kBankLogin = "<login><user>operator</user><pwd>HIDDEN-PW</pwd></login>";
const std::string kBankAnswer = "<ok>session-token-42</ok>";

// An adapter whose bank wants the back end's login message.
class HostLoginBank : public CBaseBank {
public:
    HostLoginBank() : CBaseBank(2) {}
    int Login(const char* loginText, char* errBuf, int errLen) override {
        // Kind 1 makes the back-end documents carry TRSCOD LOGIN; kind 2, in Logout, makes them
        // carry LOGOUT.
        int kind = 1;
        return LoginViaHost(loginText, &kind, errBuf, errLen);
    }
    int Logout(char* errBuf, int errLen) override {
        int kind = 2;
        return LoginViaHost("BNKTYP=HLB ;BNKVER=A", &kind, errBuf, errLen);
    }
};

// Scripts a successful first exchange. MSGDAT is the Base64 form of the message the bank is to
// receive, and INSSEQ 77 has to come back in the second exchange.
std::string PackBlock(const std::string& msgdat = Base64Encode(kBankLogin)) {
    return "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + msgdat + "\nDCLGNPCKZ.INSSEQ=77\n";
}
// Scripts the second exchange. ERRCOD tells whether the back end did its work, while RETCOD and
// ERRMSG carry its reading of the bank's answer, so a login can fail although ERRCOD reports
// success.
std::string ParseBlock(const std::string& retcod, const std::string& errmsg = "登录成功") {
    return "[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=" + retcod + "\nDCLGNPARZ.ERRMSG=" + errmsg + "\n";
}
// Scripts a first exchange that fails with the given text. The default text contains ZELQ888, one
// of the two markers that allow a resend.
std::string Busy(const std::string& text = "ZELQ888 后台忙,请稍后") { return "[DCLGNPCK]\n!fail=" + text + "\n"; }

// Runs a login through three parties: the back end packs the message, the scripted connector
// answers as the bank, and the back end parses that answer. A test scripts the back end first,
// then calls Login, and afterwards reads the call counts, the last document, the connector's
// record or the logs.
class LoginViaHostTest : public CoreHostTest {
protected:
    void SetUp() override {
        CoreHostTest::SetUp();
        std::string error;
        m_backEnd = platform::DynamicLibrary::Open(testsupport::HostLibraryPath("QVCom.so"), &error);
        ASSERT_TRUE(m_backEnd) << error;
        Hook<void (*)()>("sample_qvcom_reset")();
        // This has to follow the base SetUp, which empties the connector script. The rule answers
        // the decoded login message with kBankAnswer and result 0.
        ConnectorScript::Instance().Add({kBankLogin, 0, kBankAnswer, "", "", false});
        m_bank = std::make_unique<HostLoginBank>();  // after the fixture installed the scripted connector
        ASSERT_EQ(0, m_bank->Init(kInitText, ScHandle(), 0, 0, m_err, sizeof m_err)) << m_err;
    }
    void TearDown() override {
        Hook<void (*)()>("sample_qvcom_reset")();
        CoreHostTest::TearDown();
    }
    template <class Fn>
    Fn Hook(const char* name) {
        return reinterpret_cast<Fn>(m_backEnd->Symbol(name));
    }
    // The reset after writing sets the call counts back to zero, so Calls counts from the latest
    // script on.
    void ScriptBackEnd(const std::string& script) {
        testsupport::WriteFileBytes(m_script, script);
        Hook<void (*)()>("sample_qvcom_reset")();
    }
    void SetConfig(const char* key, const std::string& value) {
        using Fn = void (*)(const char*, const char*, int);
        reinterpret_cast<Fn>(Sc()->Symbol("sample_sc_set_config"))(key, value.c_str(),
                                                                   static_cast<int>(value.size()));
    }
    int Calls(int entry) { return Hook<int (*)(int)>("sample_qvcom_calls")(entry); }
    // The last back-end request document (XML form).
    std::string LastDocument() {
        auto hook = Hook<int (*)(int, char*, int)>("sample_qvcom_last_document");
        // The first call, without a buffer, asks for the size. A negative result is raised to 0,
        // and the extra zero byte keeps the text terminated even if nothing is written.
        std::vector<char> buffer(static_cast<std::size_t>(std::max(0, hook(3, nullptr, 0))) + 1);
        hook(3, buffer.data(), static_cast<int>(buffer.size()));
        return buffer.data();
    }
    int Login(const char* text = kLoginText) {
        // Clears the text of an earlier call, so that a successful login can be checked for an
        // empty message.
        m_err[0] = '\0';
        return m_bank->Login(text, m_err, sizeof m_err);
    }
    std::string AllLogs() {
        std::string all;
        for (const auto& entry : Logs()) all += entry.text;
        return all;
    }

    // Declared before m_bank, so the adapter is destroyed before this library object; members go
    // in reverse order.
    std::unique_ptr<platform::DynamicLibrary> m_backEnd;
    const std::string m_script = m_dir + "/qvcom.script";
    testsupport::ScopedEnv m_scriptSetting{"NORVABANK_SAMPLE_QVCOM_SCRIPT", m_script.c_str()};
    std::unique_ptr<HostLoginBank> m_bank;
    char m_err[512] = {0};
};

TEST_F(LoginViaHostTest, BackEndBuildsTheLoginTheBankAnswersTheBackEndReadsIt) {
    ScriptBackEnd(PackBlock() + ParseBlock("0"));
    ASSERT_EQ(0, Login()) << m_err;
    // The connector's record belongs to the thread, which works because Login runs on the test's
    // own thread.
    EXPECT_EQ(kBankLogin, ConnectorScript::ThisThread().sent);
    // The login text reaches the thread's parameters and so the bank leg's connector.
    EXPECT_EQ("5", ThreadContextMap::ParametersOrEmpty().Get("TIMOUT"));
    const CLoginInfo& info = *m_bank->GetLoginInfo();
    EXPECT_EQ("LOGIN", info.GetTransCode());
    EXPECT_EQ("77", info.InsSeq());
    EXPECT_EQ(Base64Encode(kBankAnswer), info.MessageData());
    // The answer exchange carries the bank's answer and the sequence number.
    const std::string parse = LastDocument();
    for (const std::string& attribute :
         {"key=\"MSGDAT\" value=\"" + Base64Encode(kBankAnswer) + "\"", std::string("key=\"INSSEQ\" value=\"77\""),
          std::string("key=\"TRSCOD\" value=\"LOGIN\""), std::string("key=\"CROPID\" value=\"C001\""),
          std::string("SectionName=\"DCLGNPARX\"")}) {
        EXPECT_NE(std::string::npos, parse.find(attribute)) << attribute << " in " << parse;
    }
    // Both exchanges go through entry 3, so the total is 2 and one remains after taking off the
    // first.
    EXPECT_EQ(1, Calls(3) - 1);  // one DCLGNPCK, one DCLGNPAR
}

TEST_F(LoginViaHostTest, LoginRequestCarriesTheEncodedCredentials) {
    // The text holds no resend marker, so the login stops after the first exchange. That leaves
    // the pack request as the last document; a complete login would leave the parse request there.
    ScriptBackEnd(Busy("ERR 拒绝"));
    EXPECT_EQ(1, Login());
    const std::string pack = LastDocument();
    for (const std::string& attribute :
         {std::string("SectionName=\"DCLGNPCKX\""), "key=\"USRPWD\" value=\"" + Base64Encode("secret-pw") + "\"",
          "key=\"LGNNAM\" value=\"" + Base64Encode("operator") + "\"",
          "key=\"CRDPWD\" value=\"" + Base64Encode("card-pw") + "\"", std::string("key=\"BNKBAK\" value=\"\""),
          std::string("key=\"BNKTYP\" value=\"HLB\""), std::string("key=\"TRSCOD\" value=\"LOGIN\"")}) {
        EXPECT_NE(std::string::npos, pack.find(attribute)) << attribute << " in " << pack;
    }
    EXPECT_STREQ("发送组登录报文请求失败:ERR 拒绝", m_err);
    EXPECT_EQ("", ConnectorScript::ThisThread().sent);
}

TEST_F(LoginViaHostTest, LogShowsSizesInPlaceOfTheLoginAndMasksTheAnswerDocument) {
    ScriptBackEnd(PackBlock() + ParseBlock("0", "登录成功"));
    ASSERT_EQ(0, Login()) << m_err;
    const std::vector<std::string> request = LogsWith("[Request]: ");
    ASSERT_EQ(1u, request.size());
    // The log gives the byte count of the decoded message, not of its Base64 form.
    EXPECT_NE(std::string::npos,
              request[0].find("[Request]: TRSCOD=LOGIN\r\n登录报文日志中不显示(" + std::to_string(kBankLogin.size()) +
                              "字节)"))
        << request[0];
    const std::vector<std::string> response = LogsWith("[Response]: ");
    ASSERT_EQ(1u, response.size());
    EXPECT_NE(std::string::npos,
              response[0].find("[Response]: \r\n登录报文日志中不显示(" + std::to_string(kBankAnswer.size()) + "字节)"));
    const std::vector<std::string> answer = LogsWith("[Login Response]: \r\n");
    ASSERT_EQ(1u, answer.size());
    EXPECT_NE(std::string::npos, answer[0].find("ERRMSG=登录成功")) << answer[0];
    EXPECT_NE(std::string::npos, answer[0].find("RETCOD=0")) << answer[0];
    EXPECT_NE(std::string::npos, answer[0].find("ERRCOD=******")) << answer[0];
    // Each secret is searched for across all entries, the messages in both plain and Base64 form,
    // since an encoded copy would reveal just as much.
    const std::string all = AllLogs();
    for (const std::string& secret : {std::string("HIDDEN-PW"), std::string("session-token-42"), Base64Encode(kBankLogin),
                                      Base64Encode(kBankAnswer), Base64Encode("secret-pw"), std::string("secret-pw")}) {
        EXPECT_EQ(std::string::npos, all.find(secret)) << secret;
    }
    // A request after the login logs as usual again.
    char* out = nullptr;
    // Sends the same message outside a login, so the same rule answers it. The token now appears
    // in the log, which shows that hiding ends with the login.
    ASSERT_EQ(0, m_bank->Request("TRSCOD=Q1", kBankLogin.c_str(), &out, m_err, sizeof m_err)) << m_err;
    m_bank->FreeBuffer(out);
    EXPECT_NE(std::string::npos, AllLogs().find("session-token-42"));
}

struct ResendCase {
    const char* name;
    std::string script;
    const char* resendTimes;  // ExtInfo.reSendTimes
    const char* loginExtra;   // appended to the login text
    int result;
    int packCalls;            // DCLGNPCK exchanges
    long long sleptMs;
    const char* text;
};

// Each resend waits 30 seconds, and the first try is not counted as a resend: with reSendTimes 2,
// ResendsUsedUp makes 3 calls and sleeps 60000 ms. Its single failing block serves all three
// calls. MAXRSD limits the waiting in minutes, so WindowOfOneMinute also stops after two waits
// although 9 resends are allowed. RESEND is compared by case: "false" stops resending, "FALSE"
// does not.
const ResendCase kResends[] = {
    {"TwoBusyThenSuccess", Busy() + Busy() + PackBlock() + ParseBlock("0"), "3", "", 0, 3, 60000, ""},
    {"ClientIdMarkerAnywhere", Busy("E001 连接失败:detail iClientId=0 end") + PackBlock() + ParseBlock("0"), "1", "",
     0, 2, 30000, ""},
    {"NoResendsConfigured", Busy() + PackBlock() + ParseBlock("0"), "0", "", 1, 1, 0,
     "发送组登录报文请求失败:ZELQ888 后台忙,请稍后"},
    {"ResendsUsedUp", Busy(), "2", "", 1, 3, 60000, "发送组登录报文请求失败:ZELQ888 后台忙,请稍后"},
    {"ResendFalseStops", Busy() + PackBlock() + ParseBlock("0"), "3", " ;RESEND=false", 1, 1, 0,
     "发送组登录报文请求失败:ZELQ888 后台忙,请稍后"},
    {"ResendUpperFalseResends", Busy() + PackBlock() + ParseBlock("0"), "3", " ;RESEND=FALSE", 0, 2, 30000, ""},
    {"WindowOfZeroMinutes", Busy() + PackBlock() + ParseBlock("0"), "3", " ;MAXRSD=0", 1, 1, 0,
     "发送组登录报文请求失败:ZELQ888 后台忙,请稍后"},
    {"WindowOfOneMinute", Busy(), "9", " ;MAXRSD=1", 1, 3, 60000, "发送组登录报文请求失败:ZELQ888 后台忙,请稍后"},
    {"OtherErrorNoResend", Busy("E999 密码错误") + PackBlock() + ParseBlock("0"), "3", "", 1, 1, 0,
     "发送组登录报文请求失败:E999 密码错误"},
};

void PrintTo(const ResendCase& c, std::ostream* os) { *os << c.name; }

class LoginResendTest : public LoginViaHostTest, public ::testing::WithParamInterface<ResendCase> {};

TEST_P(LoginResendTest, RepeatsTheLoginExchangeOnlyAsTheSettingsAllow) {
    const ResendCase& c = GetParam();
    SetConfig("ExtInfo.reSendTimes", c.resendTimes);
    ScriptBackEnd(c.script);
    const std::int64_t before = m_clock.Slept();
    EXPECT_EQ(c.result, Login((std::string(kLoginText) + c.loginExtra).c_str())) << m_err;
    EXPECT_STREQ(c.text, m_err);
    // A successful login adds one parse exchange, counted by the same entry: TwoBusyThenSuccess
    // expects 3 + 1 = 4.
    EXPECT_EQ(c.packCalls + (c.result == 0 ? 1 : 0), Calls(3));
    EXPECT_EQ(c.sleptMs, m_clock.Slept() - before);
}

INSTANTIATE_TEST_SUITE_P(, LoginResendTest, ::testing::ValuesIn(kResends),
                         [](const auto& info) { return std::string(info.param.name); });

struct OutcomeCase {
    const char* name;
    std::string script;
    bool bankFails;
    int result;
    const char* text;
    bool bankReached;
};

// An empty RETCOD or one of zeros counts as success; "1" and "0x" fail with the ERRMSG of the
// record. The prefix of the error text names the step that failed, while a failure of the bank leg
// passes on the connector's text without a prefix. In ParseRefused the code, message and detail
// are joined as "E000001 解析失败:无会话".
const OutcomeCase kOutcomes[] = {
    {"RetcodEmpty", PackBlock() + ParseBlock(""), false, 0, "", true},
    {"RetcodDoubleZero", PackBlock() + ParseBlock("00"), false, 0, "", true},
    {"RetcodOne", PackBlock() + ParseBlock("1", "密码错误"), false, 1, "登录银行失败:密码错误", true},
    {"RetcodNotDigits", PackBlock() + ParseBlock("0x", "格式错"), false, 1, "登录银行失败:格式错", true},
    {"NoPackRecord", "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\n", false, 1,
     "发送组登录报文请求失败:报文缺少节[DCLGNPCKZ]", false},
    {"MsgdatNotBase64", PackBlock("not*base64") + ParseBlock("0"), false, 1,
     "发送组登录报文请求失败:登录报文MSGDAT不是有效的Base64", false},
    {"NoParseRecord", PackBlock() + "[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\n", false, 1,
     "发送解析登录报文请求失败:报文缺少节[DCLGNPARZ]", true},
    {"ParseRefused", PackBlock() + "[DCLGNPAR]\nSYCOMRETZ.ERRCOD=E000001\nSYCOMRETZ.ERRMSG=解析失败\n"
                                   "SYCOMRETZ.ERRDTL=无会话\n",
     false, 1, "发送解析登录报文请求失败:E000001 解析失败:无会话", true},
    {"BankLegFails", PackBlock() + ParseBlock("0"), true, 1, "银行前置机断开", true},
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class LoginOutcomeTest : public LoginViaHostTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(LoginOutcomeTest, GivesTheStepsTextOrSuccess) {
    const OutcomeCase& c = GetParam();
    if (c.bankFails) {
        // The rule from SetUp has to go first, or it would still answer the login message. The new
        // rule has an empty match text and fails the send with result 1.
        ConnectorScript::Instance().Reset();
        ConnectorScript::Instance().Add({"", 1, "", "银行前置机断开", "", false});
    }
    ScriptBackEnd(c.script);
    EXPECT_EQ(c.result, Login()) << m_err;
    EXPECT_STREQ(c.text, m_err);
    // Failures in the first exchange, or in decoding its MSGDAT, must keep the bank from being
    // contacted at all.
    EXPECT_EQ(c.bankReached ? 1 : 0, ConnectorScript::ThisThread().sends);
}

INSTANTIATE_TEST_SUITE_P(, LoginOutcomeTest, ::testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginViaHostTest, LogoutSendsTheLogoutKind) {
    ScriptBackEnd(PackBlock() + ParseBlock("0"));
    ASSERT_EQ(0, m_bank->Logout(m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("LOGOUT", m_bank->GetLoginInfo()->GetTransCode());
    // The last document is the parse request, so this shows that the kind is carried through to
    // the second exchange.
    EXPECT_NE(std::string::npos, LastDocument().find("key=\"TRSCOD\" value=\"LOGOUT\""));
}

// The match depends on case and may lie anywhere in the text. The output string is overwritten
// only on a match, so a caller's earlier text survives a false result.
TEST(IsResendErrorTest, FindsEitherMarkerAndKeepsTheTextOtherwise) {
    std::string text = "before";
    EXPECT_FALSE(IsResendError("zelq888 lower case", text));
    EXPECT_EQ("before", text);
    EXPECT_TRUE(IsResendError("x ZELQ888 y", text));
    EXPECT_EQ("x ZELQ888 y", text);
    EXPECT_TRUE(IsResendError("a:iClientId=0", text));
    EXPECT_EQ("a:iClientId=0", text);
}

TEST_F(LoginViaHostTest, ReconnectTestsTheThreadsBackEndClient) {
    std::string message;
    ScriptBackEnd("[ordinal_17]\n!fail=后台未连接\n[ordinal_17]\n!fail=后台未连接\n[ordinal_17]\n");
    const std::int64_t before = m_clock.Slept();
    // Zeros select the defaults. Two scripted failures and a success take three calls with two
    // waits between them, hence 2 x 10 s = 20000 ms.
    EXPECT_TRUE(ReconnectBackEnd(0, 0, message));
    EXPECT_EQ("重连接成功!", message);
    EXPECT_EQ(3, Calls(17));
    EXPECT_EQ(20000, m_clock.Slept() - before);  // the default 10 s between attempts

    ScriptBackEnd("[ordinal_17]\n!fail=后台未连接\n");
    // The first argument limits the attempts to two. When they are used up, the message holds the
    // back end's failure text.
    EXPECT_FALSE(ReconnectBackEnd(2, 1, message));
    EXPECT_EQ("后台未连接", message);
    EXPECT_EQ(2, Calls(17));

    m_bank->Release();  // no context, no client
    EXPECT_FALSE(ReconnectBackEnd(1, 1, message));
    EXPECT_EQ("后台通讯对象为空", message);
}

}  // namespace

/*
 * Drives the base bank adapter against a scripted connector and checks return codes, error texts,
 * log entries and what the connector was given. Init comes first in most tests: it creates the
 * calling thread's context and a record shared by bank type, and Request later reads its
 * parameters from that context. Failures are brought about by rules added to the connector script,
 * by changed host configuration, or by small subclasses that override one hook. The file helpers
 * run on real folders under the test's own directory, and FindFiles and the clean-up leave the
 * connector out altogether.
 */
#include "core/CBaseBank.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CBaseBankTestPeer.h"
#include "foundation/Encoding.h"
#include "foundation/FileUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"
#include "support/CoreHost.h"
#include "support/TestSupport.h"

namespace {

using coretest::CoreHostTest;
using testpeer::ConnectorRule;
using testpeer::ConnectorScript;
using testsupport::WriteFileBytes;

// The keys are not in alphabetical order here, while the log and the connector get them sorted, so
// a comparison with the whole text also checks the rewriting. PASSWD is empty on purpose: masking
// turns LGNPWD into ****** but leaves an empty value empty.
const char* const kInitText = "BNKTYP=ICB ;BNKVER=A ;SERVIP=10.0.0.1 ;CMDSTR=/api? ;LGNPWD=abc ;PASSWD=";

class CBaseBankTest : public CoreHostTest {
protected:
    // Clears the buffer first, so that a text left by an earlier call can't pass for this one's.
    // The values 7 and 8 come back as hostValue1 and hostValue2 of the thread's context.
    int InitBank(CBaseBank& bank, const char* text) {
        m_err[0] = '\0';
        return bank.Init(text, ScHandle(), 7, 8, m_err, sizeof m_err);
    }
    // Calls the service library's own export, looked up by name. The cast hides the signature from
    // the compiler, so Fn must be kept equal to the exported function by hand.
    void SetConfig(const char* key, const std::string& value) {
        using Fn = void (*)(const char*, const char*, int);
        reinterpret_cast<Fn>(Sc()->Symbol("sample_sc_set_config"))(key, value.c_str(),
                                                                   static_cast<int>(value.size()));
    }
    // Runs a request; out is freed through the adapter and returned as text.
    int Ask(CBaseBank& bank, const char* header, const std::string& message, std::string* answer = nullptr) {
        // Starts as null, so that a request which hands back no buffer shows as "(null)" and can
        // be told from an empty answer.
        char* out = nullptr;
        m_err[0] = '\0';
        const int rc = bank.Request(header, message.c_str(), &out, m_err, sizeof m_err);
        if (answer) *answer = out ? out : "(null)";
        // Freed after the text has been copied. Failed requests pass null here, so the tests rely
        // on FreeBuffer accepting it.
        bank.FreeBuffer(out);
        return rc;
    }
    bool Logged(const std::string& part) { return !LogsWith(part).empty(); }

    char m_err[512] = {0};
};

// The connect type given to the constructor must reach the connector that is built. The default
// constructor builds neither connector nor login record, which later tests use to reach the paths
// without a channel.
TEST_F(CBaseBankTest, ConstructorBuildsTheConnectorAndAnEmptyLoginRecord) {
    CBaseBank bank(5);
    EXPECT_EQ(5, bank.GetConnectType());
    ASSERT_NE(nullptr, bank.GetConnect());
    EXPECT_EQ(5, ConnectorScript::ThisThread().connectType);
    ASSERT_NE(nullptr, bank.GetLoginInfo());
    EXPECT_EQ("", bank.GetLoginInfo()->GetTransCode());
    CBaseBank bare;
    EXPECT_EQ(nullptr, bare.GetConnect());
    EXPECT_EQ(nullptr, bare.GetLoginInfo());
}

// A null text is turned down before the thread gets a context. An empty text is another case: it
// fails with a context in place, as the rows of kInitFailures show.
TEST_F(CBaseBankTest, InitWithoutTextCreatesNothing) {
    CBaseBank bank(1);
    EXPECT_EQ(1, InitBank(bank, nullptr));
    EXPECT_STREQ("银行DLL初始化数据为空！", m_err);
    EXPECT_EQ(nullptr, ThreadContextMap::FindCurrent());
}

TEST_F(CBaseBankTest, InitKeepsTheTextLogsItMaskedAndCreatesTheRecords) {
    CBaseBank bank(1);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    EXPECT_EQ("ICB", bank.GetBankType());
    CThreadContext* context = ThreadContextMap::FindCurrent();
    ASSERT_NE(nullptr, context);
    EXPECT_EQ(7, context->hostValue1);
    EXPECT_EQ(8, context->hostValue2);
    EXPECT_EQ("abc", context->parameters.Get("LGNPWD"));  // kept in the clear for the adapter
    EXPECT_NE(nullptr, BankSharedInfoMap::Find("ICB"));
    // The first 24 characters of the entry are cut off, so the comparison begins at the bank tag
    // and must then match to the end of the line.
    EXPECT_EQ("[ICB][Init]: BNKTYP=ICB ;BNKVER=A ;CMDSTR=/api? ;LGNPWD=****** ;PASSWD= ;SERVIP=10.0.0.1\r\n",
              LogsWith("[Init]").at(0).substr(24));
    EXPECT_FALSE(Logged("abc"));
}

// A second Init on the same thread keeps the context and the back-end client at their addresses
// but replaces the parameters as a whole: LGNPWD, absent from the second text, reads as empty
// instead of keeping "abc". Shared records add up, so the one for ICB is still found after the
// change to ICBC.
TEST_F(CBaseBankTest, SecondInitReusesTheContextAndDoesNotBindAgain) {
    CBaseBank bank(1);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    CThreadContext* first = ThreadContextMap::FindCurrent();
    const TQVCom* client = first->backEnd.get();
    ASSERT_NE(nullptr, client);
    ASSERT_EQ(0, InitBank(bank, "BNKTYP=ICBC ;SERVIP=10.0.0.2")) << m_err;
    EXPECT_EQ(first, ThreadContextMap::FindCurrent());
    EXPECT_EQ(client, first->backEnd.get());
    EXPECT_EQ("", first->parameters.Get("LGNPWD"));
    EXPECT_EQ("10.0.0.2", first->parameters.Get("SERVIP"));
    EXPECT_EQ(1, Counters().starts);
    EXPECT_NE(nullptr, BankSharedInfoMap::Find("ICBC"));
    EXPECT_NE(nullptr, BankSharedInfoMap::Find("ICB"));
}

// One Init text that must fail, with the full error text. The name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct InitFailure {
    const char* name;
    const char* text;
    const char* expected;
};
void PrintTo(const InitFailure& row, std::ostream* os) { *os << row.name; }

// A BNKTYP of spaces counts as empty, just as a SERVIP with nothing after the equals sign does.
const InitFailure kInitFailures[] = {
    {"Empty", "", "初始化异常：银行接口参数为空,请联系运维人员!"},
    {"BlankBankType", "BNKTYP=   ;SERVIP=1.1.1.1", "初始化异常：银行接口参数BNKTYP为空,请到交换中心增加!"},
    {"NoServer", "BNKTYP=ICB ;SERVIP=", "初始化异常：银行接口参数SERVIP为空,请到交换中心增加!"},
};

class CBaseBankInitFailureTest : public CBaseBankTest, public ::testing::WithParamInterface<InitFailure> {};

// The failed check still leaves the thread with a context, so a caller that gives up after this
// has one to release.
TEST_P(CBaseBankInitFailureTest, FailsWithThePrefixAndKeepsTheContext) {
    CBaseBank bank(1);
    EXPECT_EQ(1, InitBank(bank, GetParam().text));
    EXPECT_STREQ(GetParam().expected, m_err);
    EXPECT_NE(nullptr, ThreadContextMap::FindCurrent());
}

INSTANTIATE_TEST_SUITE_P(, CBaseBankInitFailureTest, ::testing::ValuesIn(kInitFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed binding is not remembered: the same adapter on the same thread succeeds once it is
// given a real handle.
TEST_F(CBaseBankTest, MissingHostServiceLibraryFailsAndTheNextInitBindsIt) {
    CBaseBank bank(1);
    EXPECT_EQ(1, bank.Init(kInitText, nullptr, 0, 0, m_err, sizeof m_err));
    // Compares just the prefix and the error code, as the rest of the text is left open. The
    // length is in bytes, not characters.
    EXPECT_EQ(0, std::strncmp(m_err, "初始化异常：BLSCM01", std::strlen("初始化异常：BLSCM01"))) << m_err;
    EXPECT_EQ(0, InitBank(bank, kInitText)) << m_err;
}

TEST_F(CBaseBankTest, HostWithoutBackEndLibraryFailsInit) {
    // Read when Init binds the service library.
    WriteFileBytes(m_config, "BaseInfo.AppName=CoreTest\n");
    CBaseBank bank(1);
    EXPECT_EQ(1, InitBank(bank, kInitText));
    EXPECT_STREQ("初始化异常：BLCOM01 取QVCom.dll库函数地址失败！", m_err);
    // The context itself was created before the failure; what it lacks is the back-end client.
    EXPECT_EQ(nullptr, ThreadContextMap::FindCurrent()->backEnd);
}

// Fails inside Init through the parameter check hook, with either a standard exception or a
// TException whose text has a chosen length. The two reach different handlers, seen by their
// different prefixes.
class ThrowingBank : public CBaseBank {
public:
    ThrowingBank(bool standard, std::size_t length) : CBaseBank(1), m_standard(standard), m_length(length) {}

protected:
    void CheckInitParam(const QVProperty&) override {
        if (m_standard) throw std::runtime_error("bad");
        throw TException(std::string(m_length, 'x'));
    }

private:
    bool m_standard;
    std::size_t m_length;
};

// Two limits apply, and the smaller wins. The prefix and 400 letters are cut to 250 bytes although
// m_err holds 512; with a buffer of 40 the text ends at 39 bytes, leaving one for the terminator.
TEST_F(CBaseBankTest, InitFailureTextIsCutTo250BytesOrToTheBuffer) {
    ThrowingBank bank(false, 400);
    EXPECT_EQ(1, InitBank(bank, kInitText));
    EXPECT_EQ(250u, std::strlen(m_err));
    // In the double-byte code page the six characters of the prefix take 12 bytes, so 15 bytes
    // cover it and the first three letters.
    EXPECT_EQ(0, std::strncmp(m_err, "初始化异常：xxx", 15));
    char small[40];
    EXPECT_EQ(1, bank.Init(kInitText, ScHandle(), 0, 0, small, sizeof small));
    EXPECT_EQ(39u, std::strlen(small));
    ThrowingBank standard(true, 0);
    EXPECT_EQ(1, InitBank(standard, kInitText));
    EXPECT_STREQ("系统异常：bad", m_err);
}

struct LoginCase {
    const char* name;
    const char* loginText;
    bool frontUp;
    int expected;
    const char* text;
};
void PrintTo(const LoginCase& row, std::ostream* os) { *os << row.name; }

// LGNCHK is not compared without regard to case: "false" and "FALSE" skip the check, while "False"
// runs it. The front end is down in both skipped rows, so a result of 0 can't come from a check
// that happened to succeed.
const LoginCase kLogins[] = {
    {"SkippedLower", "BNKTYP=ICB ;LGNCHK=false", false, 0, ""},
    {"SkippedUpper", "BNKTYP=ICB ;LGNCHK=FALSE", false, 0, ""},
    {"CheckedMixedCase", "BNKTYP=ICB ;LGNCHK=False", false, 1,
     "检测与银行[ICB]的前置机连接异常，请检查通讯参数和银行前置机状态。原因：前置机未启动"},
    {"CheckedUp", "BNKTYP=ICB", true, 0, ""},
};

class CBaseBankLoginTest : public CBaseBankTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(CBaseBankLoginTest, ChecksTheFrontEndUnlessLgnchkSaysNot) {
    const LoginCase& c = GetParam();
    ConnectorScript::Instance().SetConnection(c.frontUp, "前置机未启动");
    CBaseBank bank(2);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    // The rows that succeed expect an empty text, so Login must not write to the buffer on
    // success.
    m_err[0] = '\0';
    EXPECT_EQ(c.expected, bank.Login(c.loginText, m_err, sizeof m_err));
    EXPECT_STREQ(c.text, m_err);
}

INSTANTIATE_TEST_SUITE_P(, CBaseBankLoginTest, ::testing::ValuesIn(kLogins),
                         [](const auto& info) { return std::string(info.param.name); });

// There is no Init here, so the bank named in the message can come from nowhere but the login
// text.
TEST_F(CBaseBankTest, LoginWithoutConnectorNamesTheMissingChannel) {
    CBaseBank bare;
    EXPECT_EQ(1, bare.Login("BNKTYP=CCB", m_err, sizeof m_err));
    EXPECT_STREQ("检测与银行[CCB]的前置机连接异常，请检查通讯参数和银行前置机状态。原因：通讯对象为空。", m_err);
}

// With no rule added, the scripted connector answers with the message it was sent, so one text
// serves for request and reply. The connector gets LGNPWD in the clear, unlike the log.
TEST_F(CBaseBankTest, RequestSendsTheMessageAndHandsTheReplyBackWithLogLines) {
    CBaseBank bank(4);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    const std::string message = "<R><KPXDATA><ACCNBR>6222</ACCNBR></KPXDATA></R>";
    std::string answer;
    ASSERT_EQ(0, Ask(bank, "TRSCOD=QRYBAL ;X=1", message, &answer)) << m_err;
    EXPECT_EQ(message, answer);
    EXPECT_EQ(message, ConnectorScript::ThisThread().sent);
    EXPECT_EQ("QRYBAL", bank.GetTrsCode());
    EXPECT_EQ(message, bank.GetRequestMessage());
    EXPECT_EQ("BNKTYP=ICB ;BNKVER=A ;CMDSTR=/api? ;LGNPWD=abc ;PASSWD= ;SERVIP=10.0.0.1",
              ConnectorScript::ThisThread().params);
    // The log breaks the line where one tag directly follows another, but not between a tag and
    // its text: <ACCNBR>6222</ACCNBR> stays in one piece. What is sent and returned has no such
    // breaks.
    const std::string broken = "<R>\r\n<KPXDATA>\r\n<ACCNBR>6222</ACCNBR>\r\n</KPXDATA>\r\n</R>";
    EXPECT_TRUE(Logged("[ICB][Request]: TRSCOD=QRYBAL ;X=1\r\n" + broken + "\r\n"));
    EXPECT_TRUE(Logged("[ICB][Response]: \r\n" + broken + "\r\n"));

    // A header without TRSCOD must empty the stored code; otherwise this request would still carry
    // QRYBAL from the one before.
    ASSERT_EQ(0, Ask(bank, "X=1", message)) << m_err;
    EXPECT_EQ("", bank.GetTrsCode());
}

// One way for Request to fail, with the traces the steps up to that point must leave.
struct RequestFailure {
    const char* name;
    ConnectorRule rule;
    int expected;
    const char* text;
    bool sent;  // the connector's Send ran
    bool responseLogged;
    int errorAnswers;  // runs of PostRequestRevDataError
};
void PrintTo(const RequestFailure& row, std::ostream* os) { *os << row.name; }

ConnectorRule Rule(int result, const char* reply, const char* error, const char* setParamError = "",
                   bool throws = false) {
    ConnectorRule rule;
    rule.result = result;
    rule.reply = reply;
    rule.error = error;
    rule.setParamError = setParamError;
    rule.throws = throws;
    return rule;
}

// The rows follow the order of the steps. A refused SetParam stops before Send. A failing Send
// passes its own code on (7), logs what arrived and runs the error hook. A reply of spaces fails
// with 1 though Send returned 0, and skips that hook. An exception from Send leaves no response
// entry.
const RequestFailure kRequestFailures[] = {
    {"SetParamRefuses", Rule(0, "", "", "设置通讯参数异常：参数SERVIP为空"), 1, "设置通讯参数异常：参数SERVIP为空",
     false, false, 0},
    {"SendFails", Rule(7, "<partial", "连接超时"), 7, "连接超时", true, true, 1},
    {"BlankReply", Rule(0, "   ", ""), 1, "返回业务报文处理失败,原因： 银行返回的报文为空", true, true, 0},
    {"SendThrows", Rule(0, "", "boom", "", true), 1, "发送到对方银行失败,原因:boom", true, false, 0},
};

// Counts runs of the hook for a failed send, which would otherwise leave nothing for the test to
// see.
class CountingErrorAnswerBank : public CBaseBank {
public:
    CountingErrorAnswerBank() : CBaseBank(2) {}
    int errorAnswers = 0;

protected:
    void PostRequestRevDataError(char** /*out*/, char* /*errBuf*/, int /*errLen*/) override { ++errorAnswers; }
};

class CBaseBankRequestFailureTest : public CBaseBankTest,
                                    public ::testing::WithParamInterface<RequestFailure> {};

TEST_P(CBaseBankRequestFailureTest, GivesTheStepsTextAndNoAnswer) {
    const RequestFailure& c = GetParam();
    ConnectorScript::Instance().Add(c.rule);
    CountingErrorAnswerBank bank;
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    std::string answer;
    EXPECT_EQ(c.expected, Ask(bank, "TRSCOD=T1", "<KPXDATA></KPXDATA>", &answer));
    EXPECT_STREQ(c.text, m_err);
    // A partial reply, such as "<partial" in the SendFails row, goes to the log but not to the
    // caller.
    EXPECT_EQ("(null)", answer);
    EXPECT_EQ(c.sent ? 1 : 0, ConnectorScript::ThisThread().sends);
    EXPECT_EQ(c.responseLogged, Logged("[Response]"));
    EXPECT_EQ(c.errorAnswers, bank.errorAnswers);
}

INSTANTIATE_TEST_SUITE_P(, CBaseBankRequestFailureTest, ::testing::ValuesIn(kRequestFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The partial text gets the same line breaks between tags as a full reply.
TEST_F(CBaseBankTest, FailedSendStillLogsWhatTheConnectorLeft) {
    ConnectorScript::Instance().Add(Rule(3, "<a><b>", "断开"));
    CBaseBank bank(2);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    EXPECT_EQ(3, Ask(bank, "", "<x/>"));
    EXPECT_TRUE(Logged("[ICB][Response]: \r\n<a>\r\n<b>\r\n"));
}

// Stands for an adapter that can't turn the message into the bank's format: the hook writes its
// reason and returns false, and Request puts its own prefix before that reason.
class RefusingBank : public CBaseBank {
public:
    RefusingBank() : CBaseBank(2) {}

protected:
    bool PreRequestSendDataHandle(std::string&, char* errBuf, int errLen) override {
        SetErrorText(errBuf, errLen, "缺少ACCNBR");
        return false;
    }
};

TEST_F(CBaseBankTest, ConversionFailureIsPrefixedAndNothingIsSent) {
    RefusingBank bank;
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    EXPECT_EQ(1, Ask(bank, "", "<KPXDATA/>"));
    EXPECT_STREQ("预处理业务报文失败:缺少ACCNBR", m_err);
    EXPECT_EQ(0, ConnectorScript::ThisThread().sends);
    // A missing connector is reported under the same prefix as a refused conversion. The thread's
    // context from the Init above is still in place, so the missing channel is the sole
    // difference.
    CBaseBank bare;
    EXPECT_EQ(1, Ask(bare, "", "<KPXDATA/>"));
    EXPECT_STREQ("预处理业务报文失败:通讯对象为空", m_err);
}

// The value is unescaped and appended to CMDSTR for this request: "/api?" and "a&amp;b=1" give
// "/api?a&b=1". The thread's stored parameters must keep "/api?", or each later request would add
// to the URL of the one before.
TEST_F(CBaseBankTest, UrlParamIsUnescapedOntoThisRequestsCmdstrOnly) {
    CBaseBank bank(4);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    ASSERT_EQ(0, Ask(bank, "", "<R><KPXDATA><URLPARAM>a&amp;b=1</URLPARAM></KPXDATA></R>")) << m_err;
    EXPECT_NE(std::string::npos, ConnectorScript::ThisThread().params.find("CMDSTR=/api?a&b=1 ;"));
    EXPECT_EQ("/api?", ThreadContextMap::ParametersOrEmpty().Get("CMDSTR"));
    EXPECT_TRUE(Logged("[ICB]请求URL:/api?a&b=1\r\n"));
}

TEST_F(CBaseBankTest, UrlParamWithALineBreakIsRefused) {
    CBaseBank bank(4);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    // A line break would end the HTTP request line early. Tab and 0x7F are refused as well, so the
    // rule covers control characters in general and not just CR and LF.
    for (const char* param : {"a\r\nHost: evil", "a\nb", "a\tb", "a\x7f"}) {
        const std::string message = std::string("<KPXDATA><URLPARAM>") + param + "</URLPARAM></KPXDATA>";
        EXPECT_EQ(1, Ask(bank, "", message)) << param;
        EXPECT_STREQ("发送到对方银行失败,原因:URLPARAM含有控制字符,拒绝发送", m_err);
    }
    EXPECT_EQ(0, ConnectorScript::ThisThread().sends);
}

TEST_F(CBaseBankTest, Utf8LogTextIsConvertedOnlyWhenLogcodSaysExactlyUtf8) {
    // The literal is in the ANSI code page, so it is converted here to get the UTF-8 bytes that a
    // bank would exchange.
    std::string utf8 = "<N>中文</N>";
    AnsiToUtf8(utf8);
    CBaseBank bank(4);
    ASSERT_EQ(0, InitBank(bank, "BNKTYP=ICB ;SERVIP=1 ;LOGCOD=utf8")) << m_err;
    std::string answer;
    ASSERT_EQ(0, Ask(bank, "", utf8, &answer)) << m_err;
    EXPECT_EQ(utf8, answer);  // what is sent and returned stays as it was
    // Lower-case "utf8" doesn't count, so the raw UTF-8 bytes are logged.
    EXPECT_TRUE(Logged("[Request]: \r\n" + utf8 + "\r\n"));
    ASSERT_EQ(0, InitBank(bank, "BNKTYP=ICB ;SERVIP=1 ;LOGCOD=UTF8")) << m_err;
    ASSERT_EQ(0, Ask(bank, "", utf8, &answer)) << m_err;
    EXPECT_EQ(utf8, answer);
    EXPECT_TRUE(Logged("[Request]: \r\n<N>中文</N>\r\n"));
    EXPECT_TRUE(Logged("[Response]: \r\n<N>中文</N>\r\n"));
    // RESCOD affects the response entry alone; LOGCOD=UTF8 above converted both directions.
    ASSERT_EQ(0, InitBank(bank, "BNKTYP=ICB ;SERVIP=1 ;RESCOD=UTF8")) << m_err;
    // The header T=2 sets this request's entry apart from the first one, which logged the same raw
    // bytes under an empty header.
    ASSERT_EQ(0, Ask(bank, "T=2", utf8)) << m_err;
    EXPECT_TRUE(Logged("[Request]: T=2\r\n" + utf8 + "\r\n"));
    // Two entries: one from the request under LOGCOD=UTF8 and one from this request. The first
    // request's response was logged unconverted and doesn't match.
    EXPECT_EQ(2u, LogsWith("[Response]: \r\n<N>中文</N>\r\n").size());
}

struct SleepCase {
    const char* svrVer;
    const char* busitv;
    long long expectedMs;
};
void PrintTo(const SleepCase& row, std::ostream* os) { *os << "SVRVER=" << row.svrVer << " BUSITV=" << row.busitv; }

// The pause is BUSITV in seconds, given that SVRVER is N: "2" makes 2000 ms, and "0x3" is read as
// hexadecimal and makes 3000. Zero, negative and empty values mean no pause.
const SleepCase kSleeps[] = {
    {"N", "2", 2000}, {"N", "0", 0}, {"N", "-3", 0}, {"N", "", 0}, {"N", "0x3", 3000}, {"Y", "2", 0}, {"", "2", 0},
};

class CBaseBankSleepTest : public CBaseBankTest, public ::testing::WithParamInterface<SleepCase> {
protected:
    // In the host's configuration before the thread's Init, which reads it.
    std::string ExtraConfig() const override { return std::string("LoginInfo.SvrVer=") + GetParam().svrVer + "\n"; }
};

TEST_P(CBaseBankSleepTest, PausesOnlyWhenTheServerAsks) {
    const SleepCase& c = GetParam();
    CBaseBank bank(4);
    ASSERT_EQ(0, InitBank(bank, (std::string("BNKTYP=ICB ;SERVIP=1 ;BUSITV=") + c.busitv).c_str())) << m_err;
    ASSERT_EQ(0, Ask(bank, "", "<x/>")) << m_err;
    // The test clock adds up the pauses asked for, so the amount can be checked exactly.
    EXPECT_EQ(c.expectedMs, m_clock.Slept());
}

INSTANTIATE_TEST_SUITE_P(, CBaseBankSleepTest, ::testing::ValuesIn(kSleeps));

// The host's configuration is read at Init: a change made while the thread runs counts from
// the thread's next Init, for the pause and for the masking alike.
TEST_F(CBaseBankTest, HostConfigurationChangesCountFromTheNextInit) {
    CBaseBank bank(4);
    const char* init = "BNKTYP=ICB ;BNKVER=A ;SERVIP=1 ;BUSITV=2";
    ASSERT_EQ(0, InitBank(bank, init)) << m_err;
    // Both settings are changed after Init, so the first request must neither pause nor mask.
    SetConfig("LoginInfo.SvrVer", "N");
    SetConfig("PasswordLogXml", "PIN");
    ASSERT_EQ(0, Ask(bank, "T=1", "<PIN>1234</PIN>")) << m_err;
    EXPECT_EQ(0, m_clock.Slept());
    EXPECT_TRUE(Logged("<PIN>1234</PIN>"));

    ASSERT_EQ(0, InitBank(bank, init)) << m_err;
    // Another PIN than before: the first request has already left 1234 readable in the log, so the
    // check for masking needs a value that hasn't been logged yet.
    ASSERT_EQ(0, Ask(bank, "T=2", "<PIN>5678</PIN>")) << m_err;
    EXPECT_EQ(2000, m_clock.Slept());
    EXPECT_FALSE(Logged("5678"));
    EXPECT_TRUE(Logged("<PIN>******</PIN>"));
}

TEST_F(CBaseBankTest, BaseOperationsWithoutABankOfTheirOwn) {
    CBaseBank bank(1);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    // Any address other than null will do: it shows that GetNewNotice leaves out alone. It is not
    // a buffer, so it must not be freed, and it is set back to null before BeContinue.
    char* out = reinterpret_cast<char*>(&bank);
    EXPECT_EQ(-8, bank.GetNewNotice("", &out, m_err, sizeof m_err));
    EXPECT_EQ(reinterpret_cast<char*>(&bank), out);
    EXPECT_EQ(0, bank.Logout(m_err, sizeof m_err));
    out = nullptr;
    // No continuation file name: nothing runs.
    EXPECT_EQ(-1, bank.BeContinue("", "", "", "", "", "", &out, 1, m_err, sizeof m_err));
    EXPECT_STREQ("处理续传报文错误 fileKey不合法:文件名[]不合法:为空", m_err);
    EXPECT_EQ(nullptr, out);
    // The base Sign reports success without touching the signature, so the old text must still be
    // there.
    std::string signature = "old";
    EXPECT_TRUE(CBaseBankTestPeer::Sign(bank, "data", signature));
    EXPECT_EQ("old", signature);
    bank.FreeBuffer(nullptr);
}

TEST_F(CBaseBankTest, DownloadServesOnlyTheFileChannels) {
    CBaseBank bank(1);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    // A connect type without file transfer answers 0 and does no work beyond its log line, as the
    // count of three Begin entries below shows.
    EXPECT_EQ(0, CBaseBankTestPeer::DownloadFromBank(bank, 1, m_err, sizeof m_err));
    // Type 5 only logs what went wrong (here: no SFTP parameters) and answers 0.
    EXPECT_EQ(0, CBaseBankTestPeer::DownloadFromBank(bank, 5, m_err, sizeof m_err));
    // Type 8 goes through the local transfer here, and the remote folder does not exist.
    EXPECT_EQ(1, CBaseBankTestPeer::DownloadFromBank(bank, 8, m_err, sizeof m_err));
    EXPECT_STREQ("文件夹(/remote/*)读取失败， No such file or directory", m_err);
    EXPECT_EQ(3u, LogsWith("[CBaseBank DownloadFromBank]: Begin..").size());
    EXPECT_TRUE(Logged("DownLoadDir error"));
}

// Names are added to the list without clearing it, so "kept" stays in front. The entries "." and
// ".." match "*" but not "*.txt", and a caller that asks for everything has to skip them.
TEST_F(CBaseBankTest, FindFilesAppendsMatchingNamesDotsIncluded) {
    CBaseBank bank(1);
    const std::string dir = m_dir + "/found";
    CreateDirectories(dir.c_str());
    WriteFileBytes(dir + "/a.txt", "a");
    WriteFileBytes(dir + "/b.dat", "b");
    std::vector<std::string> names = {"kept"};
    CBaseBankTestPeer::FindFiles(bank, dir, &names, "*.txt");
    EXPECT_EQ((std::vector<std::string>{"kept", "a.txt"}), names);
    names.clear();
    CBaseBankTestPeer::FindFiles(bank, dir, &names, "*");
    // The order in which a folder lists its entries is not fixed, so the names are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{".", "..", "a.txt", "b.dat"}), names);
    names.clear();
    // A missing folder gives no names and no error, the same as a folder without a match.
    CBaseBankTestPeer::FindFiles(bank, m_dir + "/none", &names, "*");
    EXPECT_TRUE(names.empty());
}

TEST_F(CBaseBankTest, FindFilesIgnoresAsciiLetterCaseOnly) {
    CBaseBank bank(1);
    const std::string dir = m_dir + "/cased";
    CreateDirectories(dir.c_str());
    WriteFileBytes(dir + "/A.TXT", "a");
    WriteFileBytes(dir + "/b.Txt", "b");
    // The second byte of a double-byte character may be an ASCII letter: "\xB0\x41" is not "\xB0a".
    WriteFileBytes(dir + "/\xB0\x41.dat", "c");
    std::vector<std::string> names;
    CBaseBankTestPeer::FindFiles(bank, dir, &names, "*.txt");
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"A.TXT", "b.Txt"}), names);
    names.clear();
    // The literal is split because a hex escape takes in all hex digits that follow it: in one
    // piece, the "a" would become part of the escape.
    CBaseBankTestPeer::FindFiles(bank, dir, &names, "\xB0" "a.DAT");
    EXPECT_TRUE(names.empty());
    // The extension still matches in the other case, while the second byte of the double-byte
    // character has to be the same.
    CBaseBankTestPeer::FindFiles(bank, dir, &names, "\xB0\x41.DAT");
    EXPECT_EQ((std::vector<std::string>{"\xB0\x41.dat"}), names);
}

// CLRDAY=2 makes the limit 48 hours, so the file of 49 hours goes and the one of 47 stays. The
// error buffer may be null when its length is 0.
TEST_F(CBaseBankTest, ExpiredFilesAreClearedOncePerDay) {
    CBaseBank bank(1);
    ASSERT_EQ(0, InitBank(bank, "BNKTYP=ICB ;SERVIP=1 ;CLRDAY=2")) << m_err;
    const std::string dir = m_dir + "/files";
    CreateDirectories(dir.c_str());
    testsupport::WriteFileHoursOld(dir + "/old", 49);
    testsupport::WriteFileHoursOld(dir + "/young", 47);
    EXPECT_TRUE(bank.ClearExpiredFiles(dir, nullptr, 0));
    EXPECT_FALSE(FileExists(dir + "/old"));
    EXPECT_TRUE(FileExists(dir + "/young"));
    // Puts an expired file back under the same name. It must outlive the second call, since the
    // folder has had its clean-up for the day.
    testsupport::WriteFileHoursOld(dir + "/old", 49);
    EXPECT_TRUE(bank.ClearExpiredFiles(dir, m_err, sizeof m_err));
    EXPECT_TRUE(FileExists(dir + "/old"));  // already cleaned today

    CBaseBank off(1);
    ASSERT_EQ(0, InitBank(off, "BNKTYP=ICB ;SERVIP=1 ;CLRDAY= 0 ")) << m_err;
    EXPECT_TRUE(off.ClearExpiredFiles(dir, nullptr, 0));
    EXPECT_TRUE(FileExists(dir + "/old"));
}

// The context belongs to the thread and goes with Release; the shared record is kept by bank type
// and outlives it. The text set here shows that the same record, and not a fresh one, is found
// afterwards.
TEST_F(CBaseBankTest, ReleaseDeletesTheThreadsContextButNotTheSharedRecord) {
    CBaseBank bank(1);
    ASSERT_EQ(0, InitBank(bank, kInitText)) << m_err;
    BankSharedInfoMap::Find("ICB")->sessionText = "S1";
    bank.Release();
    EXPECT_EQ(nullptr, ThreadContextMap::FindCurrent());
    EXPECT_EQ("S1", BankSharedInfoMap::Find("ICB")->sessionText);
    bank.Release();  // nothing left to delete
}

}  // namespace

// The two adapters that need no bank code of their own, through the exported functions over
// real channels: CCfgBank (CFGBNK "true", its channel from the init text) against the TCP bank
// simulator and loopback HTTP servers, CStdBank (STD N, or any bank with CONSTD "Y") against a
// loopback bank and a loopback HTTP signing server.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "channels/CHessianConnect.h"
#include "channels/CHttpConnect.h"
#include "channels/CHttpConnectEx.h"
#include "channels/CSocketConnect.h"
#include "core/CCfgBank.h"
#include "foundation/Base64.h"
#include "norvabank.h"
#include "peers/LoopbackHttpServer.h"
#include "peers/TcpBankSimulator.h"
#include "support/CoreHost.h"
#include "support/TestSupport.h"

namespace {

using coretest::CoreHostTest;
using peers::Expect;
using peers::FileHead;
using peers::Framing;
using peers::Step;
using peers::TcpBankSimulator;

const std::string kRequest = "<TX><CODE>Q01</CODE></TX>";

class GenericAdaptersTest : public CoreHostTest {
protected:
    void SetUp() override {
        CoreHostTest::SetUp();
        SetConnectorFactoryForTesting(nullptr);  // the adapters get their real connectors
    }
    // Release also runs when an ASSERT has ended the test early, so that this thread's adapter
    // does not carry over into the next test.
    void TearDown() override {
        ::Release();
        CoreHostTest::TearDown();
    }
    // Clears m_err first, so that text left by an earlier call cannot satisfy a check on this one.
    // The caller gets the code of ::Init and finds any message in m_err.
    int InitText(const std::string& text) {
        m_err[0] = '\0';
        return ::Init(text.c_str(), ScHandle(), 0, 0, m_err, sizeof m_err);
    }
    // A request through the exports; the answer or "(null)".
    int Ask(const std::string& message, std::string* answer, const char* header = "TRSCOD=Q01") {
        // Starts as null so that a request which sets no answer is reported as "(null)". The text
        // is copied into the caller's string before FreeBuffer gives the buffer back.
        char* out = nullptr;
        m_err[0] = '\0';
        const int rc = ::Request(header, message.c_str(), &out, m_err, sizeof m_err);
        *answer = out ? out : "(null)";
        ::FreeBuffer(out);
        return rc;
    }
    static std::string Port(int port) { return std::to_string(port); }

    testsupport::ScopedEnv m_httpProxy{"http_proxy", nullptr};
    testsupport::ScopedEnv m_allProxy{"all_proxy", nullptr};
    char m_err[1024] = {0};
};

// ---- CCfgBank over sockets, one row per receive strategy ----

FileHead MessageHead() {
    // The head used by both file rows; its count of "0" agrees with the empty file list they pass
    // to FileTransferSteps.
    FileHead head;
    head.code = "Q01";
    head.kind = "M";
    head.count = "0";
    return head;
}

// One receive strategy: sokrev and revpam go into the init text, while framing sets the simulator
// to the matching wire format. The answer is a function because its steps are built by the
// simulator of the running test, which does not exist yet when the table is initialised.
struct SocketRow {
    const char* name;
    const char* sokrev;
    const char* revpam;
    Framing framing;
    std::vector<Step> (*answer)(const TcpBankSimulator& bank);
    std::string expected;
};

// The expected text shows what each strategy strips or keeps. MaxBuffer keeps the end marker that
// the framing adds to the reply. HeadLength drops the eight-digit head unless the last REVPAM item
// is true: "<R>ok</R>" has 9 bytes, so the kept head reads 00000009. HeadFlag joins the two
// chained parts without their heads.
const SocketRow kSocketRows[] = {
    {"MaxBuffer", "MAXBUFFER", "1024; </TX>; 10; TIMOUT", Framing::EndMarker("</TX>"),
     [](const TcpBankSimulator& bank) { return std::vector<Step>{bank.Reply("<TX><R>余额</R>")}; },
     "<TX><R>余额</R></TX>"},
    {"HeadLength", "HEADLENGTH", "TIMOUT; 8; 0; 8; 5; false", Framing::LengthHead(8, 0, 8),
     [](const TcpBankSimulator& bank) { return std::vector<Step>{bank.Reply("<R>ok</R>")}; }, "<R>ok</R>"},
    {"HeadLengthKeepHead", "HEADLENGTH", "TIMOUT; 8; 0; 8; 5; true", Framing::LengthHead(8, 0, 8),
     [](const TcpBankSimulator& bank) { return std::vector<Step>{bank.Reply("<R>ok</R>")}; }, "00000009<R>ok</R>"},
    {"HeadFlag", "HEADFLAG", "TIMOUT; 1; [10,0,8,8,1,5]; false", Framing::HeadFlag(10, 0, 8, 8, 1, "1", "0"),
     [](const TcpBankSimulator& bank) { return std::vector<Step>{bank.ReplyChain({"<part1/>", "<part2/>"})}; },
     "<part1/><part2/>"},
    {"FileMod", "FILEMOD", "TIMOUT; 111; 5; false", Framing::FileMode(),
     [](const TcpBankSimulator&) { return peers::FileTransferSteps(MessageHead(), "<ans>ok</ans>", {}, false); },
     "<ans>ok</ans>"},
    {"FileFlag", "FILEFLAG", "TIMOUT; 111; 5; false", Framing::FileMode(),
     [](const TcpBankSimulator&) { return peers::FileTransferSteps(MessageHead(), "<ans>ok</ans>", {}, true); },
     "<ans>ok</ans>"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failure would print the raw bytes of the struct.
void PrintTo(const SocketRow& row, std::ostream* os) { *os << row.name; }

class CfgSocketTest : public GenericAdaptersTest, public ::testing::WithParamInterface<SocketRow> {};

TEST_P(CfgSocketTest, ReceivesTheAnswerWithTheConfiguredStrategy) {
    const SocketRow& row = GetParam();
    TcpBankSimulator bank(row.framing);
    // The simulator must first see the exact request and only then play the steps of the row.
    std::vector<Step> steps{Expect(kRequest)};
    for (const Step& step : row.answer(bank)) steps.push_back(step);
    bank.Script(steps);
    ASSERT_EQ(0, InitText(std::string("BNKTYP=QQZ ;BNKVER=A ;CFGBNK=true ;SERVIP=127.0.0.1 ;SENDPT=") +
                          Port(bank.Port()) + " ;TIMOUT=5000 ;SOKREV=" + row.sokrev + " ;REVPAM=" + row.revpam))
        << m_err;
    std::string answer;
    EXPECT_EQ(0, Ask(kRequest, &answer)) << m_err;
    EXPECT_EQ(row.expected, answer);
    // A wrong request is noticed on the simulator's side, so its record is checked in addition to
    // the answer.
    EXPECT_EQ("", bank.Mismatch());
}

// The row name becomes the test's suffix, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(, CfgSocketTest, ::testing::ValuesIn(kSocketRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadSetting {
    const char* name;
    const char* settings;
};

// Each row breaks one rule of the format. REVPAM items are parted by a semicolon and a space, so
// the first row is not split into its four items. HEADLENGTH needs six items, the bracketed list
// exactly six numbers, and the strategy name is case-sensitive. The last row names no strategy at
// all.
const BadSetting kBadSettings[] = {
    {"RevpamSplitBySemicolonAlone", "SOKREV=MAXBUFFER ;REVPAM=1024;</TX>;10;TIMOUT"},
    {"HeadLengthWithFiveItems", "SOKREV=HEADLENGTH ;REVPAM=TIMOUT; 8; 0; 8; 5"},
    {"HeadFlagWithFiveNumbers", "SOKREV=HEADFLAG ;REVPAM=TIMOUT; 1; [10,0,8,8,1]; false"},
    {"HeadFlagWithSevenNumbers", "SOKREV=HEADFLAG ;REVPAM=TIMOUT; 1; [10,0,8,8,1,5,9]; false"},
    {"UnknownStrategy", "SOKREV=maxbuffer ;REVPAM=1024; </TX>; 10; TIMOUT"},
    {"NoStrategy", "REVPAM=1"},
};

void PrintTo(const BadSetting& row, std::ostream* os) { *os << row.name; }

class CfgBadSettingTest : public GenericAdaptersTest, public ::testing::WithParamInterface<BadSetting> {};

// A bad receive setting does not make Init fail: it returns 0 and only shows the message. The
// socket connector is then left without a receive object, and that is what the request reports.
TEST_P(CfgBadSettingTest, IsShownAndEveryRequestThenFailsInTheConnector) {
    TcpBankSimulator bank;
    bank.Script({Expect(kRequest)});
    // The message goes to stderr and not to the caller's error buffer, so the capture has to
    // surround Init.
    testing::internal::CaptureStderr();
    const int rc = InitText(std::string("BNKTYP=QQZ ;BNKVER=A ;CFGBNK=true ;SERVIP=127.0.0.1 ;SENDPT=") +
                            Port(bank.Port()) + " ;TIMOUT=5000 ;" + GetParam().settings);
    const std::string shown = testing::internal::GetCapturedStderr();
    ASSERT_EQ(0, rc) << m_err;
    EXPECT_NE(std::string::npos, shown.find("设置SOCKET通讯参数失败!SOCKET通讯参数错误!")) << shown;
    std::string answer;
    EXPECT_EQ(1, Ask(kRequest, &answer));
    EXPECT_STREQ("Socket接收对象为空", m_err);
    EXPECT_EQ("(null)", answer);
}

INSTANTIATE_TEST_SUITE_P(, CfgBadSettingTest, ::testing::ValuesIn(kBadSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// The choice of connector and the socket option, which the exports do not show.
TEST(CfgBankTest, ChoosesTheConnectorByComtypAndNewcom) {
    struct Row {
        const char* text;
        bool (*is)(CBaseConnect*);
    };
    // A missing NEWCOM or exactly "true" gives CHttpConnectEx, while "false" and "TRUE" give the
    // plain CHttpConnect; the negated cast tells the two apart. COMTYP is case-sensitive too:
    // "http" is not recognised and ends up as a socket.
    const Row rows[] = {
        {"COMTYP=HTTP", [](CBaseConnect* c) { return dynamic_cast<CHttpConnectEx*>(c) != nullptr; }},
        {"COMTYP=HTTP ;NEWCOM=true", [](CBaseConnect* c) { return dynamic_cast<CHttpConnectEx*>(c) != nullptr; }},
        {"COMTYP=HTTP ;NEWCOM=false",
         [](CBaseConnect* c) { return dynamic_cast<CHttpConnect*>(c) && !dynamic_cast<CHttpConnectEx*>(c); }},
        {"COMTYP=HTTP ;NEWCOM=TRUE",
         [](CBaseConnect* c) { return dynamic_cast<CHttpConnect*>(c) && !dynamic_cast<CHttpConnectEx*>(c); }},
        {"COMTYP=HESSIAN", [](CBaseConnect* c) { return dynamic_cast<CHessianConnect*>(c) != nullptr; }},
        {"COMTYP=http ;SOKREV=MAXBUFFER ;REVPAM=1; x; 2; TIMOUT",
         [](CBaseConnect* c) { return dynamic_cast<CSocketConnect*>(c) != nullptr; }},
    };
    for (const Row& row : rows) {
        CCfgBank bank(row.text);
        EXPECT_TRUE(row.is(bank.GetConnect())) << row.text;
        EXPECT_NE(nullptr, bank.GetLoginInfo());
    }
}

TEST(CfgBankTest, MaxBufferSetsTheReceiveBufferOptionWhateverRevpamSays) {
    CCfgBank bank("SOKREV=MAXBUFFER ;REVPAM=30720; </TX>; 10; TIMOUT");
    auto* socket = dynamic_cast<CSocketConnect*>(bank.GetConnect());
    ASSERT_NE(nullptr, socket);
    // A receive object exists only if REVPAM was accepted, so this proves that the 30720 below was
    // ignored and not merely unreadable.
    ASSERT_NE(nullptr, socket->GetSocketRev());
    // The record is checked rather than the socket: the system reports SO_RCVBUF doubled.
    ASSERT_EQ(1u, socket->GetSocketOptions().size());
    const SocketOption& option = socket->GetSocketOptions()[0];
    EXPECT_EQ(SOL_SOCKET, option.level);
    EXPECT_EQ(SO_RCVBUF, option.optionName);
    // The length is asserted first because the option value is held as raw bytes, and the memcpy
    // reads a whole int from them.
    ASSERT_EQ(4, option.valueLength);
    int value = 0;
    std::memcpy(&value, option.value, sizeof value);
    EXPECT_EQ(10240, value);
    // The buffer option belongs to MAXBUFFER alone; another strategy leaves the list of options
    // empty.
    CCfgBank other("SOKREV=HEADLENGTH ;REVPAM=TIMOUT; 8; 0; 8; 5; false");
    EXPECT_TRUE(dynamic_cast<CSocketConnect*>(other.GetConnect())->GetSocketOptions().empty());
}

// IsTrueText takes all lower or all upper case but not a mixture. This is wider than the NEWCOM
// test above, where "TRUE" does not count as "true".
TEST(CfgBankTest, FlagItemsAndNumberListsReadExactly) {
    EXPECT_TRUE(CCfgBank::IsTrueText("true"));
    EXPECT_TRUE(CCfgBank::IsTrueText("TRUE"));
    EXPECT_FALSE(CCfgBank::IsTrueText("True"));
    int numbers[6] = {0};
    // The empty item is skipped and not read as zero: 10, 0, 5, 5, 1, 100 fill the six places and
    // 100 lands in the last. Counted as an item it would make seven, which is refused.
    ASSERT_TRUE(CCfgBank::ParseIntList("[10,0,,5,5,1,100]", numbers));
    EXPECT_EQ(100, numbers[5]);
    EXPECT_FALSE(CCfgBank::ParseIntList("[1,2,3]", numbers));
    EXPECT_FALSE(CCfgBank::ParseIntList("", numbers));
}

// ---- CCfgBank over HTTP and Hessian ----

class CfgHttpTest : public GenericAdaptersTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CfgHttpTest, CarriesTheMessageUnchangedOverTheChosenHttpConnector) {
    LoopbackHttpServer bank;
    ASSERT_TRUE(bank.Started()) << bank.StartError();
    bank.Script({LoopbackHttpServer::Reply(200, "<KPXDATA><RETCOD>0</RETCOD></KPXDATA>")});
    // CMDSTR supplies the path of the request line checked below.
    ASSERT_EQ(0, InitText(std::string("BNKTYP=QQZ ;BNKVER=A ;CFGBNK=true ;COMTYP=HTTP ;SERVIP=127.0.0.1 ;SENDPT=") +
                          Port(bank.Port()) + " ;CMDSTR=/cfg/api ;CTNTYP=text/xml ;NEWCOM=" + GetParam()))
        << m_err;
    std::string answer;
    ASSERT_EQ(0, Ask(kRequest, &answer)) << m_err;
    EXPECT_EQ("<KPXDATA><RETCOD>0</RETCOD></KPXDATA>", answer);
    const std::string request = bank.LastRequest();
    EXPECT_EQ(0u, request.find("POST /cfg/api HTTP/1.1\r\n")) << request;
    // The body is everything after the blank line that ends the headers, so bytes added at either
    // end would fail the comparison too.
    EXPECT_EQ(kRequest, request.substr(request.find("\r\n\r\n") + 4));
}

// "" takes our own HTTP client, "false" the host back-end library's HTTP call.
INSTANTIATE_TEST_SUITE_P(, CfgHttpTest, ::testing::Values("", "false"));

// Bytes written as they stand, NULs included.
template <std::size_t N>
std::string Bytes(const char (&bytes)[N]) {
    // The array size counts the literal's closing NUL, hence N - 1. Building the string from the
    // pointer alone would stop at the first NUL inside the data.
    return std::string(bytes, N - 1);
}

// Hessian 1.0 bytes written by hand: a string reply, and a fault.
std::string HessianString(const std::string& utf8, std::size_t units) {
    // The length is two bytes, high byte first, and counts characters, not UTF-8 bytes: "<A>中</A>"
    // takes 10 bytes but is passed as 8, giving 00 08. The prefix needs its explicit size of 4
    // because it contains a NUL.
    return std::string("r\x01\x00S", 4) + static_cast<char>(units >> 8) + static_cast<char>(units & 0xFF) + utf8 +
           "z";
}

TEST_F(GenericAdaptersTest, CfgHessianCallsTheMethodAndAnswersItsString) {
    LoopbackHttpServer bank;
    ASSERT_TRUE(bank.Started()) << bank.StartError();
    // "<A>中</A>" in UTF-8: eight units.
    bank.Script({LoopbackHttpServer::Reply(200, HessianString("<A>\xE4\xB8\xAD</A>", 8), "application/x-hessian")});
    ASSERT_EQ(0, InitText("BNKTYP=QQZ ;BNKVER=A ;CFGBNK=true ;COMTYP=HESSIAN ;SERVIP=127.0.0.1 ;SENDPT=" +
                          Port(bank.Port()) + " ;HESCAL=trade ;CMDSTR=/hessian/svc"))
        << m_err;
    std::string answer;
    ASSERT_EQ(0, Ask("<Q>中</Q>", &answer)) << m_err;
    EXPECT_EQ("<A>\xD6\xD0</A>", answer) << "the answer in the system code page, as it came";
    const std::string request = bank.LastRequest();
    EXPECT_EQ(0u, request.find("POST /hessian/svc HTTP/1.1\r\n")) << request;
    EXPECT_NE(std::string::npos, request.find("\r\nContent-Type:application/x-hessian\r\n")) << request;
    // HESCAL becomes the method name, preceded by its length 5. The argument is converted to UTF-8
    // and its length is again 8 characters, although the middle one takes three bytes.
    EXPECT_EQ(Bytes("c\x01\x00m\x00\x05tradeS\x00\x08<Q>\xE4\xB8\xAD</Q>z"),
              request.substr(request.find("\r\n\r\n") + 4));

    // The literals are split because a hex escape swallows every hex digit that follows: "\x00f"
    // or "\x04c" would be read as one longer escape.
    bank.Script({LoopbackHttpServer::Reply(
        500, Bytes("r\x01\x00" "fS\x00\x04" "codeS\x00\x02" "E1S\x00\x07" "messageS\x00\x03" "badz"),
        "application/x-hessian")});
    // The fault's code and message are joined as "E1: bad" behind the adapter's own text.
    EXPECT_NE(0, Ask("<Q/>", &answer));
    EXPECT_NE(std::string::npos, std::string(m_err).find("发送业务到对方银行失败：E1: bad")) << m_err;
}

// ---- CStdBank ----

const std::string kContent = "PAYER=6222 ;AMOUNT=12.34";

// The other nodes, including multibyte text after CONFIG, let the comparisons notice any change
// outside the replaced content.
std::string StdMessage(const std::string& config = Base64Encode(kContent)) {
    return "<?xml version=\"1.0\"?><MSG><HEAD>h</HEAD><CONFIG>" + config + "</CONFIG><TAIL>中文</TAIL></MSG>";
}

class StdBankTest : public GenericAdaptersTest {
protected:
    // Both servers get a good default answer here; a test that needs another signer reply scripts
    // it again before its request.
    void SetUp() override {
        GenericAdaptersTest::SetUp();
        ASSERT_TRUE(m_bank.Started()) << m_bank.StartError();
        ASSERT_TRUE(m_signer.Started()) << m_signer.StartError();
        m_bank.Script({LoopbackHttpServer::Reply(200, "<ANSWER>ok</ANSWER>")});
        m_signer.Script({LoopbackHttpServer::Reply(200, "<r><sign>SIG/1+=</sign></r>")});
    }
    // Only builds the init text, and hides ::Init inside the fixture, so tests pass the result to
    // InitText. CMDSTR points to a path that must not be used, which proves that URLPRM decides
    // the path.
    std::string Init(const std::string& bank, const std::string& extra) {
        return "BNKTYP=" + bank + " ;SERVIP=127.0.0.1 ;SENDPT=" + Port(m_bank.Port()) +
               " ;URLPRM=/std/api ;CMDSTR=/ignored ;CTNTYP=text/xml ;SIGNIP=127.0.0.1 ;SIGNPT=" +
               Port(m_signer.Port()) + " ;SIGNCT=application/x-sign ;SIGNLB=<sign> ;" + extra;
    }
    static std::string Body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

    LoopbackHttpServer m_bank;
    LoopbackHttpServer m_signer;
};

struct StdCase {
    const char* name;
    const char* bank;   // BNKTYP and BNKVER (and CONSTD)
    const char* extra;  // further init items
    bool signs;
};

// Signing needs exactly "true" in lower case; "TRUE" sends the message unsigned. CONSTD=Y brings
// another bank type, here ICB, to the same adapter with the same signing rule.
const StdCase kStdCases[] = {
    {"StdUnsigned", "STD ;BNKVER=N", "ISSIGN=false", false},
    {"StdIssignUpperCaseUnsigned", "STD ;BNKVER=N", "ISSIGN=TRUE", false},
    {"StdSigned", "STD ;BNKVER=N", "ISSIGN=true", true},
    {"StdSignedOverHostHttp", "STD ;BNKVER=N", "ISSIGN=true ;NEWCOM=false", true},
    {"ConstdUnsigned", "ICB ;BNKVER=A ;CONSTD=Y", "", false},
    {"ConstdSigned", "ICB ;BNKVER=A ;CONSTD=Y", "ISSIGN=true", true},
};

void PrintTo(const StdCase& c, std::ostream* os) { *os << c.name; }

class StdCaseTest : public StdBankTest, public ::testing::WithParamInterface<StdCase> {};

TEST_P(StdCaseTest, SendsTheMessageToUrlprmSignedWhenAsked) {
    const StdCase& c = GetParam();
    ASSERT_EQ(0, InitText(Init(c.bank, c.extra))) << m_err;
    std::string answer;
    ASSERT_EQ(0, Ask(StdMessage(), &answer)) << m_err;
    EXPECT_EQ("<ANSWER>ok</ANSWER>", answer);  // the envelope is the bank's answer, unchanged
    const std::string toBank = m_bank.LastRequest();
    EXPECT_EQ(0u, toBank.find("POST /std/api HTTP/1.1\r\n")) << toBank;
    if (!c.signs) {
        EXPECT_EQ(StdMessage(), Body(toBank));
        // An unsigned message must not touch the signing server at all.
        EXPECT_TRUE(m_signer.Requests().empty());
        return;
    }
    // The text between <sign> and its closing tag is put in front of the decoded content as a
    // SIGNDA item, and the whole is encoded again. The rest of the message stays as it was.
    EXPECT_EQ(StdMessage(Base64Encode("SIGNDA=SIG/1+= ;" + kContent)), Body(toBank));
    ASSERT_EQ(1u, m_signer.Requests().size());
    const std::string toSigner = m_signer.LastRequest();
    EXPECT_EQ(0u, toSigner.find("POST /std/api HTTP/1.1\r\n")) << toSigner;
    EXPECT_NE(std::string::npos, toSigner.find("\r\nContent-Type: application/x-sign\r\n")) << toSigner;
    EXPECT_EQ(StdMessage(), Body(toSigner));  // the whole message is signed
}

INSTANTIATE_TEST_SUITE_P(, StdCaseTest, ::testing::ValuesIn(kStdCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty CONFIG node is valid input, unlike a missing one: it decodes to nothing, so the new
// content is just the SIGNDA item.
TEST_F(StdBankTest, EmptyConfigGetsTheSignatureItemAlone) {
    ASSERT_EQ(0, InitText(Init("STD ;BNKVER=N", "ISSIGN=true"))) << m_err;
    std::string answer;
    ASSERT_EQ(0, Ask(StdMessage(""), &answer)) << m_err;
    EXPECT_EQ(StdMessage(Base64Encode("SIGNDA=SIG/1+= ;")), Body(m_bank.LastRequest()));
}

// A null signerAnswer keeps the default reply from SetUp. The message is a std::string because
// StdMessage returns a temporary, to which a plain pointer would dangle.
struct StdRefusal {
    const char* name;
    std::string message;
    const char* signerAnswer;
    const char* text;
    bool signerAsked;
};

// The rows fall into two stages. A missing, unclosed, reversed or undecodable CONFIG is refused
// before the signer is asked; an empty or unfindable signature is refused after it has answered.
// The table must stay below kContent, which StdMessage reads during static initialisation.
const StdRefusal kStdRefusals[] = {
    {"NoConfig", "<MSG><BODY/></MSG>", nullptr, "预处理业务报文失败:签名失败，报文缺少<CONFIG>节点", false},
    {"NoClosingConfig", "<MSG><CONFIG>QUJD</MSG>", nullptr, "预处理业务报文失败:签名失败，报文缺少<CONFIG>节点", false},
    {"ClosingBeforeOpening", "<MSG></CONFIG><CONFIG>QUJD</MSG>", nullptr,
     "预处理业务报文失败:签名失败，报文缺少<CONFIG>节点", false},
    {"ConfigNotBase64", StdMessage("not base64!"), nullptr, "预处理业务报文失败:签名失败，CONFIG内容不是有效的Base64",
     false},
    {"EmptySignature", StdMessage(), "<r><sign></sign></r>", "预处理业务报文失败:签名失败，签名数据为空！", true},
    {"SignlbAfterItsClosingTag", StdMessage(), "<r></sign>x<sign>SIG</r>", "预处理业务报文失败:签名失败，签名数据为空！",
     true},
    {"SignerHasNoLabel", StdMessage(), "<r>SIG</r>", "预处理业务报文失败:签名失败，签名数据为空！", true},
};

void PrintTo(const StdRefusal& c, std::ostream* os) { *os << c.name; }

class StdRefusalTest : public StdBankTest, public ::testing::WithParamInterface<StdRefusal> {};

TEST_P(StdRefusalTest, NothingReachesTheBank) {
    const StdRefusal& c = GetParam();
    if (c.signerAnswer) m_signer.Script({LoopbackHttpServer::Reply(200, c.signerAnswer)});
    ASSERT_EQ(0, InitText(Init("STD ;BNKVER=N", "ISSIGN=true"))) << m_err;
    std::string answer;
    EXPECT_EQ(1, Ask(c.message, &answer));
    EXPECT_STREQ(c.text, m_err);
    EXPECT_EQ("(null)", answer);
    EXPECT_TRUE(m_bank.Requests().empty());
    EXPECT_EQ(c.signerAsked ? 1u : 0u, m_signer.Requests().size());
}

INSTANTIATE_TEST_SUITE_P(, StdRefusalTest, ::testing::ValuesIn(kStdRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Signing goes to port 1, where nothing is expected to listen. The exact connection error may
// vary, so the test asks only for the fixed prefix and some text after it.
TEST_F(StdBankTest, SigningServerDownIsAFailureWithTheConnectorsText) {
    ASSERT_EQ(0, InitText("BNKTYP=STD ;BNKVER=N ;SERVIP=127.0.0.1 ;SENDPT=" + Port(m_bank.Port()) +
                          " ;URLPRM=/std/api ;ISSIGN=true ;SIGNIP=127.0.0.1 ;SIGNPT=1 ;SIGNLB=<sign>"))
        << m_err;
    std::string answer;
    EXPECT_EQ(1, Ask(StdMessage(), &answer));
    EXPECT_EQ(0u, std::string(m_err).find("预处理业务报文失败:")) << m_err;
    EXPECT_GT(std::strlen(m_err), std::strlen("预处理业务报文失败:"));
    EXPECT_TRUE(m_bank.Requests().empty());
}

}  // namespace

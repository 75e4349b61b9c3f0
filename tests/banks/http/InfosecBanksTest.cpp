// The banks signed by the INFOSEC front, through the exports: the bank is a loopback HTTP
// server, the front a loopback socket peer that reads an HTTP request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "banks/http/CIcbBank.h"
#include "banks/http/CPdbBank.h"
#include "foundation/Base64.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "peers/LoopbackHttpServer.h"
#include "peers/SignServerPeer.h"
#include "support/BankDriver.h"
#include "support/ClosedPort.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Mode = SignServerPeer::Mode;

using testsupport::BodyOf;
using testsupport::FirstLine;

// The exact bytes the front should receive, header order included. Content-Length counts the
// body's bytes; the PDB tests pass expect = false because that bank leaves the Expect line out.
std::string FrontRequest(const std::string& body, const char* type = "INFOSEC_SIGN/1.0", bool expect = true) {
    return std::string("POST / HTTP/1.1\r\nContent-Type: ") + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + (expect ? "Expect: 100-continue\r\n" : "") +
           "Connection: Keep-Alive\r\nHost: 127.0.0.1\r\n\r\n" + body;
}

// The front's long wait cut short for the test's life.
struct ShortPdbWait {
    // The setting is static and so outlives a single bank object. Resetting it in the destructor
    // covers a test that an ASSERT ends early, which would otherwise leave the short wait to later
    // tests.
    ShortPdbWait() { CPdbBank::SetSignerWaitForTesting(1); }
    ~ShortPdbWait() { CPdbBank::SetSignerWaitForTesting(0); }
};

// Holds one bank server and one signing front for the whole test, while the driver can be replaced
// from case to case. Request counts therefore add up over a table's rows, and tests compare them
// with a count taken before the call.
class InfosecBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.StartError();
        ASSERT_NE(0, m_front.Port()) << m_front.Error();
        // Tells the socket peer where an HTTP request ends, so that it answers after the whole
        // request and records it in one piece.
        m_front.SetRequestEnd(SignServerPeer::HttpRequestEnd());
    }
    // The driver goes before the servers it talks to. A derived fixture's members are destroyed
    // before this class's, so without this step WzbBankTest's signing server would be gone while
    // the driver still lived.
    void TearDown() override { m_driver.reset(); }

    void StartDriver(const char* bankType, const char* version, const std::string& more) {
        // Assigning the new driver directly would build it while the old one still existed; the
        // reset makes sure that two are not alive at once.
        m_driver.reset();
        m_driver = std::make_unique<testsupport::BankDriver>();
        // The caller's items come last, so that they can override the ones before them: a second
        // SIGNPT in `more` replaces the front's port.
        const testsupport::BankRun init = m_driver->Init(testsupport::BankDriver::InitText(
            bankType, version, m_bank.Port(), "SIGNPT=" + std::to_string(m_front.Port()) + " ;" + more));
        ASSERT_EQ(0, init.result) << init.error;
    }
    // Starts a new driver for the call, so neither init items nor logs carry over from the case
    // before. A test that needs two requests on one driver calls StartDriver itself.
    testsupport::BankRun Run(const char* bankType, const char* version, const std::string& more,
                             const std::string& header, const std::string& message) {
        StartDriver(bankType, version, more);
        return m_driver->Request(header, message);
    }

    LoopbackHttpServer m_bank;
    SignServerPeer m_front;
    std::unique_ptr<testsupport::BankDriver> m_driver;
};

// ---- ICB ----

const std::string kIcbMessage =
    "<CMS><userID>u 1&amp;</userID><PackageID>P01</PackageID><opName>pay</opName><a>金额</a></CMS>";

TEST_F(InfosecBankTest, IcbPostsTheServletFormSignedForPayments) {
    // The front's HTTP status has no say: a 500 with result 0 counts as signed. The blanks around
    // both fields are trimmed, which leaves "0" and "SIG+/=".
    m_front.Answer(Mode::kWhole, "HTTP/1.1 500 Error\r\n\r\n<result> 0 </result><sign> SIG+/= </sign>");
    m_bank.Script({LoopbackHttpServer::Reply(200, "a=1&reqData=<ok>答</ok>")});
    // The bank puts CRLF before the message, and this longer text is what gets signed or,
    // unsigned, sent.
    const std::string data = "\r\n" + kIcbMessage;
    // The query is percent-encoded from the raw field text: the entity in "u 1&amp;" is not
    // decoded first, so it becomes "%26amp%3B". The literal SendTime holds as long as the clock
    // the bank reads is fixed.
    const std::string query = "?userID=u%201%26amp%3B&PackageID=P01&SendTime=20261221100000";
    // The transaction code is compared whole and by case: "pay" and "PAY1" go out unsigned
    // although they resemble PAY.
    struct Case {
        const char* trsCode;
        bool signedByFront;
    } const cases[] = {{"PAY", true}, {"AGENTDEDUCTCORP", true}, {"pay", false}, {"PAY1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trsCode);
        const std::size_t asked = m_front.Requests().size();
        const testsupport::BankRun run =
            Run("ICB", "N", "CMDSTR=/old ;CTNTYP=text/xml", std::string("TRSCOD=") + c.trsCode, kIcbMessage);
        ASSERT_EQ(0, run.result) << run.error;
        EXPECT_EQ("<ok>答</ok>", run.answer);
        const std::string request = m_bank.LastRequest();
        // The servlet path goes without a leading "/".
        EXPECT_EQ("POST servlet/com.icbc.inbs.yhzq.NCAPIReqServlet" + query + " HTTP/1.1", FirstLine(request));
        EXPECT_THAT(request, HasSubstr("Content-Type: application/x-www-form-urlencoded"));
        const std::string reqData = c.signedByFront ? "SIG+/=" : data;
        // Unlike the query, the form body carries its values unencoded, so the signature's "+/="
        // and the user ID's blank and "&" appear as they are.
        EXPECT_EQ("reqData=" + reqData + "&userID=u 1&amp;&PackageID=P01&opName=pay", BodyOf(request));
        // Unsigned codes must not touch the front at all, so its request count stays where it was.
        ASSERT_EQ(asked + (c.signedByFront ? 1 : 0), m_front.Requests().size());
        if (c.signedByFront) {
            EXPECT_EQ(FrontRequest(data), m_front.Requests().back());
        }
    }
}

TEST_F(InfosecBankTest, IcbFailures) {
    // A good answer is ready, so a request sent in spite of the failed signature would succeed and
    // be caught by the last check.
    m_bank.Script({LoopbackHttpServer::Reply(200, "reqData=<ok/>")});
    // After trimming blanks the result must be exactly "0": "00" is refused, and so is "0" with a
    // tab, since a tab is not trimmed. The title is added to the text when there is one. The front
    // that answers and stays connected fails too, because the bank reads until the connection
    // closes. SERVIP has to be a numeric address, so "localhost" does not connect.
    struct Case {
        const char* name;
        SignServerPeer::Reply front;
        std::string more;
        std::string error;
    } const cases[] = {
        {"result 00", {Mode::kWhole, "<result>00</result><TITLE>拒绝</TITLE><sign>S</sign>"}, "",
         "预处理业务报文失败:签名失败 签名结果错误: 拒绝"},
        {"result with a tab", {Mode::kWhole, "<result>0\t</result><sign>S</sign>"}, "",
         "预处理业务报文失败:签名失败 签名结果错误: "},
        {"no result", {Mode::kWhole, "<TITLE>无</TITLE><sign>S</sign>"}, "", "预处理业务报文失败:签名失败 签名结果错误: 无"},
        {"result after its end tag", {Mode::kWhole, "</result>0<result><sign>S</sign>"}, "",
         "预处理业务报文失败:签名失败 签名结果错误: "},
        {"empty signature", {Mode::kWhole, "<result>0</result><sign> </sign>"}, "",
         "预处理业务报文失败:签名失败 签名失败，签名数据为空！"},
        {"front silent", {Mode::kStall, ""}, "TIMOUT=1 ;",
         "预处理业务报文失败:签名失败 从签名服务器接收数据失败(recv): "},
        {"front answers and stays", {Mode::kAnswerThenHold, "<result>0</result><sign>S</sign>"}, "TIMOUT=1 ;",
         "预处理业务报文失败:签名失败 从签名服务器接收数据失败(recv): "},
        {"host name", {Mode::kWhole, "<result>0</result><sign>S</sign>"}, "SERVIP=localhost ;",
         "预处理业务报文失败:签名失败 与工行前置机建立连接失败(connect): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_front.Answers({c.front});
        const testsupport::BankRun run = Run("ICB", "N", c.more, "TRSCOD=PAY", kIcbMessage);
        EXPECT_EQ(1, run.result);
        // Socket failures end in a system error text that differs by machine, so the start alone
        // is compared.
        EXPECT_THAT(run.error, StartsWith(c.error));
    }
    EXPECT_TRUE(m_bank.Requests().empty());
}

TEST_F(InfosecBankTest, IcbAnswers) {
    // Three codes get an explanation, but the code must match to the end: "40422\r\n" is passed on
    // raw. An errorCode wins over a reqData in the same reply. Everything after "reqData=" belongs
    // to the answer, "&b=2" included, and an empty one is still a success.
    struct Case {
        std::string reply;
        int result;
        std::string answer;
        std::string error;
    } const cases[] = {
        {"errorCode=40418", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 (银行返回消息)数据错误:[40418]-解析请求数据时出现错误;"},
        {"x=1&errorCode=40422", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 (银行返回消息)数据错误:[40422]-读交易名称失败;"},
        {"errorCode=40426", 1, "(null)",
         "返回业务报文处理失败,原因： 处理返回报文错误 (银行返回消息)数据错误:[40426]-银行已处理完毕，返回应答包时出错;"},
        {"errorCode=40422\r\n", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 40422\r\n"},
        {"reqData=<a/>&errorCode=9", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 9"},
        {"<html/>", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 数据无效(reqData为空)"},
        {"reqData=", 0, "", ""},
        {"reqData=<a>1</a>&b=2", 0, "<a>1</a>&b=2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        m_bank.Script({LoopbackHttpServer::Reply(200, c.reply)});
        // QRY is not signed, so the front needs no answer here.
        const testsupport::BankRun run = Run("ICB", "N", "", "TRSCOD=QRY", kIcbMessage);
        EXPECT_EQ(c.result, run.result);
        // A failed request reads "(null)", which keeps it apart from the empty answer of the
        // "reqData=" row.
        EXPECT_EQ(c.answer, run.answer);
        EXPECT_EQ(c.error, run.error);
    }
}

TEST_F(InfosecBankTest, IcbWritesItsPathIntoTheThreadsParameters) {
    m_bank.Script({LoopbackHttpServer::Reply(200, "reqData=1")});
    StartDriver("ICB", "N", "CMDSTR=/configured");
    // Both requests go through one driver, so whatever the first leaves in the parameters is there
    // for the second.
    for (int i = 0; i < 2; ++i) {
        const testsupport::BankRun run = m_driver->Request("TRSCOD=QRY", "<r/>");
        ASSERT_EQ(0, run.result) << run.error;
    }
    const std::vector<std::string> requests = m_bank.Requests();
    ASSERT_EQ(2u, requests.size());
    // Built afresh each time: the second path does not grow.
    EXPECT_EQ(FirstLine(requests[0]), FirstLine(requests[1]));
    // Fields the message lacks keep their names and get empty values, both here and in the body.
    EXPECT_THAT(FirstLine(requests[1]), HasSubstr("?userID=&PackageID=&SendTime="));
    EXPECT_EQ("reqData=\r\n<r/>&userID=&PackageID=&opName=", BodyOf(requests[1]));
}

// ---- ICBA ----

const std::string kIcbaMessage =
    "<CMS><TransCode>T</TransCode><BankCode>102</BankCode><CIS>C1</CIS><ID>id 1</ID><fSeqno>F&1</fSeqno>"
    "<SignTime>old</SignTime><KPXDATA><ZIPFLG>1</ZIPFLG></KPXDATA><a>金额</a><SignTime>old</SignTime></CMS>";
// What the bank makes of the message: the KPXDATA block is cut out and both SignTime fields are
// set to the current time, down to milliseconds. The rest is left as it was, the bare "&" in
// fSeqno included.
const std::string kIcbaData =
    "<CMS><TransCode>T</TransCode><BankCode>102</BankCode><CIS>C1</CIS><ID>id 1</ID><fSeqno>F&1</fSeqno>"
    "<SignTime>20261221100000000</SignTime><a>金额</a><SignTime>20261221100000000</SignTime></CMS>";
// The head's values stand unencoded, so "F&1" looks like a field break; the encoded forms appear
// in the query alone.
const std::string kIcbaHead = "TransCode=T&BankCode=102&GroupCIS=C1&ID=id 1&PackageID=F&1&Cert=&reqData=";

TEST_F(InfosecBankTest, IcbaPostsTheCmpForm) {
    m_front.Answer(Mode::kWhole, "<result>0</result><sign>SIG</sign>");
    // The answer is Base64 here, and the line end after it must not spoil the decoding.
    m_bank.Script({LoopbackHttpServer::Reply(200, "reqData=" + Base64Encode("<ok>答</ok>") + "\r\n")});
    // The version depends on the transaction code. Signing is asked for by the code, by a leading
    // "needsign=1", which is dropped, or by SINGFLAG in the block. REQHEAD replaces the whole head
    // after its "&amp;" is decoded. After "KpxControl=1&" the rest goes out as the body with just
    // its SignTime renewed, unsigned even for PAY.
    struct Case {
        const char* name;
        const char* trsCode;
        std::string message;
        std::string body;
        bool signedByFront;
    } const cases[] = {
        {"query", "QRYACCBAL", kIcbaMessage, "Version=0.0.0.1&" + kIcbaHead + kIcbaData, false},
        {"newer version", "FOREXREMIT", kIcbaMessage, "Version=0.0.1.0&" + kIcbaHead + kIcbaData, false},
        {"payment", "PAY", kIcbaMessage, "Version=0.0.0.1&" + kIcbaHead + "SIG", true},
        {"DCAGTINS", "DCAGTINS", kIcbaMessage, "Version=0.0.0.1&" + kIcbaHead + "SIG", true},
        {"needsign", "Q", "needsign=1" + kIcbaMessage, "Version=0.0.0.1&" + kIcbaHead + "SIG", true},
        {"SINGFLAG", "Q", "<r><KPXDATA><SINGFLAG>1</SINGFLAG></KPXDATA>B</r>",
         "Version=0.0.0.1&TransCode=&BankCode=&GroupCIS=&ID=&PackageID=&Cert=&reqData=SIG", true},
        {"REQHEAD", "Q", "<r><KPXDATA><REQHEAD>V=9&amp;reqData=</REQHEAD></KPXDATA>B</r>", "V=9&reqData=<r>B</r>",
         false},
        {"KpxControl", "PAY", "KpxControl=1&a=1&reqData=<x><SignTime>1</SignTime></x>",
         "a=1&reqData=<x><SignTime>20261221100000000</SignTime></x>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The front's requests pile up over the rows, so each row compares with the count before
        // it.
        const std::size_t asked = m_front.Requests().size();
        const testsupport::BankRun run = Run("ICB", "A", "CMDSTR=/x", std::string("TRSCOD=") + c.trsCode, c.message);
        ASSERT_EQ(0, run.result) << run.error;
        EXPECT_EQ("<ok>答</ok>", run.answer);
        EXPECT_EQ(c.body, BodyOf(m_bank.LastRequest()));
        ASSERT_EQ(asked + (c.signedByFront ? 1 : 0), m_front.Requests().size());
        if (std::string(c.name) == "payment") {
            // The front signs the finished text, after the block is cut and the time is set;
            // signing earlier would cover a message the bank never gets.
            EXPECT_EQ(FrontRequest(kIcbaData), m_front.Requests().back());
            // Each piece of the front's answer is logged by its size.
            EXPECT_FALSE(m_driver->LogsWith("\r\n#---[34]---#\r\n").empty());
        }
    }
    // The first request is the query row's. zipFlag comes from ZIPFLG, which sits in the KPXDATA
    // block and so has to be read before the block is cut. The configured CMDSTR is not used as
    // the path.
    EXPECT_EQ("POST servlet/ICBTGCMPAPIReqServlet?userID=id%201&PackageID=F%261&SendTime=20261221100000"
              "&zipFlag=1 HTTP/1.1",
              FirstLine(m_bank.Requests()[0]));
}

TEST_F(InfosecBankTest, IcbaSignsThroughTheHostsHttpClientWhenAsked) {
    LoopbackHttpServer signer;
    ASSERT_TRUE(signer.Started()) << signer.StartError();
    signer.Script({LoopbackHttpServer::Reply(200, "<result>0</result><sign>VIAHTTP</sign>")});
    m_bank.Script({LoopbackHttpServer::Reply(200, "reqData=" + Base64Encode("<ok/>"))});
    // This SIGNPT follows the fixture's and replaces it, which sends the signing request to the
    // local HTTP server; CMDSTR becomes the path asked there.
    StartDriver("ICB", "A", "CMDSTR=/signer ;BNEWCN=true ;SIGNPT=" + std::to_string(signer.Port()));
    const testsupport::BankRun run = m_driver->Request("TRSCOD=PAY", "<r>B</r>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_THAT(BodyOf(m_bank.LastRequest()), ::testing::EndsWith("&reqData=VIAHTTP"));
    ASSERT_EQ(1u, signer.Requests().size());
    EXPECT_THAT(signer.LastRequest(), StartsWith("POST /signer HTTP/1.1"));
    EXPECT_THAT(signer.LastRequest(), HasSubstr("Content-Type: INFOSEC_SIGN/1.0"));
    EXPECT_EQ("<r>B</r>", BodyOf(signer.LastRequest()));
    // The socket front must stay idle, or the message would have been signed over the other route.
    EXPECT_TRUE(m_front.Requests().empty());
}

TEST_F(InfosecBankTest, IcbaFailures) {
    // Rows with an empty reply fail before the bank is asked. "KpxControl=1" without the "&" and a
    // body after it is refused with no reason in the text. "QQ" is Base64 without its padding and
    // counts as undecodable.
    struct Case {
        const char* name;
        SignServerPeer::Reply front;
        std::string message;
        std::string reply;
        std::string error;
    } const cases[] = {
        {"refused", {Mode::kWhole, "<result>1</result><TITLE> 无权 </TITLE>"}, "<r/>", "",
         "预处理业务报文失败:报文预处理失败：签名结果错误：无权"},
        {"empty signature", {Mode::kWhole, "<result>0</result><sign></sign>"}, "<r/>", "",
         "预处理业务报文失败:报文预处理失败：签名失败，签名数据为空！"},
        {"front silent", {Mode::kStall, ""}, "<r/>", "",
         "预处理业务报文失败:报文预处理失败：签名失败：从签名服务器接收数据失败(recv): "},
        {"lone KpxControl", {Mode::kWhole, ""}, "KpxControl=1", "", "预处理业务报文失败:报文预处理失败："},
        {"40418", {Mode::kWhole, "<result>0</result><sign>S</sign>"}, "<r/>", "errorCode=40418",
         "返回业务报文处理失败,原因： 处理返回报文错误 (银行返回消息)数据错误:[40418]-解析请求数据时出现错误;"},
        {"other code", {Mode::kWhole, "<result>0</result><sign>S</sign>"}, "<r/>", "errorCode=E9",
         "返回业务报文处理失败,原因： 处理返回报文错误 E9"},
        {"no reqData", {Mode::kWhole, "<result>0</result><sign>S</sign>"}, "<r/>", "<html/>",
         "返回业务报文处理失败,原因： 处理返回报文错误 数据无效(reqData为空)"},
        {"reqData QQ", {Mode::kWhole, "<result>0</result><sign>S</sign>"}, "<r/>", "reqData=QQ",
         "返回业务报文处理失败,原因： 处理返回报文错误 数据无效(reqData无法解码)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_front.Answers({c.front});
        // Scripted anew for each row, so a reply from the row before cannot answer this one.
        m_bank.Script({LoopbackHttpServer::Reply(200, c.reply)});
        // Only the silent front waits out a short TIMOUT; the others answer within the default.
        const testsupport::BankRun run =
            Run("ICB", "A", c.front.mode == Mode::kStall ? "TIMOUT=1" : "", "TRSCOD=PAY", c.message);
        EXPECT_EQ(1, run.result);
        EXPECT_THAT(run.error, StartsWith(c.error));
        EXPECT_EQ("(null)", run.answer);
    }
}

// ---- WZB ----

class WzbBankTest : public InfosecBankTest {
protected:
    // Adds an HTTP signing server to the base fixture's peers; WZB signs and verifies there
    // instead of at the socket front.
    void SetUp() override {
        InfosecBankTest::SetUp();
        ASSERT_TRUE(m_signer.Started()) << m_signer.StartError();
        // Signing and verifying arrive at the same path and differ in the content type alone. The
        // answers are read from the members at request time, so a test may change them after
        // SetUp.
        m_signer.SetResponder([this](const std::string& request) {
            const bool verify = request.find("Content-Type: INFOSEC_VERIFY_SIGN/1.0") != std::string::npos;
            return LoopbackHttpServer::Reply(200, verify ? m_verifyAnswer : m_signAnswer);
        });
    }
    // `more` stands at the end, so a row can blank SIGNIP or move SIGNPT to a closed port.
    std::string Init(const std::string& more = std::string()) const {
        return "CMDSTR=/wzb ;SIGNIP=127.0.0.1 ;SIGNPT=" + std::to_string(m_signer.Port()) + " ;" + more;
    }

    LoopbackHttpServer m_signer;
    // The signature is raw bytes, chosen for their Base64: FB FF gives "+/8=", which holds three
    // characters the query has to escape.
    std::string m_signAnswer = "<result>0</result><sign>\xfb\xff</sign>";
    std::string m_verifyAnswer = "<result>0</result><sic><ans>明文</ans></sic>";
};

// The same text stands in <message> and <x>, but the query takes just channel, head and message
// from the block.
const std::string kWzbMessage =
    "<r><KPXDATA><channel>c&1</channel><head>h m</head><message>M1</message><x>M1</x></KPXDATA><out/></r>";

TEST_F(WzbBankTest, SignsTheMessageIntoTheQueryAndVerifiesTheAnswer) {
    // The bank's signed answer travels as Base64 inside <message>; the signing server must get it
    // decoded, as the last check shows.
    m_bank.Script({LoopbackHttpServer::Reply(200, "<r><message>" + Base64Encode("BANK-SIGNED") + "</message></r>")});
    StartDriver("WZB", "A", Init());
    const testsupport::BankRun run = m_driver->Request("TRSCOD=Q1", kWzbMessage);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<ans>明文</ans>", run.answer);
    const std::string bank = m_bank.LastRequest();
    // The raw signature FB FF is first put into Base64 as "+/8=" and then percent-encoded, which
    // makes "%2B%2F8%3D".
    EXPECT_EQ("POST /wzb?channel=c%261&head=h%20m&message=%2B%2F8%3D HTTP/1.1", FirstLine(bank));
    // The whole request is in the query; the body stays empty.
    EXPECT_EQ("", BodyOf(bank));
    const std::vector<std::string> asked = m_signer.Requests();
    ASSERT_EQ(2u, asked.size());
    EXPECT_THAT(asked[0], StartsWith("POST /wzb HTTP/1.1"));
    EXPECT_THAT(asked[0], HasSubstr("Content-Type: INFOSEC_SIGN/1.0"));
    EXPECT_EQ("M1", BodyOf(asked[0]));
    EXPECT_THAT(asked[1], HasSubstr("Content-Type: INFOSEC_VERIFY_SIGN/1.0"));
    EXPECT_EQ("BANK-SIGNED", BodyOf(asked[1]));
}

// Here blanks count as part of the signature and of the plain text, unlike the fields ICB reads
// from its front, which are trimmed.
TEST_F(WzbBankTest, SignatureAndPlainTextKeepTheirEdgeBlanks) {
    m_signAnswer = "<result>0</result><sign> \xfb\xff </sign>";
    m_verifyAnswer = "<result>0</result><sic>  <ans>明文</ans> </sic>";
    m_bank.Script({LoopbackHttpServer::Reply(200, "<r><message>" + Base64Encode("BANK-SIGNED") + "</message></r>")});
    StartDriver("WZB", "A", Init());
    const testsupport::BankRun run = m_driver->Request("TRSCOD=Q1", kWzbMessage);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("  <ans>明文</ans> ", run.answer);
    // Base64 of 20 FB FF 20 is "IPv/IA==".
    EXPECT_EQ("POST /wzb?channel=c%261&head=h%20m&message=IPv%2FIA%3D%3D HTTP/1.1", FirstLine(m_bank.LastRequest()));
}

TEST_F(WzbBankTest, Failures) {
    const unsigned short closedPort = testsupport::ClosedPort();
    // A failure while signing leaves the bank unasked (0), and one while verifying comes after its
    // answer (1). A <message> outside a KPXDATA block does not count. Blanks around a verified
    // text are kept, yet a text of blanks alone is taken as empty.
    struct Case {
        const char* name;
        std::string sign;
        std::string verify;
        std::string message;
        std::string error;
        std::size_t bankRequests;
        std::string more = "";  // init items after the fixture's
        std::string log = "";   // a line the log must hold
    } const cases[] = {
        {"signing server not set", "", "", kWzbMessage, "预处理业务报文失败:报文签名失败", 0, "SIGNIP=",
         "签名失败：http请求设置通讯参数异常"},
        {"signing server unreachable", "", "", kWzbMessage, "预处理业务报文失败:报文签名失败", 0,
         "SIGNPT=" + std::to_string(closedPort), "签名失败：http请求失败"},
        {"signing refused", "<result>1</result><sign>S</sign>", "", kWzbMessage, "预处理业务报文失败:报文签名失败", 0},
        {"no result", "<sign>S</sign>", "", kWzbMessage, "预处理业务报文失败:报文签名失败", 0},
        {"empty signature", "<result>0</result><sign></sign>", "", kWzbMessage,
         "预处理业务报文失败:签名失败，签名数据为空！", 0},
        {"no block", "<result>0</result><sign>S</sign>", "", "<r><message>M</message></r>",
         "预处理业务报文失败:KPX后台的请求报文格式不正确", 0},
        {"verification refused", "<result>0</result><sign>S</sign>", "<result>1</result><sic>x</sic>", kWzbMessage,
         "返回业务报文处理失败,原因： 银行返回的报文验签失败", 1},
        {"verified to nothing", "<result>0</result><sign>S</sign>", "<result>0</result><sic> </sic>", kWzbMessage,
         "返回业务报文处理失败,原因： 银行返回的报文为空", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_signAnswer = c.sign;
        m_verifyAnswer = c.verify;
        const std::size_t before = m_bank.Requests().size();
        // For the row without a block, which has to be refused before anything is sent to be
        // signed.
        const std::size_t asked = m_signer.Requests().size();
        const testsupport::BankRun run = Run("WZB", "A", Init(c.more), "TRSCOD=Q1", c.message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(c.error, run.error);
        EXPECT_EQ(before + c.bankRequests, m_bank.Requests().size());
        if (!c.log.empty()) {
            EXPECT_FALSE(m_driver->LogsWith(c.log).empty());
            // That wording belongs to the ICB front's connect failure and must not turn up for
            // this bank.
            EXPECT_TRUE(m_driver->LogsWith("工行前置机").empty());
        }
        if (std::string(c.name) == "no block") {
            EXPECT_EQ(asked, m_signer.Requests().size());
        }
    }
}

TEST_F(WzbBankTest, ReceiptsByUrl) {
    LoopbackHttpServer files;
    files.Script({LoopbackHttpServer::Reply(200, "PDF-CANARY-wzb")});
    const unsigned short closedPort = testsupport::ClosedPort();
    // FILEFLAG 2 turns the request into a receipt download from FILURL, answered without the bank
    // or the signing server.
    auto message = [](const std::string& url) {
        return "<r><KPXDATA><FILEFLAG>2</FILEFLAG><FILURL>" + url + "</FILURL></KPXDATA></r>";
    };
    StartDriver("WZB", "A", Init());
    testsupport::BankRun run =
        m_driver->Request("TRSCOD=R", message("http://127.0.0.1:" + std::to_string(files.Port()) + "/f.pdf"));
    // A receipt request returns 0 even when the download fails; the caller has to look at RETCODE
    // and ERRMSG in the answer.
    EXPECT_EQ(0, run.result);
    EXPECT_EQ("<KPXDATA><RETCODE>0</RETCODE><FILCET>" + Base64Encode("PDF-CANARY-wzb") + "</FILCET></KPXDATA>",
              run.answer);
    run = m_driver->Request("TRSCOD=R", message("http://127.0.0.1:" + std::to_string(closedPort) + "/f.pdf"));
    EXPECT_EQ(0, run.result);
    EXPECT_THAT(run.answer, StartsWith("<KPXDATA><RETCODE>1</RETCODE><ERRMSG>电子回单下载失败：HTTP下载文件失败"));
    EXPECT_THAT(run.answer, HasSubstr("</ERRMSG></KPXDATA>"));
    run = m_driver->Request("TRSCOD=R", message(""));
    EXPECT_EQ(0, run.result);
    EXPECT_EQ("<KPXDATA><RETCODE>1</RETCODE><ERRMSG>电子回单下载失败：FILURL字段为空</ERRMSG></KPXDATA>", run.answer);
    // For a missing address the reason is given in the error text as well, although the result is
    // 0.
    EXPECT_EQ("FILURL字段为空", run.error);
    // The receipt's content is kept out of the log, and a fixed note stands in the FILCET field
    // there instead.
    EXPECT_TRUE(m_driver->LogsWith("PDF-CANARY-wzb").empty());
    EXPECT_FALSE(m_driver->LogsWith("<FILCET>日志中不显示电子回单内容</FILCET>").empty());
    EXPECT_TRUE(m_bank.Requests().empty());
    EXPECT_TRUE(m_signer.Requests().empty());
}

// ---- PDB ----

const std::string kPdbDeclaration = "<?xml version='1.0' encoding='GB2312'?>";

TEST_F(InfosecBankTest, PdbSignsTheBodyAndRebuildsTheVerifiedAnswer) {
    // The front is asked twice, first to sign and then to verify, so the order of the answers
    // matters. The second comes in small pieces, which the bank has to put together before it
    // reads the fields.
    m_front.Answers({{Mode::kWhole, "<result>0</result><sign> SIG </sign>"},
                     {Mode::kInPieces, "HTTP/1.1 200 OK\r\n\r\n<result>0</result><sic> <b>答</b> </sic>", 9}});
    // The first six bytes of a reply are a length field; the bank drops them before it looks for
    // the signature.
    m_bank.Script({LoopbackHttpServer::Reply(
        200, "000000" + kPdbDeclaration + "\r\n<packet><head> <h>1</h> </head><body><signature> BS </signature></body></packet>")});
    const std::string message =
        "<packet><KPXDATA><X>1</X></KPXDATA><head> <a>1</a> </head><body> <b>中</b> </body></packet>";
    const testsupport::BankRun run = Run("PDB", "N", "CTNTYP=text/xml", "TRSCOD=P", message);
    ASSERT_EQ(0, run.result) << run.error;
    // The answer is put together anew: the declaration, the bank's head with its outer blanks
    // trimmed, and the verified plain text in place of the signed body.
    EXPECT_EQ(kPdbDeclaration + "\r\n<packet>\r\n<head><h>1</h></head><b>答</b>\r\n</packet>", run.answer);
    const std::string packet = kPdbDeclaration + "\r\n<packet>\r\n<head><a>1</a></head>\r\n<body>\r\n  <signature>\r\nSIG"
                               "\r\n  </signature>\r\n</body>\r\n</packet>";
    // The length counts its own six digits: this packet has 136 bytes, so the field reads
    // "000142".
    const std::string length = std::to_string(packet.size() + 6);
    EXPECT_EQ(std::string(6 - length.size(), '0') + length + packet, BodyOf(m_bank.LastRequest()));
    // The configured CTNTYP of text/xml has no effect; the packet goes out as text/plain.
    EXPECT_THAT(m_bank.LastRequest(), HasSubstr("Content-Type: text/plain"));
    const std::vector<std::string> asked = m_front.Requests();
    ASSERT_EQ(2u, asked.size());
    // What is signed is the <body> element with the blanks around its content removed, not the
    // whole message.
    EXPECT_EQ(FrontRequest("<body><b>中</b></body>", "INFOSEC_SIGN/1.0", false), asked[0]);
    EXPECT_EQ(FrontRequest("BS", "INFOSEC_VERIFY_SIGN/1.0", false), asked[1]);
}

// A reply without a signature is passed on after its six bytes are dropped, and the log notes that
// nothing was verified.
TEST_F(InfosecBankTest, PdbAnswersWithoutSignatureGoAsReceived) {
    m_front.Answer(Mode::kWhole, "<result>0</result><sign>S</sign>");
    m_bank.Script({LoopbackHttpServer::Reply(200, "123456<packet><body>明</body></packet>")});
    const testsupport::BankRun run = Run("PDB", "N", "", "TRSCOD=P", "<body>B</body>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<packet><body>明</body></packet>", run.answer);
    EXPECT_FALSE(m_driver->LogsWith("银行返回报文无签名，未验签").empty());
    // The one request is for signing; there was nothing to send for verification.
    EXPECT_EQ(1u, m_front.Requests().size());
}

TEST_F(InfosecBankTest, PdbFailures) {
    const std::string sign = "<result>0</result><sign>S</sign>";
    // A row gives one front answer per expected exchange, so the refused verification has two. A
    // <body> with an attribute is not recognised and counts as missing. A reply of five bytes
    // cannot hold the length field.
    struct Case {
        const char* name;
        std::vector<SignServerPeer::Reply> front;
        std::string message;
        std::string reply;
        std::string error;
    } const cases[] = {
        {"refused", {{Mode::kWhole, "<result>1</result><TITLE>无证书</TITLE>"}}, "<body>B</body>", "",
         "预处理业务报文失败:签名失败 签名结果失败:签名结果错误:无证书"},
        {"empty signature", {{Mode::kWhole, "<result>0</result><sign> </sign>"}}, "<body>B</body>", "",
         "预处理业务报文失败:签名失败 签名结果失败:签名失败，签名数据为空！"},
        {"no body", {{Mode::kWhole, sign}}, "<head>H</head><body a=\"1\">B</body>", "",
         "预处理业务报文失败:签名失败 报文缺少<body>节点"},
        {"front silent", {{Mode::kStall, ""}}, "<body>B</body>", "",
         "预处理业务报文失败:签名失败 签名结果失败:接收数据超时(select):"},
        {"verification refused", {{Mode::kWhole, sign}, {Mode::kWhole, "<result>2</result><TITLE>坏</TITLE>"}},
         "<body>B</body>", "000000<packet><signature>X</signature></packet>",
         "返回业务报文处理失败,原因： 处理返回报文错误 数据解签名出错:解签名结果错误:坏"},
        {"reply under six bytes", {{Mode::kWhole, sign}}, "<body>B</body>", "12345",
         "返回业务报文处理失败,原因： 处理返回报文错误 银行返回报文不足六个字节"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the silent front waits out the short wait; the others answer within the default.
        std::optional<ShortPdbWait> wait;
        // Has to be set before Run starts the bank; it lasts to the end of this pass, so the next
        // row gets the usual wait back.
        if (c.front.front().mode == Mode::kStall) wait.emplace();
        m_front.Answers(c.front);
        m_bank.Script({LoopbackHttpServer::Reply(200, c.reply)});
        const std::size_t before = m_bank.Requests().size();
        const testsupport::BankRun run = Run("PDB", "N", "", "TRSCOD=P", c.message);
        EXPECT_EQ(1, run.result);
        EXPECT_THAT(run.error, StartsWith(c.error));
        // An empty reply marks the rows that fail before sending, where the bank's count must not
        // move.
        EXPECT_EQ(before + (c.reply.empty() ? 0 : 1), m_bank.Requests().size());
    }
}

TEST_F(InfosecBankTest, PdbPacketOfAMillionBytesAtMost) {
    m_bank.Script({LoopbackHttpServer::Reply(200, "000000<r/>")});
    m_front.Answer(Mode::kWhole, "<result>0</result><sign>S</sign>");
    testsupport::BankRun run = Run("PDB", "N", "", "TRSCOD=P", "<body>B</body>");
    ASSERT_EQ(0, run.result) << run.error;
    // The size of a packet apart from its signature: the first run's body less the six length
    // digits and the one-byte signature "S".
    const std::size_t overhead = BodyOf(m_bank.LastRequest()).size() - 6 - 1;
    // The length field has six digits and counts itself: 999993 + 6 = 999999 still fits, while
    // 999994 + 6 = 1000000 would need a seventh digit.
    for (const std::size_t packet : {std::size_t(999993), std::size_t(999994)}) {
        SCOPED_TRACE(packet);
        // Padding the signature brings the packet to exactly the wanted size.
        m_front.Answer(Mode::kWhole, "<result>0</result><sign>" + std::string(packet - overhead, 'S') + "</sign>");
        run = Run("PDB", "N", "", "TRSCOD=P", "<body>B</body>");
        if (packet == 999993) {
            ASSERT_EQ(0, run.result) << run.error;
            EXPECT_EQ("999999", BodyOf(m_bank.LastRequest()).substr(0, 6));
            EXPECT_EQ(999999u, BodyOf(m_bank.LastRequest()).size());
        } else {
            EXPECT_EQ(1, run.result);
            EXPECT_EQ("预处理业务报文失败:签名失败 交易待签名字段超长", run.error);
        }
    }
}

}  // namespace

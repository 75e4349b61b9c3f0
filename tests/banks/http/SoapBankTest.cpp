// The SOAP adapters POC and UFJ through the exported functions against the HTTP bank peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banks/http/HttpBankRows.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;
using httpbanktest::WireRow;

// The rows below are built from these strings while the program starts. Within one source file
// such objects are initialised in order of definition, so the constants have to stay above kRows.
const std::string kNs = "http://bank.example/ws";
// Head, message and tail together are the exact body expected. The head ends inside an open CDATA
// section, so the message stands there unescaped.
const std::string kPocHead = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "xmlns:web=\"http://bank.example/ws\"><soapenv:Header/><soapenv:Body><web:doBusi>"
                             "<web:requestXML><![CDATA[";
const std::string kPocTail = "]]></web:requestXML></web:doBusi></soapenv:Body></soapenv:Envelope>";
// UFJ differs in more than its names: there are line breaks between the elements, requestXML has
// no prefix, and the message inside is Base64 instead of CDATA.
const std::string kUfjHead = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "xmlns:ser=\"http://bank.example/ws\">\r\n<soapenv:Header/>\r\n<soapenv:Body>\r\n"
                             "<ser:invoke>\r\n<requestXML>";
const std::string kUfjTail = "</requestXML>\r\n</ser:invoke>\r\n</soapenv:Body>\r\n</soapenv:Envelope>";

// The inner text goes in as given, so a row decides which parts are CDATA and which are entities.
std::string PocAnswer(const std::string& inner) {
    return "<soapenv:Envelope><soapenv:Body><ns:doBusiResponse><ns:return>" + inner +
           "</ns:return></ns:doBusiResponse></soapenv:Body></soapenv:Envelope>";
}
std::string UfjAnswer(const std::string& inner) {
    return "<soap:Envelope><soap:Body><ns2:invokeResponse><responseXML>" + inner +
           "</responseXML></ns2:invokeResponse></soap:Body></soap:Envelope>";
}

// A message containing "]]>" would close the CDATA early, so 1]]>2 is sent as 1]] in one section
// and >2 in the next. In the answer, CDATA text stays as written (&amp; remains &amp;), text
// outside it is unescaped (&lt;b&gt; becomes <b>), and the pieces are joined. For UFJ, 中 is
// encoded as its two GBK bytes D6 D0, giving 1tA8 together with the following <. The line break
// and the blank inside the answer's Base64 are skipped, and &amp; in the decoded text is left
// alone.
const WireRow kRows[] = {
    {"PocSendsSoapActionAndSplitsCdataEnds", "POC", "N", "CMDSTR=/ws ;SOAPNS=" + kNs, "TRSCOD=Q",
     "<a>1]]>2</a>", "POST", "/ws", kPocHead + "<a>1]]]]><![CDATA[>2</a>" + kPocTail,
     {{"SOAPAction", "\"urn:anonOutInOp\""}},
     PocAnswer("<![CDATA[<r>&amp;&quot;</r>]]>&lt;b&gt;x&#xd;&#xa;<![CDATA[y]]>"),
     "<r>&amp;&quot;</r><b>x\r\ny"},
    {"PocHeaderParameterReplacesSoapAction", "POC", "N", "CMDSTR=/ws ;HEADER=X-A: 1 ;SOAPNS=" + kNs, "TRSCOD=Q",
     "<a/>", "POST", "/ws", kPocHead + "<a/>" + kPocTail, {{"SOAPAction", ""}, {"X-A", "1"}},
     PocAnswer("<ok/>"), "<ok/>"},
    {"PocEmptyHeaderParameterKeepsSoapAction", "POC", "N", "CMDSTR=/ws ;HEADER= ;SOAPNS=" + kNs, "TRSCOD=Q",
     "<a/>", "POST", "/ws", kPocHead + "<a/>" + kPocTail, {{"SOAPAction", "\"urn:anonOutInOp\""}},
     PocAnswer("<ok/>"), "<ok/>"},
    {"UfjSendsBase64AndDecodesTheAnswerInLines", "UFJ", "N", "CMDSTR=/svc ;SOAPNS=" + kNs, "TRSCOD=Q",
     "<q>中</q>", "POST", "/svc", kUfjHead + "PHE+1tA8L3E+" + kUfjTail, {{"SOAPAction", ""}},
     UfjAnswer("PHI+usMg\r\nJmFtcDs8 L3I+"), "<r>好 &amp;</r>"},
};

class SoapWireTest : public ::testing::TestWithParam<WireRow> {};

TEST_P(SoapWireTest, BankGetsTheEnvelopeAndHostTheUnwrappedAnswer) { httpbanktest::RunWireRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, SoapWireTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoapFailureTest, EachFailureHasItsText) {
    // The flag sent separates failures found while the request is built from those found in the
    // answer. POC reports a SOAP fault as an empty answer, whereas UFJ quotes its faultstring.
    // Blanks alone count as empty for UFJ, and the * in PHI+u*Mg is outside the Base64 alphabet,
    // so decoding fails.
    const struct {
        const char* bank;
        std::string more;
        std::string message;
        std::string answer;
        const char* error;
        bool sent;
    } rows[] = {
        {"POC", "SOAPNS=" + kNs, "", PocAnswer("x"), "预处理业务报文失败:处理发送报文错误 KPX后台的请求报文格式不正确",
         false},
        {"POC", "", "<a/>", PocAnswer("x"), "预处理业务报文失败:通讯参数SOAPNS为空", false},
        {"POC", "SOAPNS=" + kNs, "<a/>", "<soap:Fault><faultstring>忙</faultstring></soap:Fault>",
         "返回业务报文处理失败,原因： 银行返回的报文为空", true},
        {"UFJ", "", "<a/>", UfjAnswer("PA=="), "预处理业务报文失败:通讯参数SOAPNS为空", false},
        {"UFJ", "SOAPNS=" + kNs, "<a/>", "<soap:Fault><faultstring>Server busy</faultstring></soap:Fault>",
         "返回业务报文处理失败,原因： 银行返回SOAP错误:Server busy", true},
        {"UFJ", "SOAPNS=" + kNs, "<a/>", "<soap:Envelope/>", "返回业务报文处理失败,原因： 银行返回的报文为空", true},
        {"UFJ", "SOAPNS=" + kNs, "<a/>", UfjAnswer("\r\n "), "返回业务报文处理失败,原因： 银行返回的报文为空", true},
        {"UFJ", "SOAPNS=" + kNs, "<a/>", UfjAnswer("PHI+u*Mg"), "返回业务报文处理失败,原因： 银行返回报文Base64解码失败",
         true},
    };
    for (const auto& row : rows) {
        // Driver and peer are new for each row, so RequestCount starts from zero and no setting of
        // the row before is left over.
        BankDriver driver;
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started()) << bank.Error();
        bank.Route("POST", "/s", {HttpBankPeer::Ok(row.answer)});
        // An empty more leaves the init text without SOAPNS, which is the case the two rows with
        // that error need. Init itself still succeeds; the request is what fails.
        ASSERT_EQ(0, driver.Init(BankDriver::InitText(row.bank, "N", bank.Port(), "CMDSTR=/s ;" + row.more)).result);
        const BankRun run = driver.Request("TRSCOD=Q", row.message);
        EXPECT_EQ(1, run.result) << row.error;
        EXPECT_EQ(row.error, run.error);
        EXPECT_EQ("(null)", run.answer) << row.error;
        EXPECT_EQ(row.sent ? 1u : 0u, bank.RequestCount()) << row.error;
    }
}

}  // namespace

// The adapters signed by an HTTP signing server (QDB, QHB, QLB, XIB) and ZJN's forwarding form,
// through the exported functions: the bank and the signer are two HTTP bank peers on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "peers/HttpBankPeer.h"
#include "peers/SignServerPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

// Opens the host's error text when a request fails while its message is prepared for the bank. The
// rows append the adapter's own text to it, so a change of this wording breaks nearly all the
// failure rows together.
const std::string kPre = "预处理业务报文失败:";
// The signer's success answer. S1 occurs in no input message, so wherever it turns up in an
// expected bank body it marks where the adapter put the signature.
const std::string kSigned = "<result>0</result><sign>S1</sign>";

// Matches whatever arrives, so a peer answers a wrong path or body too; the tests then find the
// mistake by looking at the recorded request.
bool Any(const HttpRequest&) { return true; }

// Holds the two peers and the driver for the adapters that sign over HTTP. Members are destroyed
// in reverse order, so the driver declared last goes away before the peers it talks to.
class SigningServerTest : public ::testing::Test {
protected:
    // The bank gets its answer here because it is the same for the whole fixture, while the signer
    // has none until a test calls SignerAnswers. A failed ASSERT in SetUp makes gtest skip the
    // test body.
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
        ASSERT_TRUE(m_signer.Started()) << m_signer.Error();
        m_bank.RouteWhen(Any, {HttpBankPeer::Ok("<ok/>")});
    }
    // Clears the signer before adding the route, so the given answer is the one that counts and
    // not a route set earlier.
    void SignerAnswers(HttpBankPeer::Answer answer) {
        m_signer.Clear();
        m_signer.RouteWhen(Any, {std::move(answer)});
    }
    // Starts a new driver, initialises it and sends one message. With signer port 5000 and more
    // "DWLCOD=R1", the added settings read "CMDSTR=/bank ;SIGNPT=5000 ;SIGNCT=text/sign
    // ;DWLCOD=R1". Since more comes last, a row can give a setting again: the ZJN rows repeat
    // SIGNPT and CMDSTR, and their expected url carries the later values.
    BankRun Run(const char* bankType, const char* version, const std::string& more, const std::string& message) {
        m_driver = std::make_unique<BankDriver>();
        const std::string init = BankDriver::InitText(
            bankType, version, m_bank.Port(),
            "CMDSTR=/bank ;SIGNPT=" + std::to_string(m_signer.Port()) + " ;SIGNCT=text/sign" +
                (more.empty() ? "" : " ;" + more));
        const BankRun started = m_driver->Init(init);
        // Hands a failed start back as the result, so the caller's check prints the start's error
        // and no request is sent on a driver that did not initialise.
        if (started.result != 0) return started;
        return m_driver->Request("TRSCOD=T1", message);
    }

    HttpBankPeer m_bank;
    HttpBankPeer m_signer;
    // Null until Run builds it. It stays alive after Run returns, which lets a test send more
    // messages in the same session and read its log.
    std::unique_ptr<BankDriver> m_driver;
};

// One message that must reach the bank: the settings and text that go in, and the exact bodies
// that the signer and the bank must receive.
struct SignedRow {
    const char* name;
    const char* bankType;
    const char* version;
    std::string more;
    std::string message;
    std::string signerGets;  // empty: the signer is not asked
    std::string bankGets;
};

// gtest finds this overload through the argument's type when it prints a parameter; without it a
// failure would show the raw bytes of the row.
void PrintTo(const SignedRow& row, std::ostream* os) { *os << row.name; }

// QDB signs the content of signDataField and fills both empty signData elements, but leaves them
// empty when there is nothing to sign. QHB cuts out KPXDATA and signs only with SIGNFLAG 1. XIB
// signs the message with KPXDATA still in it, and BUSTYP "R1R2" does not match the list "R1|R2",
// so it is signed as usual. ZJN asks no signer and form-encodes: "<a b>" becomes "%3Ca+b%3E", and
// "&amp;" is encoded as it stands, giving "%26amp%3B".
const SignedRow kSignedRows[] = {
    {"QdbFillsEveryEmptySignData", "QDB", "N", "",
     "<r><signDataField>D中</signDataField><signData></signData><x/><signData></signData></r>", "D中",
     "<r><signDataField>D中</signDataField><signData>S1</signData><x/><signData>S1</signData></r>"},
    {"QdbWithNothingToSign", "QDB", "N", "", "<r><signDataField></signDataField><signData></signData></r>", "",
     "<r><signDataField></signDataField><signData></signData></r>"},
    {"QhbSignsTheNodeAndDropsTheBlock", "QHB", "N", "SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign>",
     "<r><KPXDATA><SIGNFLAG>1</SIGNFLAG></KPXDATA><body>B</body><sign></sign></r>", "B",
     "<r><body>B</body><sign>S1</sign></r>"},
    {"QhbWithoutTheFlagSignsNothing", "QHB", "N", "SIGNOD=<body> ;RESNOD=<sign>|</sign>",
     "<r><KPXDATA><SIGNFLAG>0</SIGNFLAG></KPXDATA><body>B</body></r>", "", "<r><body>B</body></r>"},
    {"QlbSendsTypeAndSignatureOnly", "QLB", "A", "",
     "<r><KPXDATA><SIGNDATA>D</SIGNDATA><BUSSTYPE>B01</BUSSTYPE></KPXDATA><x/></r>", "D", "B01|#S1"},
    {"XibSendsTheSignatureOfTheWholeMessage", "XIB", "A", "DWLCOD=R1",
     "<r><KPXDATA><BUSTYP>Q</BUSTYP></KPXDATA><x/></r>", "<r><KPXDATA><BUSTYP>Q</BUSTYP></KPXDATA><x/></r>", "S1"},
    {"XibTwoCodesRunTogetherIsNoReceipt", "XIB", "A", "DWLCOD=R1|R2",
     "<r><KPXDATA><BUSTYP>R1R2</BUSTYP></KPXDATA></r>", "<r><KPXDATA><BUSTYP>R1R2</BUSTYP></KPXDATA></r>", "S1"},
    {"ZjnFormForTheForwardingService", "ZJN", "A", "SIGNIP=1.2.3.4 ;SIGNPT=80 ;CMDSTR=/f", "<a b>", "",
     "tranCode=&url=http%3A%2F%2F1.2.3.4%3A80%2Ff&transData=%3Ca+b%3E"},
    {"ZjnEncodesItsTranCode", "ZJN", "A", "SIGNIP=h ;SIGNPT=1 ;CMDSTR=/f", "<tranCode>a&amp;b c</tranCode>", "",
     "tranCode=a%26amp%3Bb+c&url=http%3A%2F%2Fh%3A1%2Ff&transData=%3CtranCode%3Ea%26amp%3Bb+c%3C%2FtranCode%3E"},
};

// Adds the row parameter through WithParamInterface, because the fixture already derives from
// ::testing::Test and TestWithParam would bring in a second copy of that base.
class SignedRowTest : public SigningServerTest, public ::testing::WithParamInterface<SignedRow> {};

TEST_P(SignedRowTest, SendsTheSignedTextAndHandsBackTheAnswer) {
    const SignedRow& row = GetParam();
    // The signer is ready to answer even in rows that expect no signing, so a request sent there
    // by mistake would succeed and only the count of zero below would show it.
    SignerAnswers(HttpBankPeer::Ok(kSigned));
    const BankRun run = Run(row.bankType, row.version, row.more, row.message);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<ok/>", run.answer);
    // Must be an ASSERT: LastRequest has something to return only after a request was recorded.
    ASSERT_EQ(1u, m_bank.RequestCount());
    EXPECT_EQ(row.bankGets, m_bank.LastRequest().body);
    if (row.signerGets.empty()) {
        EXPECT_EQ(0u, m_signer.RequestCount());
    } else {
        ASSERT_EQ(1u, m_signer.RequestCount());
        const HttpRequest asked = m_signer.LastRequest();
        EXPECT_EQ(row.signerGets, asked.body);
        // The signer is asked on the path from CMDSTR, the same setting that Run gives for the
        // bank, and with the content type from SIGNCT.
        EXPECT_EQ("/bank", asked.target);
        EXPECT_EQ("text/sign", asked.Header("Content-Type"));
    }
}

// The row's name becomes the end of the test's name, so it must be unique within the table and
// made of letters and digits only, or gtest rejects the suite.
INSTANTIATE_TEST_SUITE_P(, SignedRowTest, ::testing::ValuesIn(kSignedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// One message that must be stopped before it reaches the bank, with the signer's answer that stops
// it or, where the message or the settings are at fault, an answer that would have let it pass.
struct RefusedRow {
    const char* name;
    const char* bankType;
    const char* version;
    std::string more;
    std::string message;
    HttpBankPeer::Answer signer;
    std::string error;  // the host's text, or its beginning when prefix
    // True where the host's text goes on with details of the failed connection that the row does
    // not fix; otherwise the whole text must match.
    bool prefix;
};

void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

// Has both a text to sign and a place for the signature, so in the rows that use it the signer's
// answer alone decides the outcome.
const std::string kQdbMessage = "<r><signDataField>D</signDataField><signData></signData></r>";
// Each setting names an opening and a closing tag, parted by "|": the text between the SIGNOD pair
// is signed and the signature goes between the RESNOD pair.
const std::string kQhbNodes = "SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign>";
const std::string kQhbMessage = "<r><KPXDATA><SIGNFLAG>1</SIGNFLAG></KPXDATA><body>B</body><sign></sign></r>";
const std::string kQlbMessage = "<r><KPXDATA><SIGNDATA>D</SIGNDATA><BUSSTYPE>B</BUSSTYPE></KPXDATA></r>";
const std::string kXibMessage = "<r/>";
const std::string kEmptySignature = kPre + "签名失败，签名数据为空！";
// TITLE and title carry different texts on purpose, so the rows can tell which one an adapter
// reads: QLB reports TITLE, XIB reports title, and QDB and QHB report neither.
const HttpBankPeer::Answer kRefusal = HttpBankPeer::Ok("<result>1</result><TITLE>无权限</TITLE><title>拒绝</title>");
// Result 0 without a signature. The adapters must treat this as a failure too, or an unsigned
// message would go to the bank.
const HttpBankPeer::Answer kEmptySign = HttpBankPeer::Ok("<result>0</result><sign></sign>");

// This table must stay below the strings it copies, since objects at namespace scope are
// initialised from top to bottom. A QDB result of " 0" is refused because the blank is not
// trimmed. SIGNOD of a single piece fails here with SIGNFLAG 1, while the same setting passes in
// kSignedRows with SIGNFLAG 0, so it is checked only when signing is wanted. For XIB an absent
// sign element gives the same error as an empty one.
const RefusedRow kRefusedRows[] = {
    {"QdbRefused", "QDB", "N", "", kQdbMessage, kRefusal, kPre + "签名失败", false},
    {"QdbEmptySignature", "QDB", "N", "", kQdbMessage, kEmptySign, kEmptySignature, false},
    {"QdbResultWithBlank", "QDB", "N", "", kQdbMessage, HttpBankPeer::Ok("<result> 0</result><sign>S</sign>"),
     kPre + "签名失败", false},
    {"QdbNoSignPlace", "QDB", "N", "", "<r><signDataField>D</signDataField></r>", HttpBankPeer::Ok(kSigned),
     kPre + "签名位置<signData></signData>不存在", false},
    {"QdbSignerHangsUp", "QDB", "N", "", kQdbMessage, HttpBankPeer::HangUp(), kPre + "接收HTTP响应失败", true},
    {"QhbRefused", "QHB", "N", kQhbNodes, kQhbMessage, kRefusal, kPre + "签名失败", false},
    {"QhbEmptySignature", "QHB", "N", kQhbNodes, kQhbMessage, kEmptySign, kEmptySignature, false},
    {"QhbSignodOfOnePiece", "QHB", "N", "SIGNOD=<body> ;RESNOD=<sign>|</sign>", kQhbMessage,
     HttpBankPeer::Ok(kSigned), kPre + "SIGNOD参数格式不正确！", false},
    {"QlbWithoutSigndata", "QLB", "A", "", "<r><KPXDATA><BUSSTYPE>B</BUSSTYPE></KPXDATA></r>",
     HttpBankPeer::Ok(kSigned), kPre + "KPX后台的请求报文格式不正确!", false},
    {"QlbRefusedWithItsTitle", "QLB", "A", "", kQlbMessage, kRefusal, kPre + "无权限", false},
    {"QlbEmptySignature", "QLB", "A", "", kQlbMessage, kEmptySign, kEmptySignature, false},
    {"QlbSignerHangsUp", "QLB", "A", "", kQlbMessage, HttpBankPeer::HangUp(),
     kPre + "发送请求数据失败！错误信息：接收HTTP响应失败", true},
    {"XibEmptyMessage", "XIB", "A", "", "", HttpBankPeer::Ok(kSigned), kPre + "KPX后台的请求报文格式不正确！", false},
    {"XibRefusedWithItsTitle", "XIB", "A", "", kXibMessage, kRefusal, kPre + "拒绝", false},
    {"XibEmptySignature", "XIB", "A", "", kXibMessage, kEmptySign, kEmptySignature, false},
    {"XibNoSignElement", "XIB", "A", "", kXibMessage, HttpBankPeer::Ok("<result>0</result>"), kEmptySignature,
     false},
};

class RefusedRowTest : public SigningServerTest, public ::testing::WithParamInterface<RefusedRow> {};

// Whatever the cause, the outcome has the same shape: result 1, the row's error text, no answer
// and a bank that was never contacted.
TEST_P(RefusedRowTest, ReportsTheSignersFailureAndSendsNothing) {
    const RefusedRow& row = GetParam();
    SignerAnswers(row.signer);
    const BankRun run = Run(row.bankType, row.version, row.more, row.message);
    EXPECT_EQ(1, run.result);
    if (row.prefix) {
        // A position of 0 means the text begins with the expected part; a text found further in,
        // or not at all, fails as well.
        EXPECT_EQ(0u, run.error.find(row.error)) << run.error;
    } else {
        EXPECT_EQ(row.error, run.error);
    }
    EXPECT_EQ("(null)", run.answer);
    // The central rule of these rows: when signing fails, the message is not sent on unsigned.
    EXPECT_EQ(0u, m_bank.RequestCount());
}

INSTANTIATE_TEST_SUITE_P(, RefusedRowTest, ::testing::ValuesIn(kRefusedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// XIB's receipts: BUSTYP listed in DWLCOD fetches FILURL, neither signer nor bank is asked.
TEST_F(SigningServerTest, XibReceiptFetchedByUrlAnswersInBase64) {
    // A third peer serves the file, so the request counts of the signer and the bank can stay at
    // zero and prove that neither was involved.
    HttpBankPeer files;
    ASSERT_TRUE(files.Started()) << files.Error();
    // The length is given because the text holds a zero byte: 4 + 1 + 1 + 7 = 13. Without it the
    // string would end after "%PDF" and the test would not show that binary content survives.
    const std::string receipt("%PDF\0\x01receipt", 13);
    files.Route("GET", "/r/1.pdf", {HttpBankPeer::Ok(receipt, "application/pdf")});
    const std::string url = "http://127.0.0.1:" + std::to_string(files.Port());
    // The empty piece in "R1||R2" must not keep R2 from being recognised as a receipt code.
    const BankRun run = Run("XIB", "A", "DWLCOD=R1||R2",
                            "<r><KPXDATA><BUSTYP>R2</BUSTYP><FILURL>" + url + "/r/1.pdf</FILURL></KPXDATA></r>");
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<FILCET>" + Base64Encode(receipt) + "</FILCET>\r\n</KPXDATA>",
              run.answer);
    EXPECT_EQ(0u, m_signer.RequestCount());
    EXPECT_EQ(0u, m_bank.RequestCount());
    // The log shows a fixed note in place of the receipt, and the next check makes sure that the
    // Base64 text is in no log entry.
    EXPECT_FALSE(m_driver->LogsWith("<FILCET>电子回单内容日志中不显示</FILCET>").empty());
    EXPECT_TRUE(m_driver->LogsWith(Base64Encode(receipt)).empty());

    // Uses the same session again, now for a path the file peer has no route for. A failed
    // download still gives the caller an answer block, with RETCOD 1, besides result 1 and the
    // error text.
    const BankRun missing = m_driver->Request(
        "TRSCOD=T1", "<r><KPXDATA><BUSTYP>R1</BUSTYP><FILURL>" + url + "/r/2.pdf</FILURL></KPXDATA></r>");
    EXPECT_EQ(1, missing.result);
    EXPECT_EQ("<KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>Download Failed</ERRMSG>\r\n</KPXDATA>", missing.answer);
    EXPECT_EQ(0u, missing.error.find("HTTP下载文件失败")) << missing.error;

    // Without FILURL there is nothing to download, so unlike the failed download this gives an
    // error text but no answer block.
    const BankRun noUrl = m_driver->Request("TRSCOD=T1", "<r><KPXDATA><BUSTYP>R1</BUSTYP></KPXDATA></r>");
    EXPECT_EQ(1, noUrl.result);
    EXPECT_EQ("FILURL为空", noUrl.error);
    EXPECT_EQ("(null)", noUrl.answer);
}

TEST_F(SigningServerTest, XibReceiptOverHttpsWithTheTestAuthority) {
    HttpsTestPeers https;
    ASSERT_EQ("", https.Error());
    HttpBankPeer files(https);
    ASSERT_TRUE(files.Started()) << files.Error();
    // Set before Run so that the driver finds the test authority when it connects; the file peer's
    // certificate would otherwise have no known issuer.
    testsupport::ScopedEnv ca("NORVABANK_CA_FILE", https.CaFile().c_str());
    // The body arrives in chunks, so the expected Base64 text holds only if they are joined,
    // without their size lines, before encoding.
    files.Route("GET", "/r.pdf", {HttpBankPeer::Chunked("secure receipt", 4)});
    const BankRun run = Run("XIB", "A", "DWLCOD=R1",
                            "<r><KPXDATA><BUSTYP>R1</BUSTYP><FILURL>https://127.0.0.1:" +
                                std::to_string(files.Port()) + "/r.pdf</FILURL></KPXDATA></r>");
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_NE(std::string::npos, run.answer.find("<FILCET>" + Base64Encode("secure receipt") + "</FILCET>"));
}

}  // namespace

namespace {

// TLB: the fake plug-in returns what "@@RETURN[...]@@" in the message names.
struct PluginRow {
    const char* name;
    std::string message;
    std::string bankGets;  // empty: nothing is sent
    std::string error;     // the host's text when nothing is sent
};

void PrintTo(const PluginRow& row, std::ostream* os) { *os << row.name; }

// Only a result that begins with the full "@@@@####" is an error. "@@@@###" is one character short
// and "x@@@@####" has it one place too late, so both are inserted as signatures. SIGNED_MSG goes
// in front of the first </INFO> and later ones stay as they are; a message without </INFO> is
// refused. KPXDATA is not cut out for this bank.
const PluginRow kPluginRows[] = {
    {"SignatureBeforeTheFirstInfoEnd",
     "<r><INFO>@@RETURN[SIGX]@@</INFO><KPXDATA><URLPARAM>/x</URLPARAM></KPXDATA><INFO>b</INFO></r>",
     "<r><INFO>@@RETURN[SIGX]@@<SIGNED_MSG>SIGX</SIGNED_MSG></INFO><KPXDATA><URLPARAM>/x</URLPARAM></KPXDATA>"
     "<INFO>b</INFO></r>",
     ""},
    {"ShortResultIsASignature", "<r>@@RETURN[@@@@###]@@</INFO></r>",
     "<r>@@RETURN[@@@@###]@@<SIGNED_MSG>@@@@###</SIGNED_MSG></INFO></r>", ""},
    {"MarkerInTheMiddleIsASignature", "<r>@@RETURN[x@@@@####]@@</INFO></r>",
     "<r>@@RETURN[x@@@@####]@@<SIGNED_MSG>x@@@@####</SIGNED_MSG></INFO></r>", ""},
    {"PluginError", "<r>@@RETURN[@@@@####bad key]@@</INFO></r>", "",
     kPre + "签名报文时发生错误 @@@@####bad key"},
    {"EmptyResult", "<r>@@RETURN[]@@</INFO></r>", "", kPre + "调用SHA.dll错误 签名结果为空"},
    {"NoInfoEnd", "<r>@@RETURN[S]@@</r>", "", kPre + "发送报文缺少</INFO>"},
};

class TlbPluginTest : public ::testing::TestWithParam<PluginRow> {};

TEST_P(TlbPluginTest, InsertsThePluginsResultOnTheConfiguredPath) {
    const PluginRow& row = GetParam();
    // Declared before the driver, so the path is in place when the driver is created and is still
    // set while it is destroyed.
    testsupport::ScopedEnv install("NORVABANK_INSTALL_PATH", NORVABANK_TEST_INSTALL_DIR);
    BankDriver driver;
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    bank.RouteWhen(Any, {HttpBankPeer::Ok("<ok/>")});
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("TLB", "N", bank.Port(), "URLCFG=/tlb/gw ;PRIKEY=k ;ICCPWD=p"))
                     .result);
    const BankRun run = driver.Request("TRSCOD=T1", row.message);
    // An empty bankGets marks a failure row: the error must match exactly and the bank must see no
    // request. The checks further down are for sent messages only.
    if (row.bankGets.empty()) {
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(row.error, run.error);
        EXPECT_EQ(0u, bank.RequestCount());
        return;
    }
    ASSERT_EQ(0, run.result) << run.error;
    ASSERT_EQ(1u, bank.RequestCount());
    // The path comes from URLCFG, even in the row whose message names /x in URLPARAM.
    EXPECT_EQ("/tlb/gw", bank.LastRequest().target);
    EXPECT_EQ(row.bankGets, bank.LastRequest().body);
}

INSTANTIATE_TEST_SUITE_P(, TlbPluginTest, ::testing::ValuesIn(kPluginRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TlbPluginMissingTest, SendsNothing) {
    testsupport::ScopedTempDir empty{"tlbnoplugin"};
    testsupport::ScopedEnv install("NORVABANK_INSTALL_PATH", empty.Path().c_str());
    BankDriver driver;
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    // Init succeeds although the directory holds no plug-in; the failure shows only with the first
    // request.
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("TLB", "N", bank.Port(), "URLCFG=/t")).result);
    // The message contains </INFO>, so the check for that tag cannot be what stops it.
    const BankRun run = driver.Request("TRSCOD=T1", "<r></INFO></r>");
    EXPECT_EQ(1, run.result);
    EXPECT_EQ(0u, run.error.find(kPre + "调用SHA.dll错误 加载SHA.dll失败,原因:")) << run.error;
    EXPECT_EQ(0u, bank.RequestCount());
}

}  // namespace

namespace {

using Mode = SignServerPeer::Mode;

// PDS: the ncsign server is a socket signing peer, the bank an HTTP bank peer.
class PdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
        ASSERT_NE(0, m_signer.Port()) << m_signer.Error();
        // A plain socket does not say where a request ends, so the signer takes the closing tag as
        // the end and answers then.
        m_signer.SetRequestEnd(SignServerPeer::TextEnd("</ncsign>"));
        m_bank.RouteWhen(Any, {HttpBankPeer::Ok("<ok/>")});
    }
    // Unlike SigningServerTest::Run this adds no separator, so more must begin with " ;". It comes
    // last, which lets a row replace SIGNIP.
    BankRun Run(const std::string& message, const std::string& more = "") {
        const BankRun started = m_driver.Init(BankDriver::InitText(
            "PDS", "N", m_bank.Port(),
            "CMDSTR=/bank/ ;SIGNIP=127.0.0.1 ;SIGNPT=" + std::to_string(m_signer.Port()) + more));
        if (started.result != 0) return started;
        return m_driver.Request("TRSCOD=T1", message);
    }

    BankDriver m_driver;
    HttpBankPeer m_bank;
    SignServerPeer m_signer;
};

// Builds a message with a valid URLPARAM; flag "1" asks for signing, and rest is what remains for
// the bank once KPXDATA is cut out.
std::string PdsMessage(const std::string& flag, const std::string& rest) {
    return "<r><KPXDATA><URLPARAM>acctQuery</URLPARAM><SIGNFLAG>" + flag + "</SIGNFLAG></KPXDATA>" + rest + "</r>";
}

TEST_F(PdsTest, SignsEveryEqualSignStrThroughTheNcsignServer) {
    // The answer comes in pieces, so the adapter has to read on until it is complete. The blanks
    // around 0 and SG must be trimmed, since the bank body below expects a bare SG.
    m_signer.Answer(Mode::kInPieces, "<answer><result> 0 </result><data> SG </data></answer>", 4);
    const BankRun run =
        Run(PdsMessage("1", "<signStr>abc</signStr><x><signStr>abc</signStr></x><signStr>other</signStr>"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<ok/>", run.answer);
    // One request serves both fields that hold "abc": the first signStr is signed and its
    // signature replaces every signStr with the same text, while "other" stays.
    ASSERT_EQ(1u, m_signer.Requests().size());
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\t<ncsign>\r\n\t<type>1</type>\r\n\t<data>abc</data>\r\n"
              "</ncsign>",
              m_signer.Requests()[0]);
    ASSERT_EQ(1u, m_bank.RequestCount());
    // The target is CMDSTR, then URLPARAM, then the fixed ending: "/bank/" + "acctQuery" +
    // ".do?type=X".
    EXPECT_EQ("/bank/acctQuery.do?type=X", m_bank.LastRequest().target);
    EXPECT_EQ("<r><signStr>SG</signStr><x><signStr>SG</signStr></x><signStr>other</signStr></r>",
              m_bank.LastRequest().body);
}

TEST_F(PdsTest, WithoutTheFlagSendsTheFieldUnsigned) {
    const BankRun run = Run(PdsMessage("0", "<signStr>abc</signStr>"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_TRUE(m_signer.Requests().empty());
    EXPECT_EQ("<r><signStr>abc</signStr></r>", m_bank.LastRequest().body);
}

// One message that must not reach the bank. An empty signer reply stands in rows that fail without
// needing an answer.
struct PdsFailure {
    const char* name;
    SignServerPeer::Reply signer;
    std::string message;
    std::string more;
    std::string error;  // the beginning of the host's text
};

void PrintTo(const PdsFailure& row, std::ostream* os) { *os << row.name; }

// Opens the error text for an empty message and for a bad URLPARAM, while signing failures carry
// kPre.
const std::string kSend = "发送到对方银行失败,原因:";
// An answer without a result element is refused with an empty error code. SilentSigner sets
// SIGNTM=1 and expects a receive error, not an endless wait. SIGNIP must be a dotted address, as
// "localhost" fails at connect. URLPARAM becomes part of the target, so "../x" and "a?b=1" are
// refused: they would change the path or the query.
const PdsFailure kPdsFailures[] = {
    {"SignerRefuses", {Mode::kWhole, "<result>9</result>"}, PdsMessage("1", "<signStr>a</signStr>"), "",
     kPre + "签名结果错误，错误码：9"},
    {"SignerAnswersNoResult", {Mode::kWhole, "junk"}, PdsMessage("1", "<signStr>a</signStr>"), "",
     kPre + "签名结果错误，错误码："},
    {"EmptySignature", {Mode::kWhole, "<result>0</result><data> </data>"}, PdsMessage("1", "<signStr>a</signStr>"),
     "", kPre + "签名失败，签名数据为空！"},
    {"SilentSigner", {Mode::kStall, ""}, PdsMessage("1", "<signStr>a</signStr>"), " ;SIGNTM=1",
     kPre + "从签名服务器接收数据失败(recv): "},
    {"NoSignStr", {}, PdsMessage("1", "<x/>"), "", kPre + "没有携带需要签名的字段！"},
    {"SignerAddressNotDotted", {}, PdsMessage("1", "<signStr>a</signStr>"), " ;SIGNIP=localhost",
     kPre + "和签名服务器建立连接失败(connect): "},
    {"EmptyMessage", {}, "", "", kSend + "无KPX后台发来的请求报文"},
    {"NoUrlparam", {}, "<r><KPXDATA><SIGNFLAG>0</SIGNFLAG></KPXDATA></r>", "", kSend + "请求报文中缺失字段URLPARAM"},
    {"UrlparamClimbs", {}, "<r><KPXDATA><URLPARAM>../x</URLPARAM></KPXDATA></r>", "",
     kSend + "请求报文中URLPARAM含有非法字符"},
    {"UrlparamWithQuery", {}, "<r><KPXDATA><URLPARAM>a?b=1</URLPARAM></KPXDATA></r>", "",
     kSend + "请求报文中URLPARAM含有非法字符"},
};

class PdsFailureTest : public PdsTest, public ::testing::WithParamInterface<PdsFailure> {};

TEST_P(PdsFailureTest, SendsNothingToTheBank) {
    const PdsFailure& row = GetParam();
    m_signer.Answers({row.signer});
    const BankRun run = Run(row.message, row.more);
    EXPECT_EQ(1, run.result);
    EXPECT_EQ(0u, run.error.find(row.error)) << run.error;
    EXPECT_EQ(0u, m_bank.RequestCount());
}

INSTANTIATE_TEST_SUITE_P(, PdsFailureTest, ::testing::ValuesIn(kPdsFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PdsTest, ReceiptQueryHandsTheReceiptsOnButKeepsThemOutOfTheLog) {
    // Removes the <ok/> route from SetUp, which matches everything and could otherwise answer in
    // place of the receipts.
    m_bank.Clear();
    const std::string reply = "<a><receipt>R1X</receipt><receipt></receipt><receipt>R3X</receipt></a>";
    m_bank.RouteWhen(Any, {HttpBankPeer::Ok(reply)});
    const BankRun run = Run("<r><KPXDATA><URLPARAM>digitalReceiptQuery</URLPARAM></KPXDATA><q/></r>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(reply, run.answer);
    EXPECT_EQ("/bank/digitalReceiptQuery.do?type=X", m_bank.LastRequest().target);
    EXPECT_EQ("<r><q/></r>", m_bank.LastRequest().body);
    EXPECT_TRUE(m_driver.LogsWith("R1X").empty());
    EXPECT_TRUE(m_driver.LogsWith("R3X").empty());
    // The request is logged with KPXDATA still in it, though the bank receives the body without
    // it, and the log puts each element on its own line.
    EXPECT_FALSE(m_driver.LogsWith("[Request]: TRSCOD=T1\r\n<r>\r\n<KPXDATA>").empty());
    const std::vector<std::string> answers = m_driver.LogsWith("[Response]: \r\n");
    ASSERT_EQ(1u, answers.size());
    // Only receipts with content are replaced in the log. The empty one in the middle stays, which
    // shows that the replacement works element by element and does not run from the first opening
    // tag to the last closing one.
    EXPECT_NE(std::string::npos,
              answers[0].find("<receipt>电子回单内容过大，日志不显示</receipt>\r\n<receipt>\r\n</receipt>\r\n"
                              "<receipt>电子回单内容过大，日志不显示</receipt>"))
        << answers[0];
}

}  // namespace

// ZZB's receipts: a TRSCOD listed in DWLCOD asks the front end (an HTTP bank peer) for the
// receipt and picks the file up from DLPATH/FILEPATH, which the test fills.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

// A receipt request: its elements may stand anywhere in the message.
std::string Message(const std::string& name, const std::string& path) {
    // FILEPATH sits one level deeper than FILNAM on purpose, so finding both proves that the depth
    // does not matter.
    return "<r><TRANSCODE>T9</TRANSCODE><FILNAM>" + name + "</FILNAM><x><FILEPATH>" + path +
           "</FILEPATH></x><BUSETYPE>rcpt</BUSETYPE></r>";
}

// m_dl is built from the driver's folder, so m_driver must stay declared before it.
class ZzbReceiptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_front.Started()) << m_front.Error();
        ASSERT_TRUE(CreateDirectories((m_dl + "/in/d1").c_str()));
        // LGNPWD holds a blank to show how it is encoded in the URL, and DWLCOD lists two codes,
        // Q9 and RCPT, parted by "||".
        ASSERT_EQ(0, m_driver.Init(BankDriver::InitText("ZZB", "N", m_front.Port(),
                                                        "CMDSTR=/cfg ;LGNPWD=se cret ;DWLCOD=Q9||RCPT ;DLPATH=" + m_dl))
                         .result);
    }
    // Clears first, so that a call replaces the earlier answer. Any request matches; the tests
    // check the target afterwards.
    void FrontAnswers(const std::string& body) {
        m_front.Clear();
        m_front.RouteWhen([](const HttpRequest&) { return true; }, {HttpBankPeer::Ok(body)});
    }

    BankDriver m_driver;
    HttpBankPeer m_front;
    const std::string m_dl = m_driver.Dir() + "/dl";
};

// The message asks for r1.pdf under in\d1 while the disk holds in/d1/R1.PDF: letter case and
// backslash are bridged, and the host is told the name as it stands on disk.
TEST_F(ZzbReceiptTest, PicksUpTheFileInItsOwnSpellingAndDeletesIt) {
    FrontAnswers("<ok/>");
    // The length is given because the data holds a zero byte, at which a plain string literal
    // would end. The seven bytes show that the content is carried as binary.
    const std::string bytes("%PDF\0\xFFz", 7);
    testsupport::WriteFileBytes(m_dl + "/in/d1/R1.PDF", bytes);
    const BankRun run = m_driver.Request("TRSCOD=RCPT", Message("r1.pdf", "in\\d1"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?><root>\r\n\t<KPXDATA>\r\n\t\t<RETCOD>0</RETCOD>\r\n"
              "\t\t<ERRMSG></ERRMSG>\r\n\t\t<FILNAM>R1.PDF</FILNAM>\r\n\t\t<FILCOT>" + Base64Encode(bytes) +
                  "</FILCOT>\r\n\t</KPXDATA>\r\n</root>",
              run.answer);
    EXPECT_FALSE(FileExists(m_dl + "/in/d1/R1.PDF"));
    ASSERT_EQ(1u, m_front.RequestCount());
    const HttpRequest asked = m_front.LastRequest();
    // The front end gets the name as the message spelled it. The path comes from BUSETYPE, not
    // from the configured CMDSTR /cfg, and everything travels in the query with an empty body.
    EXPECT_EQ("/eb2e/rcpt.do?userPassword=se%20cret&fileName=r1.pdf&transCode=T9", asked.target);
    EXPECT_EQ("se cret", asked.QueryValue("userPassword"));
    EXPECT_EQ("", asked.body);
    // The log shows the request with the password masked; neither its encoded form nor the
    // receipt's content may appear there.
    EXPECT_FALSE(m_driver.LogsWith("CMDSTR:/eb2e/rcpt.do?userPassword=******&fileName=r1.pdf&transCode=T9").empty());
    EXPECT_TRUE(m_driver.LogsWith("se%20cret").empty());
    EXPECT_TRUE(m_driver.LogsWith(Base64Encode(bytes)).empty());

    // The first pick-up deleted the file, so the same question now fails.
    const BankRun again = m_driver.Request("TRSCOD=RCPT", Message("r1.pdf", "in/d1"));
    EXPECT_EQ(1, again.result);
    EXPECT_EQ("文件不存在", again.error);
    EXPECT_EQ("(null)", again.answer);
}

TEST_F(ZzbReceiptTest, AnEmptyFileIsAnEmptyReceipt) {
    // ERROR in capitals does not count as a refusal, whereas the failure row with xerrorx in small
    // letters does.
    FrontAnswers("<a>ERROR</a>");
    testsupport::WriteFileBytes(m_dl + "/in/d1/e.pdf", "");
    const BankRun run = m_driver.Request("TRSCOD=Q9", Message("e.pdf", "in/d1"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_NE(std::string::npos, run.answer.find("<FILCOT></FILCOT>"));
}

struct ReceiptFailure {
    const char* name;
    const char* trsCode;
    std::string message;
    std::string front;
    // Empty when the exact text does not matter; the test then asks only for some text.
    std::string error;
    // Mostly 1, because name and path are checked after the front end has answered. A bad BUSETYPE
    // gives 0: it becomes part of the URL and is refused before sending.
    std::size_t asked;  // requests the front end got
};

// Lets GoogleTest print a failing row by its name instead of its raw bytes.
void PrintTo(const ReceiptFailure& row, std::ostream* os) { *os << row.name; }

// The rows cover a refusing front end, a missing path, names and paths that would leave the DLPATH
// folder, a "?" that would start the query early, and a file that is not there.
const ReceiptFailure kFailures[] = {
    {"FrontSaysError", "RCPT", Message("r.pdf", "in"), "<a>xerrorx</a>", "请求失败", 1},
    {"NoFilePath", "RCPT", "<r><FILNAM>r.pdf</FILNAM><BUSETYPE>b</BUSETYPE></r>", "<ok/>",
     "请求报文中FILNAM/FILEPATH/DLPATH为空", 1},
    {"FilnamNotPlain", "RCPT", Message("a\\b", "in"), "<ok/>", "", 1},
    {"FilePathClimbs", "RCPT", Message("r.pdf", "../x"), "<ok/>", "", 1},
    {"FilePathAbsolute", "RCPT", Message("r.pdf", "/etc/x"), "<ok/>", "", 1},
    {"BusetypeWithQuery", "RCPT", "<r><BUSETYPE>a?b</BUSETYPE></r>", "<ok/>", "请求报文中BUSETYPE含有非法字符", 0},
    {"FileMissing", "RCPT", Message("none.pdf", "in"), "<ok/>", "文件不存在", 1},
};

class ZzbReceiptFailureTest : public ZzbReceiptTest, public ::testing::WithParamInterface<ReceiptFailure> {};

TEST_P(ZzbReceiptFailureTest, AnswersNothing) {
    const ReceiptFailure& row = GetParam();
    FrontAnswers(row.front);
    const BankRun run = m_driver.Request(std::string("TRSCOD=") + row.trsCode, row.message);
    EXPECT_EQ(1, run.result);
    if (row.error.empty()) {
        EXPECT_NE("", run.error);
    } else {
        EXPECT_EQ(row.error, run.error);
    }
    EXPECT_EQ("(null)", run.answer);
    EXPECT_EQ(row.asked, m_front.RequestCount());
}

// The row's name becomes part of the test's name, so it must be unique and hold no blanks or
// punctuation.
INSTANTIATE_TEST_SUITE_P(, ZzbReceiptFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A name with a wildcard would answer, and delete, whichever receipt of the folder it matches.
TEST_F(ZzbReceiptTest, WildcardNameIsRefusedAndNoReceiptTouched) {
    FrontAnswers("<ok/>");
    testsupport::WriteFileBytes(m_dl + "/in/d1/other.pdf", "x");
    // Each of the three patterns matches other.pdf, so a lookup that honoured wildcards would find
    // and delete it.
    for (const char* name : {"*", "*.pdf", "other.pd?"}) {
        const BankRun run = m_driver.Request("TRSCOD=RCPT", Message(name, "in/d1"));
        EXPECT_EQ(1, run.result) << name;
        EXPECT_EQ(std::string("文件名[") + name + "]不合法:含有通配符", run.error);
        EXPECT_EQ("(null)", run.answer);
    }
    EXPECT_TRUE(FileExists(m_dl + "/in/d1/other.pdf"));
}

// A code that differs in letter case is an ordinary request through the URL-password query.
TEST_F(ZzbReceiptTest, OtherCodesRunThePipeline) {
    FrontAnswers("<A/>");
    // rcpt is not the listed RCPT, so no file is looked for. The target is CMDSTR /cfg, then
    // BUSETYPE zB and .do, with URLPARAM after the password.
    const BankRun run = m_driver.Request(
        "TRSCOD=rcpt", "<r><KPXDATA><BUSETYPE>zB</BUSETYPE><URLPARAM>x=1</URLPARAM></KPXDATA><b/></r>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<A/>", run.answer);
    EXPECT_EQ("/cfgzB.do?userPassword=se%20cret&x=1", m_front.LastRequest().target);
}

}  // namespace

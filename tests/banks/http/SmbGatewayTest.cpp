// SMB's header-driven file gateway through the exported functions: the gateway is an HTTP bank
// peer whose answers are chosen by the request's actionrequest and filename header lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "banks/files/sftp/SftpFileFamily.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/QVProperty.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

// The names go in unescaped, so a row can plant a CR LF inside a fileName element. An empty vector
// still gives a well-formed "<mailbox></mailbox>", while an empty name gives an item whose
// fileName is empty; the two cases end a poll differently.
std::string Listing(const std::vector<std::string>& names) {
    std::string text = "<mailbox>";
    for (const std::string& name : names) text += "<item><fileName>" + name + "</fileName></item>";
    return text + "</mailbox>";
}

// The notice file answer for (name, body) pairs.
std::string Notice(const std::vector<std::pair<std::string, std::string>>& files, bool more) {
    // The expected text comes from the adapter's own BuildNoticeFileAnswer. Comparisons therefore
    // cover names, contents, their order and the more flag, and a change of the answer's layout
    // does not break them.
    std::vector<QVProperty> records;
    for (const auto& file : files) {
        QVProperty record;
        record.Set("FILNAM", file.first);
        record.Set("FILCNT", Base64Encode(file.second));
        records.push_back(record);
    }
    return Norvabank::fileexchange::BuildNoticeFileAnswer(records, more);
}

std::string ReadAllFile(const std::string& path) {
    std::string data;
    ReadWholeFile(path, data, "rb");
    return data;
}

// A test calls Init first, then adds routes with Lists and Serves, then drives the bank, and at
// the end reads back what the peer recorded. SetUp has to find the peer started, because Init puts
// its port into the init text.
class SmbGatewayTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_gateway.Started()) << m_gateway.Error(); }
    // The text in more is glued straight onto "DSTOID=out1", so it has to begin with its own
    // separator, as in " ;MAXFIL=12". Without it the addition would run into the value of DSTOID.
    void Init(const std::string& more = "") {
        const BankRun run = m_driver.Init(BankDriver::InitText(
            "SMB", "N", m_gateway.Port(),
            "CMDSTR=/gw ;USERID=u1 ;LGNPWD=Canary9pw ;DSTIID=in1 ;DSTOID=out1" + more));
        ASSERT_EQ(0, run.result) << run.error;
    }
    void Lists(const std::vector<std::string>& names) {
        m_gateway.RouteWhen([](const HttpRequest& r) { return r.Header("actionrequest") == "getmailbox"; },
                            {HttpBankPeer::Ok(Listing(names))});
    }
    void Serves(const std::string& name, HttpBankPeer::Answer answer) {
        // The lambda takes name by value because the peer runs it after Serves has returned, when
        // a reference to the argument could be dangling.
        m_gateway.RouteWhen(
            [name](const HttpRequest& r) { return r.Header("actionrequest") == "download" && r.Header("filename") == name; },
            {std::move(answer)});
    }
    // The list is taken from the requests and not from the answers, so a download answered with
    // status 500 is counted too, in the order in which it was asked for.
    std::vector<std::string> Downloaded() const {
        std::vector<std::string> names;
        for (const HttpRequest& r : m_gateway.Requests()) {
            if (r.Header("actionrequest") == "download") names.push_back(r.Header("filename"));
        }
        return names;
    }
    std::string Root(const std::string& rest) const { return m_driver.Dir() + "/root/" + rest; }

    BankDriver m_driver;
    HttpBankPeer m_gateway;
};

TEST_F(SmbGatewayTest, UploadSendsTheFileWithItsHeaderLinesAndAnswersBnkftppgk) {
    Init();
    // One route answers whatever arrives, so a request that should have been refused would be
    // answered and would show in RequestCount. The body holds <, > and & to prove that ERRMSG is
    // escaped in the answer.
    m_gateway.RouteWhen([](const HttpRequest&) { return true; }, {HttpBankPeer::Ok("ok <1> & done")});
    const BankRun run = m_driver.Request(
        "TRSCOD=UP", "<r><KPXDATA><FILENAME>up.txt</FILENAME><FILECONT>CanaryBody7</FILECONT></KPXDATA></r>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n\r\n<BNKFTPPGK>\r\n    <INFO>\r\n"
              "        <ERRMSG>ok &lt;1&gt; &amp; done</ERRMSG>\r\n        <RETCOD>0</RETCOD>\r\n"
              "        <FILENAME>up.txt</FILENAME>\r\n    </INFO>\r\n</BNKFTPPGK>",
              run.answer);
    const HttpRequest got = m_gateway.LastRequest();
    EXPECT_EQ("CanaryBody7", got.body);
    EXPECT_EQ("/gw", got.target);
    // An upload names DSTIID (in1) as its receiver; the poll test below expects DSTOID (out1)
    // there instead.
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"actionrequest", "upload"}, {"userid", "u1"},         {"password", "Canary9pw"}, {"receiverid", "in1"},
        {"filename", "up.txt"},      {"datatype", "BINARY"},   {"aprf", "PAIN"}};
    for (const auto& line : lines) EXPECT_EQ(line.second, got.Header(line.first)) << line.first;
    // Neither the body nor the password may reach a log. The log names the length instead:
    // CanaryBody7 is 11 bytes.
    EXPECT_TRUE(m_driver.LogsWith("CanaryBody7").empty());
    EXPECT_TRUE(m_driver.LogsWith("Canary9pw").empty());
    EXPECT_FALSE(m_driver.LogsWith("文件内容日志中不显示(11字节)").empty());

    const BankRun empty = m_driver.Request("TRSCOD=UP", "<r><KPXDATA><FILENAME>u</FILENAME></KPXDATA></r>");
    EXPECT_EQ(1, empty.result);
    EXPECT_EQ("预处理业务报文失败:KPX后台的请求报文格式不正确", empty.error);
    // The file name travels as a header line, so a CR LF inside it would add the line "X: 1" to
    // the request. The message has to fail before anything is sent, which is why the count below
    // is still 1 from the first upload.
    const BankRun broken = m_driver.Request(
        "TRSCOD=UP", "<r><KPXDATA><FILENAME>u\r\nX: 1</FILENAME><FILECONT>c</FILECONT></KPXDATA></r>");
    EXPECT_EQ(1, broken.result);
    EXPECT_EQ(1u, m_gateway.RequestCount());
}

TEST_F(SmbGatewayTest, PollHandsOverWhatFitsAndKeepsTheRestAside) {
    // The bodies sit on the edge of MAXFIL=12: 9 bytes make exactly 12 Base64 characters and are
    // handed over, while the 10 bytes of big.txt make 16 and go to Data/error.
    Init(" ;MAXFIL=12 ;ORIFIL=true");
    Lists({"a.txt", "dir/b.txt", "big.txt"});
    Serves("a.txt", HttpBankPeer::Ok("123456789"));
    Serves("dir/b.txt", HttpBankPeer::Ok("abcdefghi"));
    Serves("big.txt", HttpBankPeer::Ok("0123456789"));
    ASSERT_TRUE(CreateDirectories(Root("Data/error").c_str()));
    // A file of the same name already waits in Data/error. It has to survive, so the new one is
    // expected beside it as big.txt.1.
    testsupport::WriteFileBytes(Root("Data/error/big.txt"), "earlier");
    BankRun run = m_driver.GetNewNotice();
    EXPECT_EQ(0, run.result);
    // The file set aside does not raise the more flag. The answer keeps the listed name dir/b.txt,
    // while the saved copy below goes by its last component, b.txt.
    EXPECT_EQ(Notice({{"a.txt", "123456789"}, {"dir/b.txt", "abcdefghi"}}, false), run.answer);
    EXPECT_EQ((std::vector<std::string>{"a.txt", "dir/b.txt", "big.txt"}), Downloaded());
    EXPECT_EQ(9000, m_driver.Clock().Slept());
    EXPECT_EQ("earlier", ReadAllFile(Root("Data/error/big.txt")));
    EXPECT_EQ("0123456789", ReadAllFile(Root("Data/error/big.txt.1")));
    EXPECT_EQ("123456789", ReadAllFile(Root("Data/Save/SMB/a.txt")));
    EXPECT_EQ("abcdefghi", ReadAllFile(Root("Data/Save/SMB/b.txt")));
    for (const HttpRequest& r : m_gateway.Requests()) {
        EXPECT_EQ("", r.body);
        EXPECT_EQ("out1", r.Header("receiverid"));
        if (r.Header("actionrequest") == "getmailbox") {
            EXPECT_EQ("mailbox", r.Header("type"));
            EXPECT_EQ("POLLABLE", r.Header("listType"));
            EXPECT_FALSE(r.HasHeader("filename"));
        }
    }
    EXPECT_TRUE(m_driver.LogsWith("123456789").empty());

    // A second poll never replaces a saved copy.
    run = m_driver.GetNewNotice();
    EXPECT_EQ("123456789", ReadAllFile(Root("Data/Save/SMB/a.txt.1")));
}

// The field more is text for Init, while more_ is the flag expected in the notice answer. The list
// downloaded holds the names asked for and handed the ones answered, so a failed download is in
// the first and not in the second.
struct PollRow {
    const char* name;
    std::string more;
    std::vector<std::string> listed;
    std::vector<std::string> downloaded;
    std::vector<std::pair<std::string, std::string>> handed;  // empty: no answer
    bool more_;
};

// GoogleTest finds this by argument lookup and prints the row's name in its messages; without it
// the row would be shown as raw bytes.
void PrintTo(const PollRow& row, std::ostream* os) { *os << row.name; }

// FCHCNT=2 stops after f2 with the flag true, as f3 to f5 are still listed. In the MAXXML row,
// body-f1 is 7 bytes or 12 Base64 characters: it fits MAXFIL=12 and is handed over, then the scan
// ends with f2 left and the flag true. An empty name also ends the scan, but with the flag false.
// A name with a line break and a failed download are skipped, and f2 still follows.
const PollRow kPollRows[] = {
    {"FchcntTwoOfFive", " ;FCHCNT=2", {"f1", "f2", "f3", "f4", "f5"}, {"f1", "f2"}, {{"f1", "body-f1"}, {"f2", "body-f2"}},
     true},
    {"MaxxmlStopsAfterTheFileThatPassesIt", " ;MAXFIL=12 ;MAXXML=20", {"f1", "f2"}, {"f1"}, {{"f1", "body-f1"}}, true},
    {"EmptyNameStopsTheScan", "", {"f1", "", "f3"}, {"f1"}, {{"f1", "body-f1"}}, false},
    {"NameWithALineBreakIsNotAsked", "", {"x\r\nInjected: 1", "f2"}, {"f2"}, {{"f2", "body-f2"}}, false},
    {"GatewayErrorOnOneDownload", "", {"bad", "f2"}, {"bad", "f2"}, {{"f2", "body-f2"}}, false},
    {"NoFiles", "", {}, {}, {}, false},
    {"LocalNameNotPlainStillHandedOver", " ;ORIFIL=true", {"d/.."}, {"d/.."}, {{"d/..", "body-d/.."}}, false},
};

// SmbGatewayTest is already a testing::Test, so the parameter is added with WithParamInterface;
// TestWithParam would bring in a second Test base.
class SmbPollTest : public SmbGatewayTest, public ::testing::WithParamInterface<PollRow> {};

TEST_P(SmbPollTest, DownloadsAndAnswers) {
    const PollRow& row = GetParam();
    Init(row.more);
    Lists(row.listed);
    Serves("bad", HttpBankPeer::Status(500, "<e/>"));
    for (const std::string& name : row.listed) {
        if (name != "bad") Serves(name, HttpBankPeer::Ok("body-" + name));
    }
    // Tried after the routes by name.
    m_gateway.RouteWhen([](const HttpRequest& r) { return r.Header("actionrequest") == "download"; },
                        {HttpBankPeer::Ok("")});
    const BankRun run = m_driver.GetNewNotice();
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(row.handed.empty() ? std::string("(null)") : Notice(row.handed, row.more_), run.answer);
    EXPECT_EQ(row.downloaded, Downloaded());
    // Nothing here saves a copy: a name whose last component is not plain is not written.
    std::string any = "*";
    EXPECT_FALSE(FindFileName(Root("Data/Save/SMB"), any)) << any;
}

INSTANTIATE_TEST_SUITE_P(, SmbPollTest, ::testing::ValuesIn(kPollRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The copies' folder is named by BNKTYP: "SMB/../y" still reaches SMB, and is refused before a
// file is fetched, so none is taken from the mailbox and lost.
TEST_F(SmbGatewayTest, ABankTypeWithFolderLevelsFetchesNothingToKeepACopyOf) {
    // Init() of the fixture fixes the type to SMB, so the init text is built here by hand with
    // ORIFIL=true, which makes the copies' folder matter.
    ASSERT_EQ(0, m_driver.Init(BankDriver::InitText("SMB/../y", "N", m_gateway.Port(),
                                                    "CMDSTR=/gw ;USERID=u1 ;LGNPWD=p ;DSTIID=in1 ;DSTOID=out1 ;ORIFIL=true"))
                     .result);
    Lists({"f1"});
    Serves("f1", HttpBankPeer::Ok("body-f1"));
    const BankRun run = m_driver.GetNewNotice();
    EXPECT_EQ(0, run.result);
    EXPECT_EQ("(null)", run.answer);
    EXPECT_TRUE(Downloaded().empty());
    EXPECT_FALSE(m_driver.LogsWith("[GetNewNotice]: BNKTYP不合法:文件名[SMB/../y]不合法:含有路径分隔符").empty());
    // These are the places the type could lead to if its ".." were followed from Data, from
    // Data/Save or from the root.
    for (const char* escaped : {"Data/y", "Data/Save/y", "y"}) EXPECT_FALSE(PathExists(Root(escaped))) << escaped;
}

TEST_F(SmbGatewayTest, AFailedListNamesNothing) {
    Init();
    // The body is a good listing that names f1, so the status 500 alone has to make the poll give
    // it up. The route would answer a download as well, and Downloaded() would show it.
    m_gateway.RouteWhen([](const HttpRequest&) { return true; },
                        {HttpBankPeer::Status(500, Listing({"f1"}))});
    const BankRun run = m_driver.GetNewNotice();
    EXPECT_EQ(0, run.result);
    EXPECT_EQ("(null)", run.answer);
    EXPECT_TRUE(Downloaded().empty());
}

}  // namespace

// CEB through the exported functions: the form post to the message's URLPAM, uploads converted
// by the installation's conversion script (a fixture of the engine's subset) and carried by
// the file transfer, the file an answer names fetched from the dated folder, and the pause
// before time-limited requests on the fake clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "banks/http/CCebBank.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/ThreadContext.h"
#include "peers/FtpServerPeer.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// CR LF to LF, as the installation's script does.
const char kConvertScript[] =
    "Set fso = CreateObject(\"Scripting.FileSystemObject\")\n"
    "Set f = fso.OpenTextFile($$SRCFILE, 1)\n"
    "all = Replace(f.ReadAll, vbCrLf, vbLf)\n"
    "f.Close\n"
    "Set o = fso.OpenTextFile($$DESFILE, 2, True)\n"
    "o.Write all\n"
    "o.Close\n";
// The declaration expected before each posted message, with a blank before the closing question
// mark and a CR LF after it. Tests wrap it in std::string because two character arrays cannot be
// added.
const char kWireDeclaration[] = "<?xml version=\"1.0\" encoding=\"GBK\" ?>\r\n";

// Builds an upload whose KPXDATA block says where to post and what to store; <a/> stands outside
// the block and is what the bank still receives. Name and content go in unescaped, so callers
// write character references themselves.
std::string Upload(const std::string& name, const std::string& content) {
    return "<Root><KPXDATA><URLPAM>/up.do</URLPAM><BUSTYP>UPLOADFILE</BUSTYP><FILNAM>" + name + "</FILNAM><FILCOT>" +
           content + "</FILCOT></KPXDATA><a/></Root>";
}

class CebBankTest : public ::testing::Test {
protected:
    // Installs the conversion script before each test, since uploads cannot be converted without
    // it. UploadFailuresSendNothing later replaces or removes it.
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
        ASSERT_TRUE(CreateDirectories((Root() + "/script").c_str()));
        testsupport::WriteFileBytes(Root() + "/script/convertFile.vbs", kConvertScript);
    }
    // The local transfer unless told otherwise.
    void Init(const std::string& transfer = "") {
        // A transfer given by the caller replaces the local one completely, while folders,
        // download codes, the time-limited code T01 and its interval of 30 seconds stay the same
        // for all tests.
        const BankRun init = m_driver.Init(BankDriver::InitText(
            "CEB", "N", m_bank.Port(),
            "UPLPTH=" + Dir() + "/up ;DOWPTH=" + Dir() + "/down ;DWLCOD=D01|D02 ;TIMCOD=T01 ;DLDINV=30 ;" +
                (transfer.empty() ? "TRSTYP=3 ;DLPATH=" + Dir() + "/remote" : transfer)));
        ASSERT_EQ(0, init.result) << init.error;
    }
    std::string Dir() const { return m_driver.Dir(); }
    std::string Root() const { return m_driver.Dir() + "/root"; }

    BankDriver m_driver;
    HttpBankPeer m_bank;
};

TEST_F(CebBankTest, PostsTheMessageWithoutItsBlockToUrlpam) {
    Init();
    m_bank.Route("POST", "/svc.do", {HttpBankPeer::Ok("<A/>")});
    const BankRun run = m_driver.Request("TRSCOD=Q01", "<Root><KPXDATA><URLPAM>/svc.do</URLPAM></KPXDATA><a/></Root>");
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<A/>", run.answer);
    // The KPXDATA block only steers the adapter and is cut from what the bank gets.
    EXPECT_EQ(std::string(kWireDeclaration) + "<Root><a/></Root>", m_bank.LastRequest().body);
    EXPECT_EQ("application/x-www-form-urlencoded", m_bank.LastRequest().Header("Content-Type"));
}

TEST_F(CebBankTest, UrlpamAndFormTypeStayInTheThreadsParameters) {
    Init();
    m_bank.Route("POST", "/svc.do", {HttpBankPeer::Ok("<A/>")});
    struct Row {
        const char* name;
        std::string message;
        std::string cmdstr;  // the thread's CMDSTR afterwards
    };
    // The rows depend on their order. The second message cannot be parsed, so the thread keeps
    // /svc.do from the first; the third parses but names no URLPAM, which empties the value. Moved
    // to the front, the second row would find nothing to keep.
    const Row rows[] = {
        {"Named", "<Root><KPXDATA><URLPAM>/svc.do</URLPAM></KPXDATA><a/></Root>", "/svc.do"},
        {"NotXmlKeepsIt", "<Root><KPXDATA>", "/svc.do"},
        {"NoneEmptiesIt", "<Root><KPXDATA></KPXDATA><a/></Root>", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The result is not checked, because this test is about the parameters left on the thread.
        m_driver.Request("TRSCOD=Q01", row.message);
        const QVProperty params = ThreadContextMap::ParametersOrEmpty();
        EXPECT_EQ(row.cmdstr, params.Get("CMDSTR"));
        EXPECT_EQ("application/x-www-form-urlencoded", params.Get("CTNTYP"));
    }
}

// Builds the class directly, without the exported functions: both getters must then return null,
// so callers cannot count on a connector.
TEST(CebBankClassTest, BuiltWithoutAConnectorTypeItHasNoConnector) {
    const CCebBank bank;
    EXPECT_EQ(nullptr, bank.GetConnect());
    EXPECT_EQ(nullptr, bank.GetLoginInfo());
}

TEST_F(CebBankTest, UploadIsConvertedBeforeTheMessageGoes) {
    Init();
    m_bank.Route("POST", "/up.do", {HttpBankPeer::Ok("<A/>")});
    // A file left by an earlier failed conversion, or a link planted under the name, is neither
    // appended to nor written through: the temporary file is the request's own.
    ASSERT_TRUE(CreateDirectories((Dir() + "/up/temp").c_str()));
    testsupport::WriteFileBytes(Dir() + "/up/temp/p.txt", "old\r\n");
    testsupport::WriteFileBytes(Dir() + "/outside.txt", "outside");
    // If the adapter wrote to temp/q.txt by name, the data would land in outside.txt through this
    // link; the check on outside.txt below would show it.
    ASSERT_EQ(0, symlink((Dir() + "/outside.txt").c_str(), (Dir() + "/up/temp/q.txt").c_str()));
    // An XML parser turns a plain CR LF into LF, so the carriage return is written as a reference
    // to survive parsing. The content then reads l1, CR, LF, and the script reduces the pair to a
    // single LF.
    const BankRun run = m_driver.Request("TRSCOD=U01", Upload("p.txt", "l1&#13;\nCanaryCeb&#13;\n"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("l1\nCanaryCeb\n", testsupport::ReadFileBytes(Dir() + "/up/p.txt"));
    // The planted file keeps its old bytes although the upload has the same name, so the
    // conversion worked in some other file.
    EXPECT_EQ("old\r\n", testsupport::ReadFileBytes(Dir() + "/up/temp/p.txt"));
    const BankRun linked = m_driver.Request("TRSCOD=U01", Upload("q.txt", "l2&#13;\n"));
    EXPECT_EQ(0, linked.result) << linked.error;
    EXPECT_EQ("l2\n", testsupport::ReadFileBytes(Dir() + "/up/q.txt"));
    EXPECT_EQ("outside", testsupport::ReadFileBytes(Dir() + "/outside.txt"));
    // The distance from the first entry to the end iterator is the number of entries. Two means
    // that both uploads removed their own temporary files.
    const auto left = std::distance(std::filesystem::directory_iterator(Dir() + "/up/temp"),
                                    std::filesystem::directory_iterator());
    EXPECT_EQ(2, left);  // only the two planted names
    EXPECT_EQ(std::string(kWireDeclaration) + "<Root><a/></Root>", m_bank.LastRequest().body);
    // The second check is needed as well: the placeholder shows that the message was logged with
    // its content replaced, and not simply left out.
    for (const auto& entry : m_driver.Logs()) {
        EXPECT_EQ(std::string::npos, entry.text.find("CanaryCeb")) << entry.text;
    }
    EXPECT_FALSE(m_driver.LogsWith("<FILCOT>文件内容日志中不显示(").empty());
}

TEST_F(CebBankTest, UploadFailuresSendNothing) {
    Init();
    struct Row {
        const char* name;
        std::string script;  // empty: no script installed
        std::string message;
        std::string error;  // its beginning
    };
    const std::string pre = "预处理业务报文失败:";
    // The first three rows fail in the conversion, the last two in the message while the script is
    // good. The third script gets through its first line and stops at the second, where it opens a
    // path other than its source and target.
    const Row rows[] = {
        {"NoScript", "", Upload("p.txt", "l1"), pre + "执行转unix文件失败:转化unix文本VB脚本丢失"},
        {"ScriptStops", "x = (\n", Upload("p.txt", "l1"), pre + "执行转unix文件失败:执行VB脚本发布错误，原因:stopped at line 1"},
        {"ScriptReachesAnotherFile",
         "Set fso = CreateObject(\"Scripting.FileSystemObject\")\n"
         "Set o = fso.OpenTextFile(\"" +
             Dir() + "/outside\", 2, True)\n",
         Upload("p.txt", "l1"), pre + "执行转unix文件失败:执行VB脚本发布错误，原因:stopped at line 2"},
        {"NameWithFolder", kConvertScript, Upload("../p.txt", "l1"), pre + "上传文件名不合法："},
        {"NotXml", kConvertScript, "<Root><KPXDATA>", pre + "加载XML数据失败"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The script is set afresh for each row, because the first one deletes the file that SetUp
        // installed.
        if (row.script.empty()) {
            std::remove((Root() + "/script/convertFile.vbs").c_str());
        } else {
            testsupport::WriteFileBytes(Root() + "/script/convertFile.vbs", row.script);
        }
        const BankRun run = m_driver.Request("TRSCOD=U01", row.message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(0u, run.error.find(row.error)) << run.error;
    }
    // Checked once after the loop, so it covers all rows: a failed preparation must end the
    // request before anything is posted. The script that tried to write elsewhere must not have
    // created its file either.
    EXPECT_EQ(0u, m_bank.RequestCount());
    EXPECT_FALSE(PathExists(Dir() + "/outside"));
}

TEST_F(CebBankTest, AnswerNamingAFileGetsItsContent) {
    Init();
    // The day is fixed and the test sets no clock, so the folder name has to agree with the
    // driver's starting date.
    ASSERT_TRUE(CreateDirectories((Dir() + "/remote/2026-12-21").c_str()));
    testsupport::WriteFileBytes(Dir() + "/remote/2026-12-21/f.txt", "abc");
    struct Row {
        const char* name;
        const char* code;
        std::string answer;
        std::string hostGets;
    };
    // The content is put behind the file name inside success: plain for Q01, in base64 for D02,
    // which is in DWLCOD. The root loses all its attributes, a="1" as well as the namespace, even
    // when no file is named; an empty success gets no FILCOT.
    const Row rows[] = {
        {"Raw", "Q01", "<Root><success>f.txt</success></Root>",
         "<Root><success>f.txt<FILCOT>abc</FILCOT></success></Root>"},
        {"Base64ForDownloadCodes", "D02", "<Root><success>f.txt</success></Root>",
         "<Root><success>f.txt<FILCOT>YWJj</FILCOT></success></Root>"},
        {"NamespaceCut", "Q01", "<Root xmlns=\"urn:x\" a=\"1\"><success>f.txt</success></Root>",
         "<Root><success>f.txt<FILCOT>abc</FILCOT></success></Root>"},
        {"NoFileNamed", "Q01", "<Root xmlns=\"urn:x\"><success></success><b>1 2</b></Root>",
         "<Root><success></success><b>1 2</b></Root>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing before the new route gives each row its own answer.
        m_bank.Clear();
        m_bank.Route("POST", "/q.do", {HttpBankPeer::Ok(row.answer)});
        const BankRun run = m_driver.Request(std::string("TRSCOD=") + row.code,
                                             "<Root><KPXDATA><URLPAM>/q.do</URLPAM></KPXDATA></Root>");
        EXPECT_EQ(0, run.result) << run.error;
        EXPECT_EQ(row.hostGets, run.answer);
    }
    // The fetched file also stays in the download folder, under the same dated name as at the
    // source.
    EXPECT_EQ("abc", testsupport::ReadFileBytes(Dir() + "/down/2026-12-21/f.txt"));

    // The name comes from the bank's answer, and one that leads out of the dated folder is
    // refused: the request fails although the bank replied.
    m_bank.Route("POST", "/q.do", {HttpBankPeer::Ok("<Root><success>../f.txt</success></Root>")});
    const BankRun refused = m_driver.Request("TRSCOD=Q01", "<Root><KPXDATA><URLPAM>/q.do</URLPAM></KPXDATA></Root>");
    EXPECT_EQ(1, refused.result);
    EXPECT_EQ(0u, refused.error.find("返回业务报文处理失败,原因： 下载文件名不合法：")) << refused.error;
}

TEST_F(CebBankTest, TimeLimitedRequestsKeepTheirInterval) {
    Init();
    m_bank.Route("POST", "/q.do", {HttpBankPeer::Ok("<A/>")});
    const std::string message = "<Root><KPXDATA><URLPAM>/q.do</URLPAM></KPXDATA></Root>";
    testsupport::FakeClock& clock = m_driver.Clock();
    // Forty seconds exceed the interval of 30, so the first T01 request goes without a pause.
    clock.SleepMillis(40000);
    // Slept also counts the test's own sleeps, so the total is taken after them and only the
    // adapter's pause shows as a difference.
    std::int64_t before = clock.Slept();
    ASSERT_EQ(0, m_driver.Request("TRSCOD=T01", message).result);
    EXPECT_EQ(before, clock.Slept());

    clock.SleepMillis(10000);
    before = clock.Slept();
    ASSERT_EQ(0, m_driver.Request("TRSCOD=T01", message).result);
    // Ten of the 30 seconds have passed since the last T01 request, which leaves 20 seconds to
    // wait.
    EXPECT_EQ(before + 20000, clock.Slept());

    before = clock.Slept();
    // Q01 is not in TIMCOD, so it goes at once even though a T01 request has just been sent.
    ASSERT_EQ(0, m_driver.Request("TRSCOD=Q01", message).result);
    EXPECT_EQ(before, clock.Slept());
}

// Grouped with the other suites of the FTP peer.
class CebBankFtpTest : public CebBankTest {};

TEST_F(CebBankFtpTest, UploadReachesTheUploadsFolderOfTheFtpServer) {
    peers::FtpServerPeer& server = peers::FtpServerPeer::Shared();
    ASSERT_TRUE(server.Started()) << server.StartError();
    // The uploads folder has to exist below the server's home before the transfer.
    ASSERT_TRUE(CreateDirectories((server.Home() + "/uploads").c_str()));
    Init(std::string("TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=") + std::to_string(server.Port()) +
         " ;TRSUSR=" + peers::FtpServerPeer::User() + " ;TRSPWD=" + peers::FtpServerPeer::Password());
    m_bank.Route("POST", "/up.do", {HttpBankPeer::Ok("<A/>")});
    // The plain CR LF may already become LF when the XML is parsed; the file on the server must
    // have LF endings in either case.
    const BankRun run = m_driver.Request("TRSCOD=U01", Upload("p.txt", "l1\r\nl2\r\n"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("l1\nl2\n", testsupport::ReadFileBytes(server.Home() + "/uploads/p.txt"));
}

}  // namespace

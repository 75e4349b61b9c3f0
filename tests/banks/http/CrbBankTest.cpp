// CRB through the exported functions: the download service's GET and its answers, the upload
// dropped into UPPATH before the ordinary request.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// Sends messages whose KPXDATA block asks for a file transfer and checks what reaches the HTTP
// peer, the disk, the log and the caller. A download turns into a GET whose target is built from
// the message, and the body received is returned in Base64 inside an XML answer. An upload writes
// its files into UPPATH first and then posts the message without the block, so an upload that
// fails leaves the bank without a request. When both flags are set, the download wins.
const char kTarget[] = "/presystem/download?action=getFile&id=7&t=x";
const std::string kDownload =
    "<R><KPXDATA><DOWNLOADFLAG>1</DOWNLOADFLAG><DOWNLOADNAME>getFile</DOWNLOADNAME><PARAM0>id=7</PARAM0>"
    "<PARAM1>t=x</PARAM1></KPXDATA></R>";

// Base64 lets any bytes travel inside the XML text; abc becomes YWJj. The expected answer is
// compared whole, so line breaks and tabs count.
std::string FileAnswer(const std::string& content) {
    return "<KPXDATA>\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG>成功下载文件</ERRMSG>\r\n\t<FILECONT>" +
           Base64Encode(content) + "</FILECONT>\r\n</KPXDATA>";
}

class CrbBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
        const BankRun init =
            m_driver.Init(BankDriver::InitText("CRB", "N", m_bank.Port(), "CMDSTR=/crb ;UPPATH=" + UpPath()));
        ASSERT_EQ(0, init.result) << init.error;
    }
    std::string UpPath() const { return m_driver.Dir() + "/up"; }
    std::string Url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(m_bank.Port()) + target;
    }

    BankDriver m_driver;
    HttpBankPeer m_bank;
};

// A failed download gives result 1, the text "(null)" as the answer and the reason in error. This
// differs from a success, where RETCOD inside the answer reports the outcome.
TEST_F(CrbBankTest, DownloadAnswers) {
    struct Row {
        const char* name;
        HttpBankPeer::Answer answer;
        int result;
        std::string hostGets;
        std::string error;
    };
    // The download depends on a Content-Length above zero. Chunked and NoLength send none and
    // EmptyBody sends 0, so the three share one error even though two of them carry data. An HTTP
    // error status and a dropped connection have texts of their own, both naming the full URL.
    const Row rows[] = {
        {"WithLength", HttpBankPeer::Ok("abc"), 0, FileAnswer("abc"), ""},
        {"CrLfKeptByteForByte", HttpBankPeer::Ok("l1\r\nl2\r\n"), 0, FileAnswer("l1\r\nl2\r\n"), ""},
        {"LfOnly", HttpBankPeer::Ok("l1\nl2"), 0, FileAnswer("l1\nl2"), ""},
        {"NotFound", HttpBankPeer::Status(404, "gone"), 1, "(null)",
         "http下载文件失败,原因： 打开" + Url(kTarget) + "出错"},
        {"Chunked", HttpBankPeer::Chunked("abcdefghij", 3), 1, "(null)",
         "http下载文件失败,原因： 获取文件长度出错或者长度为0"},
        {"NoLength", HttpBankPeer::UntilClose("abc"), 1, "(null)",
         "http下载文件失败,原因： 获取文件长度出错或者长度为0"},
        {"EmptyBody", HttpBankPeer::Ok(""), 1, "(null)", "http下载文件失败,原因： 获取文件长度出错或者长度为0"},
        {"HungUp", HttpBankPeer::HangUp(), 1, "(null)", "http下载文件失败,原因： 访问" + Url(kTarget) + "异常"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing drops the previous row's route and count, so the count of 1 below holds per
        // row. For HungUp it also shows that the GET is not repeated.
        m_bank.Clear();
        m_bank.RouteTarget(kTarget, {row.answer});
        const BankRun run = m_driver.Request("TRSCOD=D01", kDownload);
        EXPECT_EQ(row.result, run.result);
        EXPECT_EQ(row.hostGets, run.answer);
        EXPECT_EQ(row.error, run.error);
        ASSERT_EQ(1u, m_bank.RequestCount());
        EXPECT_EQ("GET", m_bank.LastRequest().method);
        EXPECT_EQ("", m_bank.LastRequest().body);
    }
}

TEST_F(CrbBankTest, DownloadTargets) {
    struct Row {
        const char* name;
        std::string items;
        std::string target;
    };
    // Items are read from PARAM0 upwards and end at the first gap, so PARAM1 alone is ignored. The
    // action is percent-encoded from the raw XML text: "&amp;" is not unescaped and becomes
    // "%26amp%3B". A PARAM item goes out as written, so "%41" is not encoded a second time.
    const Row rows[] = {
        {"NoParam0StopsTheItems", "<DOWNLOADNAME>getFile</DOWNLOADNAME><PARAM1>t=x</PARAM1>",
         "/presystem/download?action=getFile"},
        {"ActionIsEncoded", "<DOWNLOADNAME>a&amp;b=c d</DOWNLOADNAME><PARAM0>k=%41</PARAM0>",
         "/presystem/download?action=a%26amp%3Bb%3Dc%20d&k=%41"},
        {"WithUploadFlagStillADownload",
         "<FILEFLAG>1</FILEFLAG><FILENAME>n.txt</FILENAME><FILECONTENT>YWJj</FILECONTENT>"
         "<DOWNLOADNAME>g</DOWNLOADNAME>",
         "/presystem/download?action=g"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_bank.Clear();
        m_bank.RouteTarget(row.target, {HttpBankPeer::Ok("x")});
        const BankRun run =
            m_driver.Request("TRSCOD=D01", "<R><KPXDATA><DOWNLOADFLAG>1</DOWNLOADFLAG>" + row.items + "</KPXDATA></R>");
        EXPECT_EQ(0, run.result) << run.error;
        EXPECT_EQ(FileAnswer("x"), run.answer);
        EXPECT_EQ(row.target, m_bank.LastRequest().target);
    }
    // The third row carried a complete upload as well; its file must not appear, because the
    // download flag takes precedence.
    EXPECT_FALSE(PathExists(UpPath() + "/n.txt"));
}

// PARAM items are not encoded, so a space in one would end the target early and turn the rest into
// part of the request line. The item is therefore refused before anything is sent, and the error
// names it.
TEST_F(CrbBankTest, QueryItemThatWouldBreakTheRequestLineIsRefused) {
    const BankRun run = m_driver.Request("TRSCOD=D01",
                                         "<R><KPXDATA><DOWNLOADFLAG>1</DOWNLOADFLAG><DOWNLOADNAME>g</DOWNLOADNAME>"
                                         "<PARAM0>a=1 HTTP/1.1</PARAM0></KPXDATA></R>");
    EXPECT_EQ(1, run.result);
    EXPECT_NE(std::string::npos, run.error.find("PARAM0")) << run.error;
    EXPECT_EQ(0u, m_bank.RequestCount());
}

TEST_F(CrbBankTest, UploadWritesTheFileAndSendsTheMessageWithoutItsBlock) {
    m_bank.Route("POST", "/crb", {HttpBankPeer::Ok("<A/>")});
    const std::string message = "<R><h>1</h><KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>f.zip</FILENAME><FILECONTENT>" +
                                Base64Encode("PK-canary") + "</FILECONTENT><FILEPLAINTEXT>" + Base64Encode("plain") +
                                "</FILEPLAINTEXT></KPXDATA></R>";
    const BankRun run = m_driver.Request("TRSCOD=U01", message);
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<A/>", run.answer);
    EXPECT_EQ("<R><h>1</h></R>", m_bank.LastRequest().body);
    EXPECT_EQ("PK-canary", testsupport::ReadFileBytes(UpPath() + "/f.zip"));
    EXPECT_EQ("plain", testsupport::ReadFileBytes(UpPath() + "/f.txt"));
    for (const auto& entry : m_driver.Logs()) {
        EXPECT_EQ(std::string::npos, entry.text.find(Base64Encode("PK-canary"))) << entry.text;
    }

    // An upper-case extension gets no companion; an existing file is replaced.
    m_driver.Request("TRSCOD=U01", "<R><KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>g.ZIP</FILENAME><FILECONTENT>" +
                                       Base64Encode("z") + "</FILECONTENT><FILEPLAINTEXT>" + Base64Encode("p") +
                                       "</FILEPLAINTEXT></KPXDATA></R>");
    // The extension is compared case-sensitively: g.ZIP is written, but its FILEPLAINTEXT is left
    // out.
    EXPECT_EQ("z", testsupport::ReadFileBytes(UpPath() + "/g.ZIP"));
    EXPECT_FALSE(PathExists(UpPath() + "/g.txt"));
}

// Links planted at the upload's name and at its companion's are replaced, never written through.
TEST_F(CrbBankTest, UploadReplacesALinkAtEitherName) {
    m_bank.Route("POST", "/crb", {HttpBankPeer::Ok("<A/>")});
    const std::string victim = m_driver.Dir() + "/victim.dat";
    testsupport::WriteFileBytes(victim, "victim");
    ASSERT_TRUE(CreateDirectories(UpPath().c_str()));
    // Both names point to the same victim file, so writing through either link would change its
    // content.
    for (const char* name : {"/f.zip", "/f.txt"}) ASSERT_EQ(0, symlink(victim.c_str(), (UpPath() + name).c_str()));
    const BankRun run = m_driver.Request("TRSCOD=U01", "<R><KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>f.zip</FILENAME>"
                                                       "<FILECONTENT>" + Base64Encode("PK") + "</FILECONTENT>"
                                                       "<FILEPLAINTEXT>" + Base64Encode("plain") +
                                                       "</FILEPLAINTEXT></KPXDATA></R>");
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("victim", testsupport::ReadFileBytes(victim));
    // The link is checked directly for f.zip only. For f.txt the proof is indirect: it reads
    // "plain" while the victim still holds its old text.
    EXPECT_FALSE(IsSymbolicLink(UpPath() + "/f.zip"));
    EXPECT_EQ("PK", testsupport::ReadFileBytes(UpPath() + "/f.zip"));
    EXPECT_EQ("plain", testsupport::ReadFileBytes(UpPath() + "/f.txt"));
}

// The errors are compared by their beginning, which leaves room for details after it. No route is
// set up, as no row may get as far as the post.
TEST_F(CrbBankTest, UploadFailuresSendNothing) {
    struct Row {
        const char* name;
        std::string fields;
        std::string error;
    };
    const Row rows[] = {
        {"NoContent", "<FILENAME>f.txt</FILENAME>", "上传文件内容为空"},
        {"NoName", "<FILECONTENT>YWJj</FILECONTENT>", "上传文件名为空！"},
        {"NameWithFolder", "<FILENAME>../f.txt</FILENAME><FILECONTENT>YWJj</FILECONTENT>", "上传文件名不合法"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BankRun run =
            m_driver.Request("TRSCOD=U01", "<R><KPXDATA><FILEFLAG>1</FILEFLAG>" + row.fields + "</KPXDATA></R>");
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(0u, run.error.find(row.error)) << run.error;
        EXPECT_EQ("(null)", run.answer);
    }
    EXPECT_EQ(0u, m_bank.RequestCount());
    // Seen from UPPATH, ../f.txt is this path one folder up, where a name used unchecked would
    // have put the file.
    EXPECT_FALSE(PathExists(m_driver.Dir() + "/f.txt"));
}

TEST_F(CrbBankTest, DownloadedContentNeverReachesTheLog) {
    m_bank.RouteTarget(kTarget, {HttpBankPeer::Ok("CanaryCrbFile")});
    const BankRun run = m_driver.Request("TRSCOD=D01", kDownload);
    ASSERT_EQ(0, run.result) << run.error;
    // The placeholder must be found first. Without it the search below would also pass if the
    // answer had not been logged at all.
    EXPECT_FALSE(m_driver.LogsWith("<FILECONT>文件内容不显示</FILECONT>").empty());
    for (const auto& entry : m_driver.Logs()) {
        EXPECT_EQ(std::string::npos, entry.text.find(Base64Encode("CanaryCrbFile"))) << entry.text;
    }
}

}  // namespace

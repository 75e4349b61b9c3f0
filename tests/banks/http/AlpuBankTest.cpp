// ALP/U through the exported functions: the host's message as the query of a body-less request,
// the bill download from the address in the platform's answer (a second peer serves the ZIP,
// over http and over https of the test authority), and the hand-over of the detail file.
#include <gtest/gtest.h>

#include <string>

#include "banks/http/CAlpuBank.h"
#include "support/ClosedPort.h"
#include "support/ZipFiles.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "peers/ServerProcess.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// URLPAM becomes the query as it stands, so the peer has to expect /api?m=q&d=1. Its ampersand is
// not escaped as XML, and the tests rely on it arriving unchanged.
const char kDownloadMessage[] = "<R><KPXDATA><BUSTYP>BILL</BUSTYP><URLPAM>m=q&d=1</URLPAM></KPXDATA></R>";
// The raw offsets are 0 for the comment line, 3 for H, 5 for l1, 8 for l2 and 11 for the end. The
// hand-over tests count in these bytes, so a changed character here shifts their CURBYTE values.
const std::string kDetail = "#c\nH\nl1\nl2\n";
const std::string kSummary = "sum,CanaryAlpSummary\n";

// The address is pasted in without escaping, so callers pass it already escaped for JSON, with
// each slash written as \/.
std::string PlatformAnswer(const std::string& address) {
    return "{\"alipay_data_dataservice_bill_downloadurl_query_response\":{\"code\":\"10000\",\"bill_download_url\":\"" +
           address + "\"},\"sign\":\"s\"}";
}

// ORICONTENT carries the platform's whole reply in Base64, on failure too. errmsg and fileName go
// in unescaped, so they must hold no quote or backslash.
std::string DownloadAnswer(const std::string& retcod, const std::string& summary, const std::string& errmsg,
                           const std::string& fileName, const std::string& reply) {
    return "{\"KPXDATA\":{\"DTLSUMCONT\":\"" + (summary.empty() ? "" : Base64Encode(summary)) + "\",\"ERRMSG\":\"" +
           errmsg + "\",\"FILENAME\":\"" + fileName + "\",\"ORICONTENT\":\"" + Base64Encode(reply) +
           "\",\"RETCOD\":\"" + retcod + "\"}}";
}

// A fileName that is not empty tells the host to ask again from curbyte. An empty one marks the
// last piece or a failure.
std::string PieceAnswer(const std::string& curbyte, const std::string& piece, const std::string& fileName,
                        const std::string& retcod = "0", const std::string& errmsg = "") {
    return "{\"KPXDATA\":{\"CURBYTE\":\"" + curbyte + "\",\"ERRMSG\":\"" + errmsg + "\",\"FILCOT\":\"" +
           Base64Encode(piece) + "\",\"FILENAME\":\"" + fileName + "\",\"RETCOD\":\"" + retcod + "\"}}";
}

std::string HandOver(const std::string& fileName, const std::string& curbyte) {
    return "<R><KPXDATA><BUSTYP>PIECE</BUSTYP><FILENAME>" + fileName + "</FILENAME><CURBYTE>" + curbyte +
           "</CURBYTE></KPXDATA></R>";
}

// Two peers keep the bank's interface (m_api) apart from the file server (m_files), so a test can
// count the requests each of them got. Tests call Init themselves, because some need other
// settings or an environment variable first.
class AlpuBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_api.Started()) << m_api.Error();
        ASSERT_TRUE(m_files.Started()) << m_files.Error();
    }
    // The text in more is joined straight after the last value, so it must begin with its own
    // separator, as in " ;CONLEN=1". A failed assertion here leaves only Init; the calling test
    // runs on.
    void Init(const std::string& more = "") {
        const BankRun init = m_driver.Init(BankDriver::InitText(
            "ALP", "U", m_api.Port(),
            "CMDSTR=/api ;BILBUS=BILL ;BLUPBS=PIECE ;BILPAT=" + Bills() + " ;SMNAM1=_detail|DTL ;SMNAM2=_sum" + more));
        ASSERT_EQ(0, init.result) << init.error;
    }
    std::string Bills() const { return m_driver.Dir() + "/bills"; }
    // The ZIP's name comes from the downloadFileName parameter, not from the path. D.csv.zip loses
    // its last extension and gives the folder and answer name D.csv.
    std::string FilesAddress(int port, const std::string& scheme = "http") const {
        return scheme + ":\\/\\/127.0.0.1:" + std::to_string(port) + "\\/dl?downloadFileName=D.csv.zip&x=1";
    }
    // The working file lies beside the bills folder, not in it, so it cannot disturb checks on
    // what the module leaves there.
    std::string Archive(const ziptest::Entries& entries) const {
        return ziptest::ZipBytes(m_driver.Dir() + "/made.zip", entries);
    }
    void ExpectInNoLog(const std::string& canary) const {
        for (const auto& entry : m_driver.Logs()) {
            EXPECT_EQ(std::string::npos, entry.text.find(canary)) << entry.text;
        }
    }

    BankDriver m_driver;
    HttpBankPeer m_api;
    HttpBankPeer m_files;
};

TEST_F(AlpuBankTest, OrdinaryRequestIsTheQueryOfABodylessRequest) {
    Init();
    // RouteTarget matches the target with its query, so the answer arrives only if the message was
    // appended to CMDSTR unchanged.
    m_api.RouteTarget("/api?a=1&b=2", {HttpBankPeer::Ok("{\"r\":1}")});
    const BankRun run = m_driver.Request("TRSCOD=Q01", "a=1&b=2");
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("{\"r\":1}", run.answer);
    EXPECT_EQ("", m_api.LastRequest().body);
}

TEST_F(AlpuBankTest, BillDownloadUnpacksTheArchiveAndTheDetailIsHandedOver) {
    Init();
    const std::string reply = PlatformAnswer(FilesAddress(m_files.Port()));
    m_api.RouteTarget("/api?m=q&d=1", {HttpBankPeer::Ok(reply, "application/json")});
    m_files.RouteTarget(
        "/dl?downloadFileName=D.csv.zip&x=1",
        {HttpBankPeer::Ok(Archive({{"in/D_detail.csv", kDetail}, {"D_sum.csv", kSummary}}), "application/zip")});
    // The download returns the summary at once but only the name of the detail, which stays
    // unpacked on disk until PIECE requests fetch it.
    const BankRun run = m_driver.Request("TRSCOD=BILL", kDownloadMessage);
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(DownloadAnswer("0", kSummary, "", "D.csv", reply), run.answer);
    EXPECT_EQ("GET", m_files.LastRequest().method);
    // The entry keeps its subfolder under D.csv, and its bytes are stored unconverted; line ends
    // change only at the hand-over.
    EXPECT_EQ(kDetail, testsupport::ReadFileBytes(Bills() + "/D.csv/in/D_detail.csv"));

    const BankRun piece = m_driver.Request("TRSCOD=PIECE", HandOver("D.csv", "0"));
    EXPECT_EQ(0, piece.result);
    // FILCOT decodes to H, l1 and l2, each ended by CRLF, with the #c line dropped. CURBYTE 11
    // counts the raw file including that comment (3+2+3+3); that the converted text is also 11
    // bytes long is a coincidence.
    EXPECT_EQ(
        "{\"KPXDATA\":{\"CURBYTE\":\"11\",\"ERRMSG\":\"\",\"FILCOT\":\"SA0KbDENCmwyDQo=\",\"FILENAME\":\"\","
        "\"RETCOD\":\"0\"}}",
        piece.answer);
    // Handing over the last piece removes both the archive and the unpacked folder.
    EXPECT_FALSE(PathExists(Bills() + "/D.csv.zip"));
    EXPECT_FALSE(PathExists(Bills() + "/D.csv"));
    EXPECT_EQ(1u, m_api.RequestCount());  // the hand-over reaches no bank
    ExpectInNoLog("CanaryAlpSummary");
    ExpectInNoLog(Base64Encode(kSummary));
    ExpectInNoLog("SA0KbDENCmwyDQo=");
    // The log names the member with its size, here 21 bytes, in place of the content. This also
    // proves that the member was logged at all, so the searches above did not pass on empty logs.
    EXPECT_FALSE(
        m_driver.LogsWith("\"DTLSUMCONT\":\"文件内容日志中不显示(" + std::to_string(kSummary.size()) + "字节)\"")
            .empty());
}

TEST_F(AlpuBankTest, ArchiveOverHttpsAndAnHttpsInTheQueryOnly) {
    HttpsTestPeers https;
    ASSERT_EQ("", https.Error());
    HttpBankPeer secure(https);
    ASSERT_TRUE(secure.Started()) << secure.Error();
    // The variable must stay set while the requests run, since the secure peer's certificate comes
    // from the test authority.
    testsupport::ScopedEnv ca("NORVABANK_CA_FILE", https.CaFile().c_str());
    Init();
    const std::string zip = Archive({{"D_detail.csv", kDetail}, {"D_sum.csv", "s"}});
    // The second address is plain http with "https" only in its query. The scheme has to be read
    // from the start of the address; a search for "https" anywhere would attempt TLS with a plain
    // peer.
    const std::string addresses[] = {
        FilesAddress(secure.Port(), "https"),
        "http:\\/\\/127.0.0.1:" + std::to_string(m_files.Port()) + "\\/dl?downloadFileName=D.csv.zip&u=https",
    };
    secure.Route("GET", "/dl", {HttpBankPeer::Ok(zip)});
    m_files.Route("GET", "/dl", {HttpBankPeer::Ok(zip)});
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        m_api.Clear();
        m_api.RouteTarget("/api?m=q&d=1", {HttpBankPeer::Ok(PlatformAnswer(address))});
        // The first round's D.csv folder was never handed over, so the second round unpacks where
        // a folder of that name already exists.
        const BankRun run = m_driver.Request("TRSCOD=BILL", kDownloadMessage);
        EXPECT_EQ(0, run.result) << run.error;
        EXPECT_EQ(DownloadAnswer("0", "s", "", "D.csv", PlatformAnswer(address)), run.answer);
    }
    EXPECT_EQ(1u, secure.RequestCount());
    EXPECT_EQ(1u, m_files.RequestCount());
}

TEST_F(AlpuBankTest, BillDownloadFailuresAreAnswersWithRetcodOne) {
    Init();
    const std::string port = std::to_string(m_files.Port());
    struct Row {
        const char* name;
        std::string reply;
        HttpBankPeer::Answer archive;
        std::string errmsg;  // the whole text, or its beginning when it ends in "*"
    };
    // The rows fail at successive steps: reading the reply, taking the name, connecting,
    // unpacking, finding both files. NoMember has a bill_download_url under the wrong parent.
    // NotAnArchive shows that a 403 body is treated as an archive and fails in unpacking. In the
    // last row one file matches both _detail and _sum, which does not count as two files.
    const Row rows[] = {
        {"NoMember", "{\"other\":{\"bill_download_url\":\"http:\\/\\/h\\/x?downloadFileName=a.zip\"}}",
         HttpBankPeer::Ok(""), "未获得对账单下载链接，所查日期范围内无交易明细或者银行返回报文格式有误"},
        {"NoFileName", PlatformAnswer("http:\\/\\/127.0.0.1:" + port + "\\/dl?name=D.zip"), HttpBankPeer::Ok(""),
         "银行返回报文格式有误，无法获得对账单文件名"},
        {"NameWithFolder", PlatformAnswer("http:\\/\\/127.0.0.1:" + port + "\\/dl?downloadFileName=..\\/D.zip"),
         HttpBankPeer::Ok(""), "银行返回报文格式有误，无法获得对账单文件名"},
        {"NoScheme", PlatformAnswer("127.0.0.1:" + port + "\\/dl?downloadFileName=D.zip"), HttpBankPeer::Ok(""),
         "下载对账单请求失败，原因：银行返回报文格式有误!"},
        {"NotReached",
         PlatformAnswer("http:\\/\\/127.0.0.1:" + std::to_string(testsupport::ClosedPort()) +
                        "\\/dl?downloadFileName=D.zip"),
         HttpBankPeer::Ok(""), "下载对账单请求失败，原因：发送http请求失败，原因：*"},
        {"NotAnArchive", PlatformAnswer(FilesAddress(m_files.Port())),
         HttpBankPeer::Status(403, "{\"error\":\"denied, and this text is longer than fifty bytes\"}"),
         "解压缩对账单文件(D.csv.zip)失败，原因：*"},
        {"NoSummary", PlatformAnswer(FilesAddress(m_files.Port())),
         HttpBankPeer::Ok(Archive({{"D_detail.csv", "H\n"}, {"other.csv", "x"}})), "对账单文件缺失。"},
        {"DetailAndSummaryNameOneFile", PlatformAnswer(FilesAddress(m_files.Port())),
         HttpBankPeer::Ok(Archive({{"D_detail_sum.csv", "H\n"}})), "对账单文件缺失。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_api.Clear();
        m_files.Clear();
        m_api.RouteTarget("/api?m=q&d=1", {HttpBankPeer::Ok(row.reply)});
        m_files.Route("GET", "/dl", {row.archive});
        const BankRun run = m_driver.Request("TRSCOD=BILL", kDownloadMessage);
        EXPECT_EQ(0, run.result);
        // The text travels in the answer only: the call succeeded.
        EXPECT_EQ("", run.error);
        std::string errmsg = row.errmsg;
        // For a "*" row the actual text is cut out of the answer and its beginning checked; then
        // it serves as the expected text, so the other members are still compared exactly. The 10
        // is the length of "ERRMSG":" with its quotes, and the cut ends at the next quote.
        if (errmsg.back() == '*') {
            const std::size_t start = run.answer.find("\"ERRMSG\":\"") + 10;
            const std::string got = run.answer.substr(start, run.answer.find('"', start) - start);
            errmsg.pop_back();
            EXPECT_EQ(0u, got.find(errmsg)) << got;
            errmsg = got;
        }
        EXPECT_EQ(DownloadAnswer("1", "", errmsg, "", row.reply), run.answer);
    }
    // The body sent in the NotAnArchive row is logged, so the file server's own reason can be
    // found there.
    EXPECT_FALSE(m_driver.LogsWith("解压缩银行返回失败，银行返回信息：{\"error\":\"denied").empty());
}

// Without its extension "...zip" leaves "..", and unpacking into that would write beside the bills
// folder instead of inside it.
TEST_F(AlpuBankTest, AnArchiveNamedOnlyByDotsIsRefused) {
    Init();
    const std::string reply =
        PlatformAnswer("http:\\/\\/127.0.0.1:" + std::to_string(m_files.Port()) + "\\/dl?downloadFileName=...zip");
    m_api.RouteTarget("/api?m=q&d=1", {HttpBankPeer::Ok(reply)});
    m_files.Route("GET", "/dl", {HttpBankPeer::Ok(Archive({{"escaped_detail.csv", kDetail}, {"escaped_sum.csv", "s"}}))});
    const BankRun run = m_driver.Request("TRSCOD=BILL", kDownloadMessage);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(DownloadAnswer("1", "", "文件名[...zip]不合法:去掉扩展名后为[..]", "", reply), run.answer);
    // The name is refused before any download, so the file peer sees no request.
    EXPECT_EQ(0u, m_files.RequestCount());
    EXPECT_FALSE(PathExists(m_driver.Dir() + "/escaped_detail.csv"));
    EXPECT_FALSE(PathExists(Bills() + "/...zip"));
}

TEST_F(AlpuBankTest, HandOverPieces) {
    Init();
    struct Row {
        const char* name;
        std::string detail;
        std::string curbyte;
        std::string answer;
        bool removed;
    };
    // Offset 8 is the start of l2, and the header is repeated before it. CRLF input counts 3+4=7
    // raw bytes. Comment lines after the last detail still advance CURBYTE, 2+3+3+2=10, so the
    // file counts as finished. An offset of 99 beyond the end comes back unchanged with the header
    // alone.
    const Row rows[] = {
        {"LaterPieceStartsWithTheHeader", kDetail, "8", PieceAnswer("11", "H\r\nl2\r\n", ""), true},
        {"HexOffset", kDetail, "0x8", PieceAnswer("11", "H\r\nl2\r\n", ""), true},
        {"CrLfLinesCountRawBytes", "H\r\nl1\r\n", "", PieceAnswer("7", "H\r\nl1\r\n", ""), true},
        {"TrailingCommentsAdvance", "H\nl1\n#e\n#f", "0", PieceAnswer("10", "H\r\nl1\r\n", ""), true},
        {"NoLineFollows", "H\nl1\n", "99", PieceAnswer("99", "H\r\n", ""), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row builds the files anew, because the row before it removed them. The extra folder
        // x shows that the detail is also found below the top level.
        ASSERT_TRUE(CreateDirectories((Bills() + "/B/x").c_str()));
        testsupport::WriteFileBytes(Bills() + "/B/x/B_detail.txt", row.detail);
        testsupport::WriteFileBytes(Bills() + "/B.zip", "zip");
        const BankRun run = m_driver.Request("TRSCOD=PIECE", HandOver("B", row.curbyte));
        EXPECT_EQ(0, run.result);
        EXPECT_EQ(row.answer, run.answer);
        EXPECT_EQ("", run.error);
        EXPECT_EQ(row.removed, !PathExists(Bills() + "/B"));
        EXPECT_EQ(row.removed, !PathExists(Bills() + "/B.zip"));
    }
    EXPECT_EQ(0u, m_api.RequestCount());
}

TEST_F(AlpuBankTest, HandOverStopsAtTheLimitAndResumes) {
    Init(" ;CONLEN=1");
    // One such line fits in a piece under CONLEN=1 but two do not, and a piece ends at a line end.
    // The first stops at 2+600001=600003, the second at 600003+600001=1200004.
    const std::string a(600000, 'a'), b(600000, 'b');
    ASSERT_TRUE(CreateDirectories((Bills() + "/B").c_str()));
    testsupport::WriteFileBytes(Bills() + "/B/B_detail.txt", "H\n" + a + "\n" + b + "\n");
    const BankRun first = m_driver.Request("TRSCOD=PIECE", HandOver("B", "0"));
    EXPECT_EQ(PieceAnswer("600003", "H\r\n" + a + "\r\n", "B"), first.answer);
    // The folder must outlive a partial piece, as the next request reads on from it.
    EXPECT_TRUE(PathExists(Bills() + "/B"));
    const BankRun second = m_driver.Request("TRSCOD=PIECE", HandOver("B", "600003"));
    EXPECT_EQ(PieceAnswer("1200004", "H\r\n" + b + "\r\n", ""), second.answer);
    EXPECT_FALSE(PathExists(Bills() + "/B"));
}

TEST_F(AlpuBankTest, HandOverFailuresAreAnswersWithRetcodOne) {
    Init();
    ASSERT_TRUE(CreateDirectories((Bills() + "/Big").c_str()));
    // The line is one byte longer than 1024*1024. Lines are not split across pieces, so it ends in
    // an error.
    testsupport::WriteFileBytes(Bills() + "/Big/Big_detail.txt", "H\n" + std::string(1048577, 'x') + "\n");
    struct Row {
        const char* name;
        std::string fileName;
        std::string reason;
    };
    const Row rows[] = {
        {"LineOverTheLimit", "Big", "对账单文件内容异常:单条明细过大"},
        {"FolderGone", "Gone", "打开对账单文件：失败"},
        {"NameWithFolder", "../Big", "对账单文件名不合法：*"},
        {"NoName", "", "对账单文件名为空"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BankRun run = m_driver.Request("TRSCOD=PIECE", HandOver(row.fileName, "0"));
        EXPECT_EQ(0, run.result);
        // Without a "*" find returns npos, and substr then keeps the whole reason.
        const std::string start = "续传对账单失败,原因:" + row.reason.substr(0, row.reason.find('*'));
        // Unlike a failed download, a failed hand-over also reports its text through run.error,
        // though the result stays 0. ERRMSG must repeat that text exactly.
        EXPECT_EQ(0u, run.error.find(start)) << run.error;
        EXPECT_EQ(PieceAnswer("0", "", "", "1", run.error), run.answer);
    }
    // A failure does not remove the folder; only a finished hand-over does.
    EXPECT_TRUE(PathExists(Bills() + "/Big"));
}

}  // namespace

namespace {

// Texts that are not Base64 are escaped as JSON strings; GBK bytes stay as they are.
TEST(AlpuAnswerTest, TextMembersAreEscapedAndGbkKept) {
    char* out = nullptr;
    CAlpuBank::BuildBillPieceAnswer("1", "", "0", "\xD6\xD0.csv", &out, "a\"b\\c\x01\xD6\xD0");
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(
        "{\"KPXDATA\":{\"CURBYTE\":\"0\",\"ERRMSG\":\"a\\\"b\\\\c\\u0001\xD6\xD0\",\"FILCOT\":\"\","
        "\"FILENAME\":\"\xD6\xD0.csv\",\"RETCOD\":\"1\"}}",
        std::string(out));
    // The answer is an array that the caller owns and must release with delete[].
    delete[] out;
}

}  // namespace

// CIB through the exported functions: the FOX line of ordinary requests, local receipt reads,
// and the TCP file channel (a raw-framed TcpBankSimulator plays the bank's file server) for
// receipt downloads and payoff uploads, bytes written literally.
#include <gtest/gtest.h>

#include <string>

#include "support/ZipFiles.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "peers/TcpBankSimulator.h"
#include "security/CMd5.h"
#include "security/Compression.h"
#include "support/BankDriver.h"
#include "support/ClosedPort.h"

namespace {

using peers::Close;
using peers::Expect;
using peers::HttpBankPeer;
using peers::Send;
using testsupport::BankDriver;
using testsupport::BankRun;

// Drives requests through the exported functions against an HTTP peer that records the posted body
// and two TCP simulators that follow a script of expected and sent bytes. Long and Short build the
// two frame layouts by hand, so the scripts do not rely on the code under test. A download runs as
// request, statistics, ready frame, then acknowledged blocks, and its failures come back inside
// the answer with result 0. A payoff file is uploaded first and the message is posted over HTTP
// only afterwards, so a failed upload returns 1 and posts nothing.
const std::string kOk = std::string(10, ' ') + "ok";

// Frames carry the digest in upper case. The cast to unsigned char is needed because toupper is
// undefined for negative char values.
std::string Md5(const std::string& data) {
    CMd5 md5(data);
    std::string text = md5.ToString();
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Puts a 55-byte header before the body: 5 leading bytes, 32 of MD5, 16 spaces and a big-endian
// 16-bit length, which limits the body to 65535 bytes. A given md5 replaces the computed one, so
// that a test can send a digest that does not match.
std::string Long(unsigned char type, unsigned char sub, const std::string& body, const std::string& md5 = "") {
    // The braces build the string from single characters and so keep the zero bytes; a plain
    // literal would end at the first one.
    return std::string{static_cast<char>(type), '\x01', static_cast<char>(sub), '\0', '\0'} +
           (md5.empty() ? Md5(body) : md5) + std::string(16, ' ') +
           std::string{static_cast<char>(body.size() >> 8), static_cast<char>(body.size() & 0xFF)} + body;
}

// Blocks and acknowledgements have only three bytes before the data, the type and a big-endian
// length, and no MD5. Short(22, kOk) starts with 16 00 0C in hex, as kOk is 12 bytes long.
std::string Short(unsigned char type, const std::string& data) {
    return std::string{static_cast<char>(type), static_cast<char>(data.size() >> 8),
                       static_cast<char>(data.size() & 0xFF)} +
           data;
}

// What the bank answers to a download request: size at 90, MD5 at 111.
std::string Statistics(std::size_t size, const std::string& md5) {
    // The size is right-aligned in 10 columns, so 1234 gets six spaces in front. The whole body is
    // 90 + 10 + 11 + 32 = 143 bytes. A size of more than 10 digits would wrap the unsigned
    // subtraction.
    const std::string digits = std::to_string(size);
    return std::string(90, ' ') + std::string(10 - digits.size(), ' ') + digits + std::string(11, ' ') + md5;
}

std::string ReceiptAnswer(const std::string& code, const std::string& message) {
    return "<?xml version=\"1.0\" encoding=\"GBK\"?><KPXDATA>\r\n\t<RETCOD>" + code + "</RETCOD>\r\n\t<ERRMSG>" +
           message + "</ERRMSG>\r\n</KPXDATA>";
}

// The download request of FILEID 123456789012345 and FILENAME r.zip, as the bank must get it.
const std::string kDownloadRequest = std::string("\x12\x01\x03\x00\x00", 5) + "76BE7A0877C8819292666C1FA2893F28" +
                                     std::string(16, ' ') + std::string("\x00\x63", 2) + std::string(10, ' ') +
                                     "123456789012345" + "r.zip" + std::string(59, ' ') + " 8192" + "    1";
// These values fill the body of kDownloadRequest: 10 + 15 + 5 + 59 + 5 + 5 = 99 bytes, the 00 63
// of its length. Name and padding share 64 columns, so another name needs other padding and a new
// MD5.
const std::string kDownload =
    "<FOX><KPXDATA><BUSETYPE>DL</BUSETYPE><FILEID>123456789012345</FILEID><FILENAME>r.zip</FILENAME></KPXDATA></FOX>";

class CibBankTest : public ::testing::Test {
protected:
    // Downloads and uploads get separate ports, so a connection to the wrong one does not meet its
    // script. FAILCT=3 sets the three waits that DownloadFaults measures.
    void SetUp() override {
        ASSERT_TRUE(m_http.Started()) << m_http.Error();
        const BankRun init = m_driver.Init(BankDriver::InitText(
            "CIB", "N", m_http.Port(),
            "CMDSTR=/cib ;DWLDPT=" + std::to_string(m_files.Port()) + " ;UPFLPT=" + std::to_string(m_uploads.Port()) +
                " ;FLPATH= ;DLPATH=" + Receipts() + " ;DWLCOD=DL||X ;POSCOD=LR|DL ;FAILCT=3 ;TIMOUT=5000"));
        ASSERT_EQ(0, init.result) << init.error;
    }
    std::string Receipts() const { return m_driver.Dir() + "/rcpt"; }
    std::string Zip(const ziptest::Entries& entries) const {
        return ziptest::ZipBytes(m_driver.Dir() + "/made.zip", entries);
    }
    // EXPECT is used because ASSERT returns without a value and does not compile in a method that
    // returns a string.
    std::string Gzip(const std::string& data) const {
        std::string out;
        EXPECT_EQ(0, GzipCompress(data, out));
        return out;
    }

    BankDriver m_driver;
    HttpBankPeer m_http;
    peers::TcpBankSimulator m_files;
    peers::TcpBankSimulator m_uploads;
};

TEST_F(CibBankTest, OrdinaryRequestGetsTheFoxLineAfterTheDeclaration) {
    m_http.Route("POST", "/cib", {HttpBankPeer::Ok("<A/>")});
    const std::string body = "<FOX><KPXDATA><X>1</X></KPXDATA><a/></FOX>";
    const BankRun run = m_driver.Request("TRSCOD=Q01", "<?xml version=\"1.0\" encoding=\"GBK\"?>" + body);
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<A/>", run.answer);
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<?FOX FOXHEADER=\"100\" VERSION=\"100\" SECURITY=\"NONE\" "
        "LANG=\"CHS\"?>\r\n" +
            body,
        m_http.LastRequest().body);

    // Every "?>" gets the line, a processing instruction's too.
    m_driver.Request("TRSCOD=Q01", "<?xml version=\"1.0\"?><?p x?><FOX/>");
    // The inserted line ends in "?>" itself and must not be matched again: two markers in the
    // message give exactly two lines.
    EXPECT_EQ(
        "<?xml version=\"1.0\"?>\r\n<?FOX FOXHEADER=\"100\" VERSION=\"100\" SECURITY=\"NONE\" LANG=\"CHS\"?>\r\n"
        "<?p x?>\r\n<?FOX FOXHEADER=\"100\" VERSION=\"100\" SECURITY=\"NONE\" LANG=\"CHS\"?>\r\n<FOX/>",
        m_http.LastRequest().body);
}

// A missing file is not a failed call: the result stays 0, and RETCOD 1 with an empty FILECONT
// tells the caller. Both reads are answered from disk, so the bank sees no request.
TEST_F(CibBankTest, LocalReceiptRead) {
    ASSERT_TRUE(CreateDirectories(Receipts().c_str()));
    testsupport::WriteFileBytes(Receipts() + "/a.pdf", "abc");
    const std::string local = "<FOX><KPXDATA><BUSETYPE>LR</BUSETYPE><FILENAME>";
    const BankRun present = m_driver.Request("TRSCOD=LR", local + "a.pdf</FILENAME></KPXDATA></FOX>");
    EXPECT_EQ(0, present.result);
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><KPXDATA>\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG></ERRMSG>\r\n"
        "\t<FILECONT>YWJj</FILECONT>\r\n</KPXDATA>",
        present.answer);
    const BankRun absent = m_driver.Request("TRSCOD=LR", local + "b.pdf</FILENAME></KPXDATA></FOX>");
    EXPECT_EQ(0, absent.result);
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"GBK\"?><KPXDATA>\r\n\t<RETCOD>1</RETCOD>\r\n\t<ERRMSG>[Response]: "
        "电子回单(b.pdf)本地不存在</ERRMSG>\r\n\t<FILECONT></FILECONT>\r\n</KPXDATA>",
        absent.answer);
    EXPECT_EQ(0u, m_http.RequestCount());
}

// The content is packed twice, zip inside gzip, and the size and MD5 announced are those of the
// gzip bytes. Unpacking drops the folders a/ and b/, so both files land directly in the receipt
// folder.
TEST_F(CibBankTest, DownloadReceivesBlocksAndUnpacksFlat) {
    const std::string zip = Zip({{"a/r1.pdf", "CanaryCib1"}, {"b/r2.pdf", "def"}});
    const std::string gz = Gzip(zip);
    const std::string half = gz.substr(0, gz.size() / 2), rest = gz.substr(gz.size() / 2);
    const std::string statistics = Long(18, 5, Statistics(gz.size(), Md5(gz)));
    // The statistics frame has 55 + 143 = 198 bytes and is first cut at 20, inside the header, so
    // the receiver has to gather it from several reads.
    m_files.Script({Expect(kDownloadRequest), peers::SendChunks(statistics, {20, 40}), Expect(Long(19, 4, kOk)),
                    Send(Short(21, half)), Expect(Short(22, kOk)), Send(Short(21, rest)), Expect(Short(22, kOk))});
    const BankRun run = m_driver.Request("TRSCOD=DL", kDownload);
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(ReceiptAnswer("0", ""), run.answer);
    EXPECT_EQ("", m_files.Mismatch());
    EXPECT_EQ("CanaryCib1", testsupport::ReadFileBytes(Receipts() + "/r1.pdf"));
    EXPECT_EQ("def", testsupport::ReadFileBytes(Receipts() + "/r2.pdf"));
    // Success removes the packed file and the working folder, while DownloadFaults finds r.zip
    // kept in the error folder.
    EXPECT_FALSE(PathExists(Receipts() + "/r.zip"));
    EXPECT_FALSE(PathExists(m_driver.Dir() + "/root/cibTemp"));
    for (const auto& entry : m_driver.Logs()) {
        EXPECT_EQ(std::string::npos, entry.text.find(Base64Encode(Short(21, half)))) << entry.text;
    }
}

// Each row breaks one step of the exchange and expects the reason that names this step, wrapped in
// an answer with RETCOD 1.
TEST_F(CibBankTest, DownloadFaults) {
    const std::string gz = Gzip(Zip({{"r.pdf", "x"}}));
    const std::string notGzip = "plain bytes";
    const std::string notZip = Gzip("not an archive");
    const std::string good = Long(18, 5, Statistics(gz.size(), Md5(gz)));
    // This digest is right except for its case, so its row shows that the comparison is
    // case-sensitive.
    std::string lowerMd5 = Md5(Statistics(gz.size(), Md5(gz)));
    for (char& c : lowerMd5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string ready = Long(19, 4, kOk);
    struct Row {
        const char* name;
        std::vector<peers::Step> steps;
        std::string reason;
        std::int64_t slept = 0;  // a second per empty receive, FAILCT 3
    };
    const std::string pre = "下载ZIP文件(r.zip)失败,原因：";
    // Body142 drops one leading space but keeps length and MD5 consistent, so only the fixed body
    // size of 143 is violated. ClosedEarly sends the header and 5 body bytes, BlockCut the 3
    // header bytes and 6 of data; both then close, and three empty receives of 1000 ms give 3000.
    const Row rows[] = {
        {"Refused", {Expect(kDownloadRequest), Send(Long(20, 5, "无此文件"))}, pre + "无此文件"},
        {"LowerCaseMd5",
         {Expect(kDownloadRequest), Send(Long(18, 5, Statistics(gz.size(), Md5(gz)), lowerMd5))},
         pre + "EleSendDownloadRequest MD5校验失败"},
        {"Body142",
         {Expect(kDownloadRequest), Send(Long(18, 5, Statistics(gz.size(), Md5(gz)).substr(1)))},
         pre + "EleSendDownloadRequest 报文体长度有误"},
        {"BytesAfterTheFrame",
         {Expect(kDownloadRequest), Send(good + "X")},
         pre + "EleSendDownloadRequest 接收统计信息报文失败"},
        {"ClosedEarly",
         {Expect(kDownloadRequest), Send(good.substr(0, 60)), Close()},
         pre + "EleSendDownloadRequest 接收统计信息报文失败",
         3000},
        {"SizeZero",
         {Expect(kDownloadRequest), Send(Long(18, 5, Statistics(0, Md5(""))))},
         pre + "EleSendReadyRequest 接收文件块失败"},
        {"BlockCut",
         {Expect(kDownloadRequest), Send(good), Expect(ready), Send(Short(21, gz).substr(0, 9)), Close()},
         pre + "EleSendReadyRequest 接收文件块失败",
         3000},
        {"FileMd5Differs",
         {Expect(kDownloadRequest), Send(Long(18, 5, Statistics(gz.size(), Md5("other")))), Expect(ready),
          Send(Short(21, gz)), Expect(Short(22, kOk))},
         pre + "EleSendReadyRequest MD5校验失败"},
        {"NotGzip",
         {Expect(kDownloadRequest), Send(Long(18, 5, Statistics(notGzip.size(), Md5(notGzip)))), Expect(ready),
          Send(Short(21, notGzip)), Expect(Short(22, kOk))},
         pre + "EleDecompress 解压gzip失败"},
        {"NotZip",
         {Expect(kDownloadRequest), Send(Long(18, 5, Statistics(notZip.size(), Md5(notZip)))), Expect(ready),
          Send(Short(21, notZip)), Expect(Short(22, kOk))},
         pre + "EleDecompress 解压zip文件失败"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_files.Script(row.steps);
        // Slept() adds up across rows, so only the difference belongs to this one.
        const std::int64_t before = m_driver.Clock().Slept();
        const BankRun run = m_driver.Request("TRSCOD=DL", kDownload);
        EXPECT_EQ(row.slept, m_driver.Clock().Slept() - before);
        EXPECT_EQ(0, run.result);
        EXPECT_EQ(ReceiptAnswer("1", row.reason), run.answer);
        EXPECT_EQ("", m_files.Mismatch());
    }
    EXPECT_TRUE(PathExists(m_driver.Dir() + "/root/Data/error/r.zip"));

    // A name that climbs out of the folder is refused before connecting, which is why Accepted()
    // still equals the number of rows. The first 100 bytes reach past RETCOD into the message and
    // leave the exact reason open.
    const BankRun refused = m_driver.Request(
        "TRSCOD=DL",
        "<FOX><KPXDATA><BUSETYPE>DL</BUSETYPE><FILEID>1</FILEID><FILENAME>../r.zip</FILENAME></KPXDATA></FOX>");
    EXPECT_EQ(0u, refused.answer.find(ReceiptAnswer("1", "下载ZIP文件(../r.zip)失败,原因：").substr(0, 100)));
    EXPECT_EQ(static_cast<int>(sizeof(rows) / sizeof(rows[0])), m_files.Accepted());
}

// trnuid also gives the upload its file name, T9 becoming T9.txt, so a bad trnuid makes a bad
// name. The old FILEID is there to be replaced.
std::string Payoff(const std::string& trnuid, const std::string& file) {
    return "<?xml version=\"1.0\" encoding=\"GBK\"?><FOX><KPXDATA><FILCON>" + Base64Encode(file) +
           "</FILCON></KPXDATA><SECURITIES_MSGSRQV1><ASYNPAYOFFTRNRQ><TRNUID>" + trnuid +
           "</TRNUID><RQBODY><FILEID>old</FILEID><AMT>1</AMT></RQBODY></ASYNPAYOFFTRNRQ></SECURITIES_MSGSRQV1></FOX>";
}

// The upload statistics answer: id at 3-14, NCID at 15-24.
const std::string kUploadStatistics = Long(18, 2, "abc000000000123NC00000001");

// NCID is sent back first, then 101 joined to the 12-digit id. T9.txt and 58 spaces fill 64
// columns, so this padding fits six-character names only.
std::string UploadReady(const std::string& file) {
    const std::string size = std::to_string(file.size());
    return Long(18, 4,
                "NC00000001101000000000123T9.txt" + std::string(58, ' ') + "U" + std::string(10 - size.size(), ' ') +
                    size + " 8192" + "    1" + "1" + Md5(file));
}

TEST_F(CibBankTest, PayoffIsUploadedInBlocksAndTheRequestRewritten) {
    // One byte over the block size of 8192 forces two blocks, with the length bytes 20 00 and then
    // 00 01.
    std::string file(8193, 'p');
    // Nine bytes encode to exactly 12 Base64 characters, so the log search for the first 12 finds
    // this marker whatever follows it.
    file.replace(0, 9, "CanaryPay");
    m_uploads.Script({Expect(Long(18, 2, std::string(10, ' ') + "101T9.txt")), Send(kUploadStatistics),
                      Expect(UploadReady(file)), Send(Long(18, 4, "ready")),
                      Expect(std::string("\x15\x20\x00", 3) + file.substr(0, 8192)), Send(Short(22, kOk)),
                      Expect(std::string("\x15\x00\x01", 3) + file.substr(8192)), Send(Short(22, kOk))});
    m_http.Route("POST", "/cib", {HttpBankPeer::Ok("<A/>")});
    const BankRun run = m_driver.Request("TRSCOD=P01", Payoff("T9", file));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<A/>", run.answer);
    EXPECT_EQ("", m_uploads.Mismatch());
    // The id from the statistics answer becomes the new FILEID at the end of RQBODY, so the upload
    // has to come first. Declaration and KPXDATA are gone, and with no "?>" left no FOX line is
    // added.
    EXPECT_EQ(
        "<FOX><SECURITIES_MSGSRQV1><ASYNPAYOFFTRNRQ><TRNUID>T9</TRNUID><RQBODY><AMT>1</AMT>"
        "<FILEID>101000000000123</FILEID></RQBODY></ASYNPAYOFFTRNRQ></SECURITIES_MSGSRQV1></FOX>",
        m_http.LastRequest().body);
    EXPECT_EQ(file, testsupport::ReadFileBytes(Receipts() + "/T9.txt"));
    for (const auto& entry : m_driver.Logs()) {
        EXPECT_EQ(std::string::npos, entry.text.find("CanaryPay")) << entry.text;
        EXPECT_EQ(std::string::npos, entry.text.find(Base64Encode(file).substr(0, 12))) << entry.text;
    }
}

TEST_F(CibBankTest, PayoffStopsWhenTheUploadFails) {
    const std::string file = "pay";
    const std::string request = Long(18, 2, std::string(10, ' ') + "101T9.txt");
    struct Row {
        const char* name;
        std::string trnuid;
        std::vector<peers::Step> steps;  // empty: no connection expected
        std::string error;
    };
    // ShortStatistics sends 19 of 25 bytes and so cuts NCID short. AcknowledgementNotOk uses the
    // right frame with "no" for "ok", so the text must be checked too.
    const Row rows[] = {
        {"ShortStatistics",
         "T9",
         {Expect(request), Send(Long(18, 2, "abc000000000123NC00"))},
         "EleSendUploadRequest 接收统计信息报文失败"},
        {"NoReadyAnswer",
         "T9",
         {Expect(request), Send(kUploadStatistics), Expect(UploadReady(file)), Close()},
         "EleSendReadyUploadRequest 接收就绪应答失败"},
        {"AcknowledgementNotOk",
         "T9",
         {Expect(request), Send(kUploadStatistics), Expect(UploadReady(file)), Send(Long(18, 4, "r")),
          Expect(Short(21, file)), Send(Short(22, std::string(10, ' ') + "no"))},
         "EleSendUploadFile 对端确认接收失败"},
        {"NameWithFolder", "../T9", {}, "上传文件名不合法："},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A name refused up front opens no connection, so there is nothing to script.
        if (!row.steps.empty()) m_uploads.Script(row.steps);
        const BankRun run = m_driver.Request("TRSCOD=P01", Payoff(row.trnuid, file));
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(0u, run.error.find(row.error)) << run.error;
        EXPECT_EQ("", m_uploads.Mismatch());
    }
    EXPECT_EQ(0u, m_http.RequestCount());
}

// The reason carries the system's error code, for the download and for the payoff upload.
TEST(CibFileChannelRefusedTest, ConnectTextNamesTheErrorCode) {
    const std::string closed = std::to_string(testsupport::ClosedPort());
    HttpBankPeer http;
    BankDriver driver;
    const BankRun init = driver.Init(BankDriver::InitText(
        "CIB", "N", http.Port(),
        "CMDSTR=/cib ;DWLDPT=" + closed + " ;UPFLPT=" + closed + " ;FLPATH= ;DLPATH=" + driver.Dir() +
            "/rcpt ;DWLCOD=DL||X ;POSCOD=LR|DL ;TIMOUT=5000"));
    ASSERT_EQ(0, init.result) << init.error;
    // 111 is ECONNREFUSED on Linux, so the expected text is bound to that platform.
    const std::string refused = "与服务器建立连接失败(connect): 错误码:111, Connection refused";
    // The same refusal reaches the caller in two ways: within the answer and with result 0 for the
    // download, in error and with result 1 for the payoff.
    const BankRun download = driver.Request("TRSCOD=DL", kDownload);
    EXPECT_EQ(0, download.result);
    EXPECT_EQ(ReceiptAnswer("1", "下载ZIP文件(r.zip)失败,原因：" + refused), download.answer);
    const BankRun payoff = driver.Request("TRSCOD=P01", Payoff("T9", "pay"));
    EXPECT_EQ(1, payoff.result);
    EXPECT_EQ(refused, payoff.error);
    EXPECT_FALSE(driver.LogsWith("sUpdFile err:" + refused).empty());
    EXPECT_EQ(0u, http.RequestCount());
}

}  // namespace

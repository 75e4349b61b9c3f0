// The ten-digit-head banks with a type code (BBG, BCD, BJS U) and DGB's plain zero head: frames,
// files named by the answer, failures, and the receipts BCD and BJS U answer without the bank.
#include <gmock/gmock.h>
#include <minizip/zip.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "SocketBankRows.h"
#include "banks/socket/common/TypeCodeHead.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/FileUtils.h"
#include "peers/FtpServerPeer.h"
#include "support/ZipFiles.h"

namespace {

using peers::Expect;
using peers::Step;
using peers::TcpBankSimulator;
using sockettest::FrameRow;
using sockettest::SocketBanksTest;
using testing::HasSubstr;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// The body alone, unlike a framed answer: rows put their own head before it, for example
// 0000000048 for a two-digit type code plus these 46 bytes.
const std::string kNoFile = "<ap><head><file_flag>0</file_flag></head></ap>";  // 46 bytes

// Together with kNoFile this has to stand above kFrames. Objects of one source file are
// initialized in the order of their definitions, and the table copies both strings.
const std::string k1234(1234, 'd');

// A row gives the name, bank, version, request, the frame the bank must receive, the bank's bytes
// and the host's answer. With a type code the length counts its two digits: abc is sent as
// 0000000005, 00, abc. BBG keeps 00 even with a file flag and keeps the control block; BCD sends
// 10 for flag 1. BJS U cuts the KPXDATA block before it looks for the flag, so a flag inside the
// block gives 00.
const FrameRow kFrames[] = {
    {"BbgCountsTheTypeCode", "BBG", "U", "abc", "000000000500abc", "0000000004<a/>", "<a/>"},
    {"BbgFileFlagStillZeroZero", "BBG", "U", "<file_flag>1</file_flag>", "000000002600<file_flag>1</file_flag>",
     "0000000004<a/>", "<a/>"},
    {"BbgKeepsTheControlBlock", "BBG", "U", "<KPXDATA><A>1</A></KPXDATA>x", "000000003000<KPXDATA><A>1</A></KPXDATA>x",
     "0000000004<a/>", "<a/>"},
    {"BcdFileFlagGivesTen", "BCD", "U", "<x><file_flag>1</file_flag></x>",
     "000000003310<x><file_flag>1</file_flag></x>", "000000000600<a/>", "<a/>"},
    {"BcdFlagWithBlankIsZeroZero", "BCD", "U", "<file_flag> 1</file_flag>", "000000002700<file_flag> 1</file_flag>",
     "000000000610<a/>", "<a/>"},
    {"BcdFlagZero", "BCD", "U", "<file_flag>0</file_flag>", "000000002600<file_flag>0</file_flag>",
     "0000000006001234", "1234"},
    {"BjsuFlagInsideTheBlockDoesNotCount", "BJS", "U", "<KPXDATA><file_flag>1</file_flag></KPXDATA><ap/>",
     "000000000700<ap/>", "0000000048" "00" + kNoFile, kNoFile},
    {"BjsuFlagOutsideTheBlock", "BJS", "U", "<KPXDATA><A/></KPXDATA><ap><file_flag>1</file_flag></ap>",
     "000000003510<ap><file_flag>1</file_flag></ap>", "0000000048" "10" + kNoFile, kNoFile},
    {"BjsuNameWithoutContentSendsAnyway", "BJS", "U", "<KPXDATA><file_name>f.txt</file_name></KPXDATA><ap/>",
     "000000000700<ap/>", "0000000048" "00" + kNoFile, kNoFile},
    {"DgbZeroHeadWithoutTypeCode", "DGB", "A", k1234, "0000001234" + k1234, "0000000004<a/>", "<a/>"},
    {"MybZeroHeadCutsTheBlock", "MYB", "N", "<KPXDATA><FILEFLAG>3</FILEFLAG></KPXDATA>abc", "0000000003abc",
     "0000000004<a/>", "<a/>"},
    {"DgbCutsTheBlock", "DGB", "A", "<KPXDATA><FILEFLAG>0</FILEFLAG></KPXDATA>abc", "0000000003abc",
     "0000000004<a/>", "<a/>"},
};

// Takes the row runner from SocketRowsTest and the rows from kFrames; a new frame case needs a
// table row and no new test code.
class TypeCodeFramesTest : public sockettest::SocketRowsTest<SocketBanksTest>,
                           public ::testing::WithParamInterface<FrameRow> {};

TEST_P(TypeCodeFramesTest, BankGetsTheFrameAndHostTheAnswer) { RunFrameRow(GetParam()); }

// The empty prefix leaves the suite name as it stands. The row names become test names, so they
// have to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, TypeCodeFramesTest, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// The first file_flag pair decides, so 1 followed by a second pair with 0 is true. The value has
// to be exactly 1: a blank behind it, a missing end tag or tags in reverse order give false.
TEST(TypeCodeHeadTest, FileFlagAndHead) {
    struct { const char* text; bool flag; } cases[] = {
        {"<file_flag>1</file_flag>", true},     {"a<file_flag>1</file_flag><file_flag>0</file_flag>", true},
        {"<file_flag>0</file_flag>", false},    {"<file_flag>1 </file_flag>", false},
        {"</file_flag>1<file_flag>", false},    {"<file_flag>1", false},
        {"<file_flag></file_flag>", false},     {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.flag, HasFileFlag(c.text)) << c.text;
    // An empty body still has the length 2, for the type code itself. With x and code 10 the
    // length is 3.
    EXPECT_EQ("000000000200", TypeCodeFrame("", "00"));
    EXPECT_EQ("000000000310x", TypeCodeFrame("x", "10"));
}

// One answer that names a file, with the file's bytes and the text the host must get. An empty
// fileName means that no file is prepared and none is looked for afterwards.
struct FileRow {
    const char* name;
    const char* bank;
    const char* version;
    std::string fileName;  // in DLPATH
    std::string fileBytes;
    std::string bankSends;  // the body after the ten-digit head
    std::string hostGets;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const FileRow& row, std::ostream* os) { *os << row.name; }

// The content goes in just before </body>, and how it is written depends on the bank and the tag.
// BBG escapes a<b>& to a&lt;b&gt;&amp; in serial_record, MYB encodes a<b to YTxi, and a DGB
// receipt becomes Base64 in ele_content. For out/t.txt the file is taken from DLPATH by its last
// component, while the answer keeps the full name. The DGB bytes are split into two literals
// because A and B are hex digits and would otherwise join the \x02 escape.
const FileRow kFiles[] = {
    {"BbgTextEscapedBehindTheBody", "BBG", "U", "t.txt", "a<b>&",
     "<r><file_flag>1</file_flag><file_name>out/t.txt</file_name><body>B</body></r>",
     "<r><file_flag>1</file_flag><file_name>out/t.txt</file_name><body>B<serial_record>a&lt;b&gt;&amp;"
     "</serial_record></body></r>"},
    {"DgbReceiptInBase64", "DGB", "A", "e.pdf", std::string("\x01\x02" "AB", 4),
     "<r><file_flag>0</file_flag><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName>"
     "<body>B</body></r>",
     "<r><file_flag>0</file_flag><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName>"
     "<body>B<ele_content>AQJBQg==</ele_content></body></r>"},
    {"BbgEmptyNameUnchanged", "BBG", "U", "", "",
     "<r><file_flag>1</file_flag><file_name></file_name><body>B</body></r>",
     "<r><file_flag>1</file_flag><file_name></file_name><body>B</body></r>"},
    {"BbgEmptyBodyFetchesButLeavesTheAnswer", "BBG", "U", "t.txt", "abc",
     "<r><file_flag>1</file_flag><file_name>t.txt</file_name><body></body></r>",
     "<r><file_flag>1</file_flag><file_name>t.txt</file_name><body></body></r>"},
    {"MybRecordInBase64", "MYB", "N", "m.txt", "a<b",
     "<r><file_flag>1</file_flag><file_name>m.txt</file_name><body>B</body></r>",
     "<r><file_flag>1</file_flag><file_name>m.txt</file_name><body>B<serial_record>YTxi</serial_record></body></r>"},
    {"MybIgnoresTheReportFlag", "MYB", "N", "", "",
     "<r><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName><body>B</body></r>",
     "<r><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName><body>B</body></r>"},
    {"BjsuAddsTheRecordAndDropsTheTypeCode", "BJS", "U", "b.txt", "abc",
     "00<ap><head><file_flag>1</file_flag></head><body><file_name>b.txt</file_name></body></ap>",
     "<ap><head><file_flag>1</file_flag></head><body><file_name>b.txt</file_name>"
     "<serial_record>abc</serial_record></body></ap>"},
};

class TypeCodeFilesTest : public SocketBanksTest, public ::testing::WithParamInterface<FileRow> {};

TEST_P(TypeCodeFilesTest, PutsTheNamedFileIntoTheAnswer) {
    const FileRow& row = GetParam();
    // The file is put under its bare name, even where the bank's answer names it with a folder.
    if (!row.fileName.empty()) WriteFileBytes(Dl() + "/" + row.fileName, row.fileBytes);
    // The simulator adds the ten-digit head, so the table holds bodies alone; a type code such as
    // the 00 of BJS U is part of the body and is counted.
    TcpBankSimulator bank(peers::Framing::LengthHead(10, 0, 10));
    bank.Script({bank.Reply(row.bankSends)});
    ASSERT_EQ(0, Start(row.bank, row.version, bank.Port())) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("<q/>", &answer)) << Err();
    EXPECT_EQ(row.hostGets, answer);
    if (!row.fileName.empty()) {
        // The fetch leaves its copy in FLPATH. The row with an empty body relies on this check:
        // its answer stays unchanged, and the copy is the sign that the file was fetched.
        EXPECT_TRUE(FileExists(Fl() + "/" + row.fileName));
    }
}

INSTANTIATE_TEST_SUITE_P(, TypeCodeFilesTest, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// One failing request. bankSends also selects the way: a text is scripted as the bank's reply, and
// an empty one means that the request must fail before a connection is made.
struct FailureRow {
    const char* name;
    const char* bank;
    const char* version;
    std::string request;
    std::string bankSends;  // the body after the head; empty: the bank is never reached
    std::string text;
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

// The three prefixes tell where a request failed: kPost while the bank's answer was processed,
// kPre before sending, kPipeline in the exchange itself. They are char pointers, so a row wraps
// the prefix in std::string before it adds the reason; two pointers can't be added.
const char* const kPost = "返回业务报文处理失败,原因： ";
const char* const kPre = "预处理业务报文失败:";
const char* const kPipeline = "发送到对方银行失败,原因:";

// Upload failures come before sending: name or content empty, or a name with a path separator. In
// answers, a name of two dots is refused, while a plain name that isn't in DLPATH is reported with
// its full path. For BCD the type code is cut first: 00 with two blanks leaves a blank body and
// fails in processing, while a single 0 is too short to cut and fails in the exchange.
const FailureRow kFailures[] = {
    {"DgbUploadWithoutContent", "DGB", "A",
     "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>a.txt</FILENAME><FILECONT></FILECONT></KPXDATA>x", "",
     std::string(kPre) + "请求报文文件名或者文件内容为空！"},
    {"DgbUploadNameNotPlain", "DGB", "A",
     "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>../a.txt</FILENAME><FILECONT>c</FILECONT></KPXDATA>x", "",
     std::string(kPre) + "文件名[../a.txt]不合法:含有路径分隔符"},
    {"BjsuUploadNameNotPlain", "BJS", "U",
     "<KPXDATA><file_name>a/b.txt</file_name><file_content>c</file_content></KPXDATA><ap/>", "",
     std::string(kPre) + "文件名[a/b.txt]不合法:含有路径分隔符"},
    {"BbgFileMissingInDlpath", "BBG", "U", "x", "<file_flag>1</file_flag><file_name>none.txt</file_name><body>B</body>",
     std::string(kPost) + "源文件[{dl}/none.txt]不存在！"},
    {"BbgNamedFileNotPlain", "BBG", "U", "x", "<file_flag>1</file_flag><file_name>..</file_name><body>B</body>",
     std::string(kPost) + "文件名[..]不合法:不能是.或.."},
    {"MybUploadWithoutName", "MYB", "N",
     "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME></FILENAME><FILECONT>c</FILECONT></KPXDATA>x", "",
     std::string(kPre) + "请求报文文件名或者文件内容为空！"},
    {"BjsuNoAp", "BJS", "U", "<ap/>", "00<a/>", std::string(kPipeline) + "银行返回报文格式有误。"},
    {"BjsuFlagWithoutName", "BJS", "U", "<ap/>", "00<ap><head><file_flag>1</file_flag></head></ap>",
     std::string(kPost) + "返回报文中文件名为空!"},
    {"BcdBlankAfterTheTypeCode", "BCD", "U", "x", "00  ", std::string(kPost) + "银行返回的报文为空"},
    {"BcdTooShortToCut", "BCD", "U", "x", "0", std::string(kPipeline) + "银行返回报文格式有误。"},
};

class TypeCodeFailuresTest : public SocketBanksTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(TypeCodeFailuresTest, FailsWithItsTextAndNoAnswer) {
    const FailureRow& row = GetParam();
    TcpBankSimulator bank(peers::Framing::LengthHead(10, 0, 10));
    // Without a script the simulator has nothing to answer, which suits the rows that must not
    // reach it.
    if (!row.bankSends.empty()) bank.Script({bank.Reply(row.bankSends)});
    ASSERT_EQ(0, Start(row.bank, row.version, bank.Port())) << Err();
    std::string answer;
    EXPECT_NE(0, Ask(row.request, &answer));
    std::string text = row.text;
    // DLPATH is known only once the fixture runs, so the static table writes {dl} and the real
    // folder is filled in here.
    const std::size_t at = text.find("{dl}");
    if (at != std::string::npos) text.replace(at, 4, Dl());
    EXPECT_EQ(text, Err());
    EXPECT_EQ("(null)", answer);
    // The error text alone would not show that nothing was sent; the count of connections does.
    if (row.bankSends.empty()) {
        EXPECT_EQ(0, bank.Accepted());
    }
}

INSTANTIATE_TEST_SUITE_P(, TypeCodeFailuresTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected receipt answer of BCD and BJS U. The two differ in the message: BCD reports success
// with a text, BJS U leaves it empty.
std::string Answer(const std::string& code, const std::string& message, const std::string& name,
                   const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT><KPXDATA>\r\n\t<RETCOD>" + code +
           "</RETCOD>\r\n\t<ERRMSG>" + message + "</ERRMSG>\r\n\t<FILNAM>" + name + "</FILNAM>\r\n\t<FILCOT>" +
           content + "</FILCOT>\r\n</KPXDATA>\r\n</ROOT>";
}

using ziptest::WriteZip;

class TypeCodeReceiptTest : public SocketBanksTest {
protected:
    // The local folder where BCD looks for its receipts. It hangs on the bank's name and not on a
    // path setting, so the tests create it themselves.
    std::string BcdFolder() const { return m_dir + "/root/Data/BCD"; }
    std::string Ele() const { return m_dir + "/ele"; }
    // Sends the receipt request DL2. BCD is asked without an archive, so an empty zip leaves the
    // ZIPNAM element out and does not send it empty.
    int Receipt(const std::string& file, std::string* answer, const std::string& zip = std::string()) {
        return Ask("<KPXDATA><BUSTYP>DL2</BUSTYP>" + (zip.empty() ? "" : "<ZIPNAM>" + zip + "</ZIPNAM>") + "<FILNAM>" +
                       file + "</FILNAM></KPXDATA>",
                   answer);
    }
};

TEST_F(TypeCodeReceiptTest, BcdAnswersFromItsFolderAndDeletesTheReceipt) {
    ASSERT_TRUE(CreateDirectories(BcdFolder().c_str()));
    WriteFileBytes(BcdFolder() + "/R1.PDF", "%PDF 回单");
    WriteFileBytes(BcdFolder() + "/R2.PDF", "other");
    TcpBankSimulator bank;
    // The bar at the end of the DWLCOD list does no harm: DL2 is still recognized.
    ASSERT_EQ(0, Start("BCD", "U", bank.Port(), "DWLCOD=DL1|DL2|")) << Err();
    std::string answer;
    // The file is found without regard to case, and the answer gives the name as the folder spells
    // it: r1.pdf is answered as R1.PDF. A name that isn't found comes back as it was asked.
    EXPECT_EQ(0, Receipt("r1.pdf", &answer)) << Err();
    EXPECT_EQ(Answer("0", "电子回单(R1.PDF)读取成功", "R1.PDF", Base64Encode("%PDF 回单")), answer);
    EXPECT_FALSE(FileExists(BcdFolder() + "/R1.PDF"));
    // Gone once answered; a pattern is a plain name, not a search.
    EXPECT_EQ(0, Receipt("r1.pdf", &answer));
    EXPECT_EQ(Answer("1", "电子回单文件[r1.pdf]不存在", "r1.pdf", ""), answer);
    EXPECT_EQ(0, Receipt("*.PDF", &answer));
    EXPECT_EQ(Answer("1", "电子回单文件[*.PDF]不存在", "*.PDF", ""), answer);
    EXPECT_TRUE(FileExists(BcdFolder() + "/R2.PDF"));
    // The path would lead back to the existing R2.PDF, yet the separator alone is enough for a
    // refusal. The message shows the whole name, FILNAM its last component.
    EXPECT_EQ(0, Receipt("../BCD/R2.PDF", &answer));
    EXPECT_EQ(Answer("1", "文件名[../BCD/R2.PDF]不合法:含有路径分隔符", "R2.PDF", ""), answer);
    // An empty name is the one case here that fails the request itself. The others give 0 and
    // report through RETCOD, so a caller has to look at both.
    EXPECT_EQ(1, Receipt("", &answer));
    EXPECT_EQ("传入的文件名为空,请检查参数", Err());
    EXPECT_EQ("(null)", answer);
    EXPECT_EQ(0, bank.Accepted());
}

// A receipt missing from the folder makes BCD fetch the FTP server's root folder (kind 8).
TEST_F(TypeCodeReceiptTest, BcdFetchesTheServersFolderWhenTheReceiptIsMissing) {
    peers::FtpServerPeer& server = peers::FtpServerPeer::Shared();
    ASSERT_TRUE(server.Started()) << server.StartError();
    const std::string name = "bcd" + std::to_string(::getpid()) + ".pdf";
    WriteFileBytes(server.Home() + "/" + name, "%PDF ftp");
    TcpBankSimulator bank;
    ASSERT_EQ(0, Start("BCD", "U", bank.Port(),
                       std::string("DWLCOD=DL2 ;TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=") + std::to_string(server.Port()) +
                           " ;TRSUSR=" + peers::FtpServerPeer::User() + " ;TRSPWD=" + peers::FtpServerPeer::Password()))
        << Err();
    std::string answer;
    // No local folder is prepared, so the receipt can only come from the server. After that it is
    // answered and deleted like a local one.
    EXPECT_EQ(0, Receipt(name, &answer)) << Err();
    EXPECT_EQ(Answer("0", "电子回单(" + name + ")读取成功", name, Base64Encode("%PDF ftp")), answer);
    EXPECT_FALSE(FileExists(BcdFolder() + "/" + name));
    // Takes the file out of the shared server's root, which is the folder BCD fetches.
    std::remove((server.Home() + "/" + name).c_str());
    EXPECT_EQ(0, bank.Accepted());
}

TEST_F(TypeCodeReceiptTest, BcdWithoutTransferTypeRefuses) {
    TcpBankSimulator bank;
    // An empty TRSTYP is not taken as a local transfer: the request fails with an error text in
    // place of an answer with RETCOD 1.
    ASSERT_EQ(0, Start("BCD", "U", bank.Port(), "DWLCOD=DL2 ;TRSTYP=")) << Err();
    std::string answer;
    EXPECT_EQ(1, Receipt("r1.pdf", &answer));
    EXPECT_EQ("未设置文件传输方式", Err());
    EXPECT_EQ(0, bank.Accepted());
}

TEST_F(TypeCodeReceiptTest, BjsuUnpacksTheArchiveIntoFlpath) {
    ASSERT_TRUE(CreateDirectories(Ele().c_str()));
    // The archive name has two dots and its members lie in subfolders. The receipts are asked for
    // by bare name, so the lookup has to find them below the unpacked folder.
    WriteZip(Ele() + "/r.v1.zip", {{"a/b/r1.pdf", "%PDF r1"}, {"a/回单.pdf", "%PDF gbk"}});
    TcpBankSimulator bank;
    ASSERT_EQ(0, Start("BJS", "U", bank.Port(), "DWLCOD=DL2 ;ELEPTH=" + Ele())) << Err();
    std::string answer;
    EXPECT_EQ(0, Receipt("r1.pdf", &answer, "r.v1.zip")) << Err();
    EXPECT_EQ(Answer("0", "", "r1.pdf", Base64Encode("%PDF r1")), answer);
    // Either layout is accepted: under a folder r, which is r.v1.zip cut at its first dot, or
    // straight in FLPATH.
    EXPECT_TRUE(FileExists(Fl() + "/r/a/b/r1.pdf") || FileExists(Fl() + "/r1.pdf"));
    std::string gbk = "回单.pdf";
    // Converts the name in place from UTF-8 to the ANSI code page, the form in which this request
    // sends it and in which the answer must return it.
    Utf8ToAnsi(gbk);
    EXPECT_EQ(0, Receipt(gbk, &answer, "r.v1.zip")) << Err();
    EXPECT_EQ(Answer("0", "", gbk, Base64Encode("%PDF gbk")), answer);
    // Already in FLPATH: answered without the archive.
    ASSERT_EQ(0, std::remove((Ele() + "/r.v1.zip").c_str()));
    EXPECT_EQ(0, Receipt("r1.pdf", &answer, "r.v1.zip")) << Err();
    EXPECT_THAT(answer, HasSubstr("<RETCOD>0</RETCOD>"));
    EXPECT_EQ(1, Receipt("none.pdf", &answer, "r.v1.zip"));
    EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>\r\n\t<ERRMSG>下载回单失败，错误原因："));
    // r1.pdf could still be answered from FLPATH, but the archive name is checked before that and
    // the request is refused.
    EXPECT_EQ(1, Receipt("r1.pdf", &answer, "../ele/r.v1.zip"));
    EXPECT_EQ(Answer("1", "下载回单失败，错误原因：文件名[../ele/r.v1.zip]不合法:含有路径分隔符", "r1.pdf", ""), answer);
    // A name without a dot leaves no extension to cut off. This fails without an answer, where the
    // other refusals here still build one with RETCOD 1.
    EXPECT_EQ(1, Receipt("r1.pdf", &answer, "nodot"));
    EXPECT_EQ("请求报文中<FIPATH>的值，不符合要求:r1.pdf", Err());
    EXPECT_EQ("(null)", answer);
    // Its stem would be FLPATH itself.
    WriteZip(Ele() + "/...zip", {{"escaped.pdf", "%PDF bank's own"}});
    EXPECT_EQ(1, Receipt("escaped.pdf", &answer, "...zip"));
    EXPECT_EQ(Answer("1", "下载回单失败，错误原因：文件名[...zip]不合法:去掉扩展名后为空", "escaped.pdf", ""), answer);
    // The refusal has to come before anything is copied or unpacked: neither the archive nor its
    // member may turn up in FLPATH or beside it.
    EXPECT_FALSE(FileExists(Fl() + "/...zip"));
    EXPECT_FALSE(FileExists(Fl() + "/escaped.pdf"));
    EXPECT_FALSE(FileExists(m_dir + "/escaped.pdf"));
    EXPECT_EQ(0, bank.Accepted());
}

// FILEFLAG "2": fetched from DLPATH/ELEDAT and answered without the bank; result 0 either way.
TEST_F(TypeCodeReceiptTest, MybFetchesTheReceiptOfItsDate) {
    // The date is the name of a folder below DLPATH, here 20240105, and the receipt lies in it
    // under its own name.
    ASSERT_TRUE(CreateDirectories((Dl() + "/20240105").c_str()));
    WriteFileBytes(Dl() + "/20240105/m1.pdf", "%PDF m1");
    TcpBankSimulator bank;
    ASSERT_EQ(0, Start("MYB", "N", bank.Port())) << Err();
    const auto ask = [this](const std::string& name, const std::string& date, std::string* answer) {
        return Ask("<KPXDATA><FILEFLAG>2</FILEFLAG><FILNAM>" + name + "</FILNAM><ELEDAT>" + date +
                       "</ELEDAT></KPXDATA>",
                   answer);
    };
    std::string answer;
    EXPECT_EQ(0, ask("m1.pdf", "20240105", &answer)) << Err();
    // MYB's answer has no XML declaration and no ROOT element. On success each element is followed
    // by a line end; the failure answer further down is written in one piece.
    EXPECT_EQ("<KPXDATA><RETCOD>0</RETCOD>\r\n<FILNAM>m1.pdf</FILNAM>\r\n<FILCOT>" + Base64Encode("%PDF m1") +
                  "</FILCOT>\r\n</KPXDATA>",
              answer);
    EXPECT_EQ("%PDF m1", ReadFileBytes(Fl() + "/m1.pdf"));
    // The date becomes part of a path, so it is checked for separators just as file names are.
    // Each failure still gives 0, so the host has to read RETCOD.
    struct { std::string name, date, text; } failures[] = {
        {"m1.pdf", "", "sEleDate字段为空"},
        {"", "20240105", "FILNAM字段为空"},
        {"m1.pdf", "../20240105", "文件名[../20240105]不合法:含有路径分隔符"},
    };
    for (const auto& f : failures) {
        EXPECT_EQ(0, ask(f.name, f.date, &answer)) << f.text;
        EXPECT_EQ("<KPXDATA><RETCOD>1</RETCOD><ERRMSG>电子回单下载失败：" + f.text + "</ERRMSG></KPXDATA>", answer);
    }
    EXPECT_EQ(0, ask("none.pdf", "20240105", &answer));
    // The reason behind the prefix is left open for a file that is missing in the date's folder.
    EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD><ERRMSG>电子回单下载失败："));
    EXPECT_EQ(0, bank.Accepted());
    // The log keeps the FILCOT element but replaces its content. The next check looks for the
    // Base64 form, since that is how the content stands in the answer.
    EXPECT_FALSE(LogsWith("<FILCOT>文件内容日志中不显示</FILCOT>").empty());
    EXPECT_EQ(std::vector<std::string>{}, LogsWith(Base64Encode("%PDF m1")));
}

TEST_F(TypeCodeReceiptTest, OtherBusinessGoesToTheBank) {
    TcpBankSimulator bank;
    // DL3 is not listed in DWLCOD, so it is sent. BCD keeps the KPXDATA block in the message: its
    // 39 bytes and the type code give 41.
    bank.Script({Expect("000000004100<KPXDATA><BUSTYP>DL3</BUSTYP></KPXDATA>"), peers::Send("000000000600<a/>")});
    ASSERT_EQ(0, Start("BCD", "U", bank.Port(), "DWLCOD=DL2")) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("<KPXDATA><BUSTYP>DL3</BUSTYP></KPXDATA>", &answer)) << Err();
    EXPECT_EQ("<a/>", answer);
    EXPECT_EQ("", bank.Mismatch());
}

TEST_F(TypeCodeReceiptTest, LogsNeverShowFileContents) {
    // The same text is put into uploads, into the file fetched from DLPATH and into BCD's receipt,
    // so the log checks at the end cover all of these ways at once.
    const std::string canary = "CANARY-51c9";
    struct { const char* bank; const char* version; std::string request; std::string reply; } cases[] = {
        {"DGB", "A", "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>u1.txt</FILENAME><FILECONT>" + canary +
                         "</FILECONT></KPXDATA><q/>",
         "<r><file_flag>1</file_flag><file_name>c.txt</file_name><body>B</body></r>"},
        {"BBG", "U", "<q/>", "<r><ReportFileFlag>1</ReportFileFlag><ReportFileName>c.txt</ReportFileName><body>B</body></r>"},
        {"MYB", "N", "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>u3.txt</FILENAME><FILECONT>" + canary +
                         "</FILECONT></KPXDATA><q/>",
         "<r><file_flag>1</file_flag><file_name>c.txt</file_name><body>B</body></r>"},
        {"BJS", "U", "<KPXDATA><file_name>u2.txt</file_name><file_content>" + canary + "</file_content></KPXDATA><ap/>",
         "00<ap><head><file_flag>1</file_flag></head><body><file_name>c.txt</file_name></body></ap>"},
    };
    for (const auto& c : cases) {
        // Written again for each bank, so that no row depends on what the one before did with the
        // file.
        WriteFileBytes(Dl() + "/c.txt", "file " + canary);
        TcpBankSimulator bank(peers::Framing::LengthHead(10, 0, 10));
        bank.Script({bank.Reply(c.reply)});
        ASSERT_EQ(0, Start(c.bank, c.version, bank.Port())) << Err();
        std::string answer;
        EXPECT_EQ(0, Ask(c.request, &answer)) << c.bank << ": " << Err();
        EXPECT_NE(std::string::npos, answer.find("<body>B") == std::string::npos ? answer.find(canary) : 0) << c.bank;
        ::Release();
    }
    ASSERT_TRUE(CreateDirectories(BcdFolder().c_str()));
    // The receipt is answered without the bank and so can't go through the table, whose rows all
    // script a reply. It uses its own simulator without a script.
    WriteFileBytes(BcdFolder() + "/r.pdf", canary);
    TcpBankSimulator bank;
    ASSERT_EQ(0, Start("BCD", "U", bank.Port(), "DWLCOD=DL2")) << Err();
    std::string answer;
    EXPECT_EQ(0, Receipt("r.pdf", &answer));
    // Makes sure that the content really went to the host; otherwise clean logs would say nothing.
    EXPECT_THAT(answer, HasSubstr(Base64Encode(canary)));
    EXPECT_EQ(std::vector<std::string>{}, LogsWith(canary));
    EXPECT_EQ(std::vector<std::string>{}, LogsWith(Base64Encode(canary)));
    // Needs its own search: Base64 works in groups of three bytes, and the five bytes of "file "
    // shift the groups, so the encoded canary does not appear inside the encoding of the whole
    // text.
    EXPECT_EQ(std::vector<std::string>{}, LogsWith(Base64Encode("file " + canary)));
    // Shows that content lines were logged with the placeholder, so the empty results above don't
    // come from missing logs.
    EXPECT_FALSE(LogsWith("日志中不显示").empty());
}

}  // namespace

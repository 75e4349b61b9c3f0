// Answers that name a file: the file is fetched through the local transfer (DLPATH) into
// FLPATH, or found in RootDir/Data/BNKTYP, and put into the host's answer.
#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "SocketBanksFixture.h"
#include "foundation/FileUtils.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Builds a bank reply that names a file. The head argument lands after file_flag and the body
// argument after file_name. Without either, the text is 82 bytes plus the name, so "d.txt" gives
// the 87 that rows below put in the length head; a longer name or an extra element means a new
// count there.
std::string Named(const std::string& name, const std::string& head = std::string(), const std::string& body = std::string()) {
    return "<ap><head><file_flag>1</file_flag>" + head + "</head><body><file_name>" + name + "</file_name>" + body +
           "</body></ap>";
}

// One case: the adapter to start, the file waiting for it, the frame the bank sends and the exact
// answer the host must get. An empty fileName means that no file is written, and copyKept is then
// not looked at.
struct FileRow {
    const char* name;
    const char* bank;
    const char* version;
    std::string extra;    // init text items
    std::string header;
    std::string fileName; // in DLPATH
    // May be empty while fileName is set: the file then exists with zero bytes, which is how the
    // empty BSR receipt is tested.
    std::string fileBytes;
    // The whole frame, length head included, since the simulator sends it as it stands. Its count
    // must match the body that follows.
    std::string bankSends;
    // Compared byte for byte, so it also fixes whether the adapter passes the length head on (LZB,
    // DLB, JSB, BJS, HSB) or drops it (HAN, BSR).
    std::string hostGets;
    bool copyKept;        // the fetched copy stays in FLPATH
};

// GoogleTest finds this overload by argument type and prints the row's name in failure messages,
// instead of the raw bytes of the struct.
void PrintTo(const FileRow& row, std::ostream* os) { *os << row.name; }

// The record is either escaped text or Base64, depending on the adapter and codes: "abc" comes
// back as abc or as YWJj. In LzbText the bank names out/r.txt but the file waits as r.txt, so just
// the last path component is looked for. In LzbEleCodeBase64 the literal is split before "AB"
// because a hex escape would otherwise take those letters as digits; its bytes 01 02 41 42 become
// AQJBQg==.
const FileRow kFiles[] = {
    // The head's digits stay those the bank sent.
    {"LzbText", "LZB", "A", "", "TRSCOD=Q01", "r.txt", "回单 1 & 2", "0000000091" + Named("out/r.txt"),
     "0000000091<ap><head><file_flag>1</file_flag></head><body><file_name>out/r.txt</file_name>"
     "<serial_record>回单 1 &amp; 2</serial_record></body></ap>",
     false},
    {"LzbEleCodeBase64", "LZB", "A", "ELECOD=E01|E02", "TRSCOD=E02", "r.pdf", std::string("\x01\x02" "AB", 4),
     "0000000087" + Named("r.pdf"),
     "0000000087<ap><head><file_flag>1</file_flag></head><body><file_name>r.pdf</file_name>"
     "<serial_record>AQJBQg==</serial_record></body></ap>",
     false},
    {"LzbOtherCodeWithoutFileReturnedAsItIs", "LZB", "A", "ELECOD=E02", "TRSCOD=E01", "", "",
     "0000000046<ap><head><file_flag>0</file_flag></head></ap>",
     "0000000046<ap><head><file_flag>0</file_flag></head></ap>", true},
    {"DlbKeepsTheCopy", "DLB", "A", "", "TRSCOD=Q01", "d.txt", "abc", "0000000087" + Named("d.txt"),
     "0000000087<ap><head><file_flag>1</file_flag></head><body><file_name>d.txt</file_name>"
     "<serial_record>abc</serial_record></body></ap>",
     true},
    {"JsbDeletesTheCopy", "JSB", "A", "", "TRSCOD=Q01", "j.txt", "abc", "0000000087" + Named("j.txt"),
     "0000000087<ap><head><file_flag>1</file_flag></head><body><file_name>j.txt</file_name>"
     "<serial_record>abc</serial_record></body></ap>",
     false},
    {"BjsAddsTheRecord", "BJS", "A", "", "TRSCOD=Q01", "b.txt", "abc", "0000000087" + Named("b.txt"),
     "0000000087<ap><head><file_flag>1</file_flag></head><body><file_name>b.txt</file_name>"
     "<serial_record>abc</serial_record></body></ap>",
     true},
    {"HsbBase64ReplacesTheOldRecord", "HSB", "A", "", "TRSCOD=Q01", "h.bin", "abc",
     "0000000153" + Named("h.bin", "<tr_code>03020104A0262</tr_code>", "<serial_record>old</serial_record>"),
     "0000000153<ap><head><file_flag>1</file_flag><tr_code>03020104A0262</tr_code></head><body>"
     "<file_name>h.bin</file_name><serial_record>YWJj</serial_record></body></ap>",
     true},
    {"HsbOtherCodeAsText", "HSB", "A", "", "TRSCOD=Q01", "h.txt", "abc",
     "0000000107" + Named("h.txt", "<tr_code>X</tr_code>"),
     "0000000107<ap><head><file_flag>1</file_flag><tr_code>X</tr_code></head><body>"
     "<file_name>h.txt</file_name><serial_record>abc</serial_record></body></ap>",
     true},
    // Found by text and replaced as text, escaped: line feeds gone, CR kept.
    {"HanReplacesTheRecordText", "HAN", "N", "", "TRSCOD=Q01", "n.txt", "a\nb\r\nc&",
     "       121" + Named("n.txt", "", "<serial_record>old</serial_record>"),
     "<ap><head><file_flag>1</file_flag></head><body><file_name>n.txt</file_name>"
     "<serial_record>ab\rc&amp;</serial_record></body></ap>",
     false},
    // Without a record in the text the document takes it, escaped.
    {"HanAddsTheRecordThroughTheDocument", "HAN", "N", "", "TRSCOD=Q01", "m.txt", "a\nb&", "        87" + Named("m.txt"),
     "<ap><head><file_flag>1</file_flag></head><body><file_name>m.txt</file_name>"
     "<serial_record>ab&amp;</serial_record></body></ap>",
     false},
    {"BsrLineFeedsRemoved", "BSR", "A", "", "TRSCOD=Q01", "s.txt", "a\r\nb", "0000000087" + Named("s.txt"),
     "<ap><head><file_flag>1</file_flag></head><body><file_name>s.txt</file_name>"
     "<serial_record>a&#xD;b</serial_record></body></ap>",
     true},
    {"BsrReceiptAsFilcot", "BSR", "A", "", "TRSCOD=DOWNLOADELEFILE", "e.pdf", "abc",
     "0000000094<ap><body><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName></body></ap>",
     "<ap><body><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName><filcot>YWJj</filcot>"
     "</body></ap>",
     true},
    {"BsrEmptyReceiptAsEmptyRecord", "BSR", "A", "", "TRSCOD=DOWNLOADELEFILESUB", "e.pdf", "",
     "0000000094<ap><body><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName></body></ap>",
     "<ap><body><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName><serial_record/>"
     "</body></ap>",
     true},
    {"BsrOrdinaryIgnoresTheReportFlag", "BSR", "A", "", "TRSCOD=Q01", "", "",
     "0000000094<ap><body><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName></body></ap>",
     "<ap><body><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName></body></ap>", true},
};

class SocketFilesTest : public SocketBanksTest, public ::testing::WithParamInterface<FileRow> {};
// Takes no row parameter, so TEST_F can use it; its one test prepares its own folder and reply.
class SjbFilesTest : public SocketBanksTest {};

// Puts the file into DLPATH, scripts the bank, starts the adapter and asks once. The request is
// the same for every row, so what differs comes from the init items, the header and the bank's
// reply.
TEST_P(SocketFilesTest, PutsTheNamedFileIntoTheAnswer) {
    const FileRow& row = GetParam();
    // The file must be in place before Ask, because the adapter fetches it while it handles the
    // bank's answer.
    if (!row.fileName.empty()) WriteFileBytes(Dl() + "/" + row.fileName, row.fileBytes);
    TcpBankSimulator bank;
    // The script has a Send and no Expect, so this test does not check what the bank receives; the
    // frame tests do that.
    bank.Script({peers::Send(row.bankSends)});
    ASSERT_EQ(0, Start(row.bank, row.version, bank.Port(), row.extra)) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("0000000009<ap></ap>", &answer, row.header)) << Err();
    EXPECT_EQ(row.hostGets, answer);
    // FLPATH is looked at after the answer is complete, when an adapter that deletes its copy has
    // already done so.
    if (!row.fileName.empty()) {
        EXPECT_EQ(row.copyKept, FileExists(Fl() + "/" + row.fileName));
    }
}

// The row name becomes the last part of the test name, so it must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, SocketFilesTest, ::testing::ValuesIn(kFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A file already in RootDir/Data/SJB, under another letter case, goes in after field_num without
// a download and is then deleted.
TEST_F(SjbFilesTest, InsertsAFileFoundInItsFolderAfterFieldNum) {
    const std::string folder = m_dir + "/root/Data/SJB";
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    // Upper case on disk against r1.txt in the reply: the test passes only if the lookup ignores
    // case.
    WriteFileBytes(folder + "/R1.TXT", "rows");
    TcpBankSimulator bank;
    const std::string reply = "<ap><head><file_flag>1</file_flag></head><body><file_name>r1.txt</file_name>"
                              "<field_num>2</field_num><x/></body></ap>";
    // SJB puts the digits first and fills the ten-character head with blanks. The reply is 116
    // bytes, so an edit to its text must change this number too.
    bank.Script({peers::Send("116       " + reply)});
    ASSERT_EQ(0, Start("SJB", "A", bank.Port(), "TRSTYP=")) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("<ap/>", &answer)) << Err();
    // The record stands directly behind field_num, where the reply had its x element, and the head
    // is not passed on.
    EXPECT_EQ("<ap><head><file_flag>1</file_flag></head><body><file_name>r1.txt</file_name>"
              "<field_num>2</field_num><serial_record>rows</serial_record></body></ap>",
              answer);
    // Checked under the name on disk, so a delete that used the reply's spelling would leave the
    // file and fail here.
    EXPECT_FALSE(FileExists(folder + "/R1.TXT"));
}

}  // namespace

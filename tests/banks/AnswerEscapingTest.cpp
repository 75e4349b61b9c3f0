// The answers the library builds for the host around file names and its own texts: a name
// holding "&" and "<" leaves each answer well-formed, and the host's XML reader gets the name
// and the text back as they were.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "banks/files/sftp/CHscBank.h"
#include "banks/files/sftp/CScbBank.h"
#include "banks/http/CWsbBank.h"
#include "core/CBaseBank.h"
#include "foundation/FileUtils.h"
#include "foundation/QVXmlDocument.h"
#include "peers/TcpBankSimulator.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using testsupport::BankDriver;
using testsupport::BankRun;
using testsupport::WriteFileBytes;

// Holds both characters that XML text cannot carry raw. Files on disk and expected texts use it in
// this form; UploadReply spells out the escaped form.
const std::string kName = "a&b<c.pdf";

// The upload reply of the SFTP connector for one file named kName.
std::string UploadReply(const std::string& errMsg) {
    // errMsg goes into the attribute as given, so callers pass it already escaped: "x&amp;y" is
    // read as "x&y", which the answer then has to escape anew.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus><Section SectionName=\"RESPONSE\">"
           "<elXmlProperty><Attribute key=\"ErrMsg\" value=\"" + errMsg + "\"/><Attribute key=\"FileName\" "
           "value=\"a&amp;b&lt;c.pdf\"/><Attribute key=\"RetCod\" value=\"2\"/></elXmlProperty></Section>"
           "</elXmlIniPlus>";
}

// Hands the reply straight to the connector's handler, so no connection or init is involved. Bank
// needs a constructor taking an int and a handler that a derived class may reach.
template <typename Bank>
std::string AnswerOfReply(const std::string& reply) {
    // The using declaration makes the handler public in Probe, whatever its access in Bank.
    struct Probe : Bank {
        Probe() : Bank(5) {}
        using Bank::PostRequestRevDataHandle;
    } probe;
    char err[256] = {};
    char* out = nullptr;
    // The error comes back as plain text, which is not XML, so the test stops at loading and
    // prints the reason.
    if (!probe.PostRequestRevDataHandle(reply, &out, err, sizeof err)) return std::string("failed: ") + err;
    const std::string answer = out;
    // The handler allocates the answer with new[] and leaves it to the caller; it is copied into a
    // string before it is freed.
    delete[] out;
    return answer;
}

// One request through the exports after init; the answer, or the error text when there is none.
std::string Ask(BankDriver& driver, const std::string& init, const std::string& message,
                const std::string& header = "TRSCOD=ELE") {
    // A failed init returns its text in place of an answer, which the XML load then rejects and
    // shows.
    const BankRun started = driver.Init(init);
    if (started.result != 0) return "init failed: " + started.error;
    const BankRun run = driver.Request(header, message);
    // BankRun marks a missing answer with the text "(null)", so that is compared instead of a
    // pointer.
    return run.answer == "(null)" ? "no answer: " + run.error : run.answer;
}

// A bank's file text and a name as a hostile or careless bank gives them.
const std::string kFileText = "A&B <x>";
// Goes unescaped into the requests built from it below, and is expected back in the same form.
const std::string kAmpName = "a&b.pdf";

std::string Fl(BankDriver& driver) { return driver.Dir() + "/fl"; }
std::string Dl(BankDriver& driver) { return driver.Dir() + "/dl"; }
// FLPATH, DLPATH and the local transfer, the folders made.
std::string Folders(BankDriver& driver) {
    // Runs before a row writes its files, and again when SocketAnswer builds the init text, so it
    // must stay harmless when the folders already exist.
    CreateDirectories(Fl(driver).c_str());
    CreateDirectories(Dl(driver).c_str());
    return "TIMOUT=5000 ;FLPATH=" + Fl(driver) + " ;DLPATH=" + Dl(driver) + " ;TRSTYP=3";
}

// The ten-digit head of the ap family: the body's length, filled as the bank fills it.
enum class Fill { kZeros, kBlanksLeft, kBlanksRight };
std::string TenDigitHead(const std::string& body, Fill fill) {
    // A body of 57 bytes gives "0000000057", eight blanks and "57", or "57" and eight blanks. The
    // count is in bytes and must fit ten digits, or the pad length would wrap around.
    const std::string n = std::to_string(body.size());
    const std::string pad(10 - n.size(), fill == Fill::kZeros ? '0' : ' ');
    return (fill == Fill::kBlanksRight ? n + pad : pad + n) + body;
}

// One answer of a socket bank that sends reply (head included) once asked.
std::string SocketAnswer(BankDriver& driver, const std::string& bank, const std::string& version,
                         const std::string& reply, const std::string& more = std::string()) {
    // The simulator comes first because the init text needs its port, and it stays alive until Ask
    // has returned. The reply is scripted before the request can arrive.
    peers::TcpBankSimulator peer;
    peer.Script({peers::Send(reply)});
    return Ask(driver, BankDriver::InitText(bank, version, peer.Port(), Folders(driver) + more), "<ap></ap>",
               "TRSCOD=Q01");
}

std::string ApNamed(const std::string& name, const std::string& body = std::string()) {
    return "<ap><head><file_flag>1</file_flag></head><body><file_name>" + name + "</file_name>" + body + "</body></ap>";
}

// A receipt request served from the local folders, without the bank.
std::string LocalAnswer(BankDriver& driver, const std::string& bank, const std::string& version,
                        const std::string& message, const std::string& more = std::string()) {
    // These answers come from files or refusals on this side, so a fixed port 1 stands where a
    // simulator's port would be. more follows TRSTYP=3 directly and so begins with " ;", as in "
    // ;DWLCOD=DL2".
    return Ask(driver, BankDriver::InitText(bank, version, 1, Folders(driver) + more), message);
}

std::string ReceiptRequest(const std::string& zip) {
    // An empty zip leaves the ZIPNAM element out altogether instead of sending an empty one. Both
    // names go in raw.
    return "<KPXDATA><BUSTYP>DL2</BUSTYP>" + (zip.empty() ? "" : "<ZIPNAM>" + zip + "</ZIPNAM>") + "<FILNAM>" +
           kAmpName + "</FILNAM></KPXDATA>";
}

// Two pieces of a big detail file named with an "&", the host asking for the first by the name
// an earlier answer gave it (escaped).
std::string PieceAnswer(BankDriver& driver, const std::string& bank, const std::string& version,
                        const std::string& first) {
    // Taken first because it creates the folder the two pieces are written to. On disk the names
    // hold a plain "&"; only the request carries "&amp;", so the adapter must unescape it to find
    // the first piece.
    const std::string more = Folders(driver);
    WriteFileBytes(Fl(driver) + "/a&b.txt001", first);
    WriteFileBytes(Fl(driver) + "/a&b.txt002", "rest\n");
    return Ask(driver, BankDriver::InitText(bank, version, 1, more),
               "<r><KPXDATA><BUSETYPE>GETLOCALDTLFILE</BUSETYPE><FILENAME>a&amp;b.txt001</FILENAME></KPXDATA></r>");
}

// Opens BuildReceiptAnswer to the tests, which call it without an object.
struct ReceiptProbe : CBaseBank {
    using CBaseBank::BuildReceiptAnswer;
};

// One adapter's case: how to obtain an answer and what to read from it. The expected texts are
// functions because some contain the driver's folder, which is known only while the test runs.
struct EscapeRow {
    const char* name;
    // Builds the answer; the driver's folder is there to put receipts in.
    std::function<std::string(BankDriver&)> answer;
    // XPath and the text the reader must get there.
    std::vector<std::pair<std::string, std::function<std::string(BankDriver&)>>> texts;
};

// GoogleTest finds this by its name and prints the row's name in failure output instead of its raw
// bytes.
void PrintTo(const EscapeRow& row, std::ostream* os) { *os << row.name; }

// The text is captured by copy, since the argument is often a temporary that is gone before the
// test calls the function.
std::function<std::string(BankDriver&)> Fixed(const std::string& text) {
    return [text](BankDriver&) { return text; };
}

std::string HbbFolder(BankDriver& driver) { return driver.Dir() + "/receipts"; }
// Mirrors the init text and request of ReceiptBatchPage: ELREPT, the bank, ELEDAT, CORPID and
// ACTNBR, in that order.
std::string GdbWork(BankDriver& driver) { return driver.Dir() + "/rep/GDB/2024-05-06/C01/A1"; }

// The Fixed calls run while this table is initialised, so kName, kFileText and kAmpName must stay
// defined above it. The answer lambdas run only inside a test, once a driver exists.
const EscapeRow kRows[] = {
    {"SftpExchange",
     [](BankDriver&) { return AnswerOfReply<Norvabank::CHscBank>(UploadReply("x&amp;y")); },
     {{"/BNKFTPPGK/INFO/FILENAME", Fixed(kName)}, {"/BNKFTPPGK/INFO/ERRMSG", Fixed("x&y")}}},
    {"TransferFileExchange",
     [](BankDriver&) { return AnswerOfReply<Norvabank::CScbBank>(UploadReply("x&lt;y")); },
     {{"/FEPPGK/INFO/FILENAME", Fixed(kName)}, {"/FEPPGK/INFO/ERRMSG", Fixed("x<y")}}},
    {"EleReceiptEnvelope",
     [](BankDriver& driver) {
         CreateDirectories(HbbFolder(driver).c_str());
         WriteFileBytes(HbbFolder(driver) + "/" + kName, "%PDF");
         // The success text quotes the receipt's full path, so the name has to be escaped in
         // ERRMSG as well as in FILENAME.
         return Ask(driver, BankDriver::InitText("HBB", "A", 1, "FLPATH=" + HbbFolder(driver) + " ;TRSTYP=3"),
                    "<r><KPXDATA><ELREFLAG>1</ELREFLAG><FILENAME>" + kName + "</FILENAME></KPXDATA></r>");
     },
     {{"/KPXDATA/FILENAME", Fixed(kName)},
      {"/KPXDATA/ERRMSG",
       [](BankDriver& driver) { return "电子回单(" + HbbFolder(driver) + "/" + kName + ")读取成功"; }}}},
    {"ReceiptBatchPage",
     [](BankDriver& driver) {
         const std::string remote = driver.Dir() + "/remote";
         const std::string day = remote + "/A1/2024-05-06";
         CreateDirectories(day.c_str());
         WriteFileBytes(day + "/" + kName, "%PDF small");
         // 800 bytes become 1068 Base64 characters, more than the MAXPKT of 1000, so this receipt
         // is reported as too big while the small one succeeds. The XPaths tell the two records
         // apart by RETCOD.
         WriteFileBytes(day + "/z&big.pdf", std::string(800, 'z'));  // Base64 past 700
         return Ask(driver,
                    BankDriver::InitText("GDB", "A", 1,
                                         "ELREPT=" + driver.Dir() + "/rep ;TRSTYP=3 ;CORPID=C01 ;ELRPTH=" + remote +
                                             " ;DLPATH=" + remote + " ;MAXPKT=1000"),
                    "<r><KPXDATA><ELREFLAG>1</ELREFLAG><ACTNBR>A1</ACTNBR><ELEDAT>2024-05-06</ELEDAT>"
                    "</KPXDATA></r>");
     },
     {{"/ROOT/LIST/KPXDATA[RETCOD='0']/FILNAM", Fixed(kName)},
      {"/ROOT/LIST/KPXDATA[RETCOD='1']/FILNAM", Fixed("z&big.pdf")},
      {"/ROOT/LIST/KPXDATA[RETCOD='1']/ERRMSG",
       [](BankDriver& driver) { return "电子回单文件" + GdbWork(driver) + "/z&big.pdf过大"; }}}},
    {"HzbReceiptList",
     [](BankDriver& driver) {
         // The folder bears the name of the requested a.zip without its ending, so the receipt is
         // already there to be read.
         const std::string folder = driver.Dir() + "/root/Data/HZB/a";
         CreateDirectories(folder.c_str());
         WriteFileBytes(folder + "/" + kName, "%PDF");
         return Ask(driver, BankDriver::InitText("HZB", "N", 1, "TRSTYP=3"),
                    "<R><KPXDATA><ELREFLAG>1</ELREFLAG><ZIPFILE>a.zip</ZIPFILE><FILENAME>" + kName +
                        "</FILENAME></KPXDATA></R>");
     },
     {{"/ROOT/KPXDATA/FILNAM", Fixed(kName)},
      {"/ROOT/KPXDATA/ERRMSG", Fixed("电子回单(" + kName + ")读取成功")}}},
    {"WsbReceiptRecord",
     [](BankDriver&) { return CWsbBank::BuildReceiptRecord("1", "x&y<z>", "/in/" + kName, ""); },
     {{"/KPXDATA/FILNAM", Fixed(kName)}, {"/KPXDATA/ERRMSG", Fixed("x&y<z>")}}},
    // The fetched file replaces the record the bank's text holds.
    {"HanSerialRecord",
     [](BankDriver& driver) {
         // The file must be in DLPATH before the request, because the reply only names it. The
         // record's old content must be gone from the answer, not merely joined by the new.
         Folders(driver);
         WriteFileBytes(Dl(driver) + "/n.txt", kFileText);
         return SocketAnswer(driver, "HAN", "N",
                             TenDigitHead(ApNamed("n.txt", "<serial_record>old</serial_record>"), Fill::kBlanksLeft));
     },
     {{"/ap/body/serial_record", Fixed(kFileText)}}},
    {"BsrSerialRecord",
     [](BankDriver& driver) {
         Folders(driver);
         WriteFileBytes(Dl(driver) + "/s.txt", kFileText);
         // Here the reply holds an empty, self-closed record, which must be filled just as one
         // with content is.
         return SocketAnswer(driver, "BSR", "A", TenDigitHead(ApNamed("s.txt", "<serial_record/>"), Fill::kZeros));
     },
     {{"/ap/body/serial_record", Fixed(kFileText)}}},
    {"SjbSerialRecord",
     [](BankDriver& driver) {
         // This adapter reads from its folder under Data, not from DLPATH. Its reply has no
         // serial_record at all, yet the answer must contain one.
         const std::string folder = driver.Dir() + "/root/Data/SJB";
         CreateDirectories(folder.c_str());
         WriteFileBytes(folder + "/r1.txt", kFileText);
         return SocketAnswer(driver, "SJB", "A",
                             TenDigitHead(ApNamed("r1.txt", "<field_num>2</field_num>"), Fill::kBlanksRight));
     },
     {{"/ap/body/serial_record", Fixed(kFileText)}}},
    // Not a listed download: the file goes as text, not Base64.
    {"PsbnFileText",
     [](BankDriver& driver) {
         const std::string more = Folders(driver);
         WriteFileBytes(Dl(driver) + "/a&b.txt", kFileText);
         // DWLCOD lists D1 while the request is sent as Q1, which is what makes this an unlisted
         // download.
         return Ask(driver, BankDriver::InitText("PSB", "N", 1, more + " ;DWLCOD=D1"),
                    "<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>a&b.txt</FILNAM>", "TRSCOD=Q1");
     },
     {{"/root/KPXDATA/FILCOT", Fixed(kFileText)}, {"/root/KPXDATA/FILNAM", Fixed("a&b.txt")}}},
    {"BjsaReceipt",
     [](BankDriver& driver) { return LocalAnswer(driver, "BJS", "A", ReceiptRequest("../x&y.zip"), " ;DWLCOD=DL2"); },
     {{"/ROOT/KPXDATA/FILNAM", Fixed(kAmpName)},
      {"/ROOT/KPXDATA/ERRMSG", Fixed("下载回单失败，错误原因：文件名[../x&y.zip]不合法:含有路径分隔符")}}},
    {"BjsuReceipt",
     [](BankDriver& driver) { return LocalAnswer(driver, "BJS", "U", ReceiptRequest("../x&y.zip"), " ;DWLCOD=DL2"); },
     {{"/ROOT/KPXDATA/FILNAM", Fixed(kAmpName)},
      {"/ROOT/KPXDATA/ERRMSG", Fixed("下载回单失败，错误原因：文件名[../x&y.zip]不合法:含有路径分隔符")}}},
    {"BcduReceipt",
     [](BankDriver& driver) {
         const std::string folder = driver.Dir() + "/root/Data/BCD";
         CreateDirectories(folder.c_str());
         WriteFileBytes(folder + "/" + kAmpName, "%PDF");
         // No zip name is given, so the receipt is read directly from the bank's folder and the
         // success text carries the "&".
         return LocalAnswer(driver, "BCD", "U", ReceiptRequest(""), " ;DWLCOD=DL2");
     },
     {{"/ROOT/KPXDATA/FILNAM", Fixed(kAmpName)}, {"/ROOT/KPXDATA/ERRMSG", Fixed("电子回单(a&b.pdf)读取成功")}}},
    {"MybFailedReceipt",
     [](BankDriver& driver) {
         // The leading "../" gets the name refused, and the refusal repeats it, which brings the
         // "&" into ERRMSG.
         return LocalAnswer(driver, "MYB", "N",
                            "<KPXDATA><FILEFLAG>2</FILEFLAG><FILNAM>../" + kAmpName +
                                "</FILNAM><ELEDAT>20240105</ELEDAT></KPXDATA>");
     },
     {{"/KPXDATA/ERRMSG", Fixed("电子回单下载失败：文件名[../a&b.pdf]不合法:含有路径分隔符")}}},
    {"WzbFailedReceipt",
     [](BankDriver& driver) {
         // The value is no complete URL, so parsing fails and the error quotes it, "&" and "<"
         // included.
         return Ask(driver, BankDriver::InitText("WZB", "A", 1, "CMDSTR=/wzb"),
                    "<r><KPXDATA><FILEFLAG>2</FILEFLAG><FILURL>a&b<c</FILURL></KPXDATA></r>");
     },
     {{"/KPXDATA/ERRMSG", Fixed("电子回单下载失败：HTTP下载文件失败：解析URL(a&b<c)失败")}}},
    {"ReceiptArchiveFailure",
     [](BankDriver&) {
         std::string out;
         ReceiptProbe::BuildReceiptAnswer(out, "", "\"a&b\" <x>");
         return out;
     },
     {{"/KPXDATA/ERRMSG", Fixed("\"a&b\" <x>")}}},
    {"GrbDetailFile",
     [](BankDriver& driver) {
         Folders(driver);
         WriteFileBytes(Dl(driver) + "/d.txt", kFileText + "\n");
         // This bank's framing is not the ten-digit head, so the row sets up its own simulator and
         // lets Reply frame the message instead of using SocketAnswer.
         peers::TcpBankSimulator peer(peers::Framing::LengthHead(6, 0, 6, true));
         peer.Script({peer.Reply("<msg><FILENM>d.txt</FILENM><main_data></main_data></msg>")});
         return Ask(driver, BankDriver::InitText("GRB", "A", peer.Port(), Folders(driver) + " ;DWLCOD=Q01"), "<r/>",
                    "TRSCOD=Q01");
     },
     {{"/msg/FILEDATA", Fixed(kFileText + "\n")}}},
    {"GrbPiece",
     [](BankDriver& driver) {
         const std::string answer = PieceAnswer(driver, "GRB", "A", kFileText + "\n");
         // Without a "#", find gives npos and adding 1 wraps to 0, so an error text is kept whole
         // and shows up in the failed load.
         return answer.substr(answer.find('#') + 1);  // after the fixed head the host strips
     },
     {{"/msg/FILEDATA", Fixed(kFileText + "\n")}, {"/msg/KPXDATA/FILENAME", Fixed("a&b.txt002")}}},
    {"AbcuPiece",
     [](BankDriver& driver) { return PieceAnswer(driver, "ABC", "U", "rows\n"); },
     {{"/ap/Cmp/RespPrvData1", Fixed("rows\n")}, {"/ap/KPXDATA/FILENAME", Fixed("a&b.txt002")}}},
};

class AnswerEscapingTest : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(AnswerEscapingTest, NamesAndTextsComeBackThroughTheXmlReader) {
    const EscapeRow& row = GetParam();
    BankDriver driver;
    // The same driver later builds the expected texts, so any folder in them matches the one in
    // the answer.
    const std::string answer = row.answer(driver);
    QVXmlDocument document;
    char err[256] = {};
    // Stops the test at an answer that is not well-formed, since no lookup could succeed, and
    // prints it.
    ASSERT_TRUE(document.LoadXmlFile(answer, err, sizeof err)) << answer;
    for (const auto& text : row.texts) {
        EXPECT_EQ(text.second(driver), document.GetElementText(err, text.first, sizeof err)) << text.first;
    }
}

// GoogleTest requires these names to be unique and made of letters, digits or underscores, which
// binds each row's name.
INSTANTIATE_TEST_SUITE_P(, AnswerEscapingTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The archive's failure text is element text: its quotes reach the host as they were.
TEST(ReceiptArchiveAnswerTest, EscapesTheTextAndLeavesQuotes) {
    std::string out;
    ReceiptProbe::BuildReceiptAnswer(out, "", "\"a&b\" 'c' <d>");
    // Compares the bytes, because a reader would return the same text had the quotes become
    // "&quot;". Only this form shows that they were left alone.
    EXPECT_EQ("<KPXDATA><RETCOD>1</RETCOD>\r\n<ERRMSG>\"a&amp;b\" 'c' &lt;d&gt;</ERRMSG>\r\n</KPXDATA>", out);
}

}  // namespace

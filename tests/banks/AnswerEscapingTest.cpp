// The answers the library builds for the host around file names and its own texts: a name
// holding "&" and "<" leaves each answer well-formed, and the host's XML reader gets the name
// and the text back as they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "banks/files/sftp/CHscBank.h"
#include "banks/files/sftp/CScbBank.h"
#include "banks/http/CWsbBank.h"
#include "foundation/FileUtils.h"
#include "foundation/QVXmlDocument.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using testsupport::BankDriver;
using testsupport::BankRun;
using testsupport::WriteFileBytes;

const std::string kName = "a&b<c.pdf";

// The upload reply of the SFTP connector for one file named kName.
std::string UploadReply(const std::string& errMsg) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus><Section SectionName=\"RESPONSE\">"
           "<elXmlProperty><Attribute key=\"ErrMsg\" value=\"" + errMsg + "\"/><Attribute key=\"FileName\" "
           "value=\"a&amp;b&lt;c.pdf\"/><Attribute key=\"RetCod\" value=\"2\"/></elXmlProperty></Section>"
           "</elXmlIniPlus>";
}

template <typename Bank>
std::string AnswerOfReply(const std::string& reply) {
    struct Probe : Bank {
        Probe() : Bank(5) {}
        using Bank::PostRequestRevDataHandle;
    } probe;
    char err[256] = {};
    char* out = nullptr;
    if (!probe.PostRequestRevDataHandle(reply, &out, err, sizeof err)) return std::string("failed: ") + err;
    const std::string answer = out;
    delete[] out;
    return answer;
}

// One request through the exports after init; the answer, or the error text when there is none.
std::string Ask(BankDriver& driver, const std::string& init, const std::string& message) {
    const BankRun started = driver.Init(init);
    if (started.result != 0) return "init failed: " + started.error;
    const BankRun run = driver.Request("TRSCOD=ELE", message);
    return run.answer == "(null)" ? "no answer: " + run.error : run.answer;
}

struct EscapeRow {
    const char* name;
    // Builds the answer; the driver's folder is there to put receipts in.
    std::function<std::string(BankDriver&)> answer;
    // XPath and the text the reader must get there.
    std::vector<std::pair<std::string, std::function<std::string(BankDriver&)>>> texts;
};

std::function<std::string(BankDriver&)> Fixed(const std::string& text) {
    return [text](BankDriver&) { return text; };
}

std::string HbbFolder(BankDriver& driver) { return driver.Dir() + "/receipts"; }
std::string GdbWork(BankDriver& driver) { return driver.Dir() + "/rep/GDB/2024-05-06/C01/A1"; }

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
};

class AnswerEscapingTest : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(AnswerEscapingTest, NamesAndTextsComeBackThroughTheXmlReader) {
    const EscapeRow& row = GetParam();
    BankDriver driver;
    const std::string answer = row.answer(driver);
    QVXmlDocument document;
    char err[256] = {};
    ASSERT_TRUE(document.LoadXmlFile(answer, err, sizeof err)) << answer;
    for (const auto& text : row.texts) {
        EXPECT_EQ(text.second(driver), document.GetElementText(err, text.first, sizeof err)) << text.first;
    }
}

INSTANTIATE_TEST_SUITE_P(, AnswerEscapingTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

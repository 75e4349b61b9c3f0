// The electronic-receipt download through HBB's exported Request: receipts already in the
// folder, archives made here (good, damaged) unpacked on TRSTYP "3", the refused names, and
// the receipt's bytes kept out of the log; HBB's ordinary URL against the HTTP bank peer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "banks/http/common/EleReceipt.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"
#include "support/ZipFiles.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// The receipt content the HBB tests plant, as a plain file or as an archive entry. The answer has
// to carry it as Base64, so the checks compare with Base64Encode(kPdf), never with these raw
// bytes.
const std::string kPdf = "%PDF-1.4 CANARY-receipt";

using ziptest::WriteZip;

// Without zip, the FILEZIP element is still sent, but empty. Both arguments go in unescaped, so
// they must not contain XML markup characters.
std::string Receipt(const std::string& name, const std::string& zip = "") {
    return "<r><KPXDATA><ELREFLAG>1</ELREFLAG><FILENAME>" + name + "</FILENAME><FILEZIP>" + zip +
           "</FILEZIP></KPXDATA></r>";
}

class EleReceiptTest : public ::testing::Test {
protected:
    // Called by each test instead of SetUp because the transfer type varies. A failed ASSERT here
    // only leaves Start; the calling test goes on.
    void Start(const std::string& trstyp = "3") {
        // The folder is only named here. Tests that need files in it create it themselves after
        // Start.
        folder = driver.Dir() + "/receipts";
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("HBB", "A", 1, "FLPATH=" + folder + " ;TRSTYP=" + trstyp))
                         .result);
    }
    BankDriver driver;
    std::string folder;
};

TEST_F(EleReceiptTest, ReceiptAlreadyPresentIsAnsweredByteForByte) {
    Start();
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    testsupport::WriteFileBytes(folder + "/R1.pdf", kPdf);
    // Asks for r1.PDF although R1.pdf is on disk: the name is matched regardless of case, and the
    // answer below carries the spelling found on disk.
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt("r1.PDF"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(EleReceiptEnvelope("0", "电子回单(" + folder + "/R1.pdf)读取成功", "R1.pdf", Base64Encode(kPdf)),
              run.answer);
    // Spells the envelope out once. The other expectations are built with EleReceiptEnvelope
    // itself, so a changed layout would not show up in them.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<KPXDATA>\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG>m</ERRMSG>"
              "\r\n\t<FILENAME>f</FILENAME>\r\n\t<FILECONT>c</FILECONT>\r\n</KPXDATA>",
              EleReceiptEnvelope("0", "m", "f", "c"));
    // The first check would also pass if nothing had been logged; the second one shows that the
    // answer was logged, with the placeholder text in place of the content.
    EXPECT_TRUE(driver.LogsWith(Base64Encode(kPdf)).empty());
    EXPECT_FALSE(driver.LogsWith("<FILECONT>电子回单内容不显示</FILECONT>").empty());
}

TEST_F(EleReceiptTest, ArchivesAreUnpackedIntoTheSubFolderAndDeleted) {
    Start();
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    WriteZip(folder + "/day.zip", "A1/R2.pdf", kPdf);
    // Begins with the signature of a zip entry but has no valid header after it. The blank after
    // \x04 matters: a hex escape swallows every hex digit that follows, so a "d" directly behind
    // it would become part of the number.
    testsupport::WriteFileBytes(folder + "/bad.zip", "PK\x03\x04 damaged");
    // FILEZIP names the sub folder to look in: "A1" leads to A1/R2.pdf, the path stored inside
    // day.zip. The damaged archive beside it must not fail the request.
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt("R2.pdf", "A1"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(EleReceiptEnvelope("0", "电子回单(" + folder + "/A1/R2.pdf)读取成功", "R2.pdf", Base64Encode(kPdf)),
              run.answer);
    EXPECT_FALSE(FileExists(folder + "/day.zip"));
    EXPECT_TRUE(FileExists(folder + "/bad.zip"));  // left for the next fetch
    EXPECT_FALSE(driver.LogsWith("解压(" + folder + "/bad.zip)失败").empty());
}

// One refused or failing download. An empty error matches any text, since find("") returns 0; with
// errmsg empty too, as in NameWithFolder, the row only demands result 1 and an envelope that
// repeats the host's error text.
struct FailRow {
    const char* name;
    std::string trstyp;
    std::string fileName;
    std::string fileZip;
    std::string errmsg;  // the envelope's ERRMSG; empty: the error text
    std::string error;   // the beginning of the error text
};
// gtest finds this through the namespace of FailRow and prints the row's name in failure messages
// instead of a dump of the object's bytes.
void PrintTo(const FailRow& row, std::ostream* os) { *os << row.name; }
class EleReceiptFailTest : public EleReceiptTest, public ::testing::WithParamInterface<FailRow> {};

TEST_P(EleReceiptFailTest, FailureEnvelope) {
    Start(GetParam().trstyp);
    // The receipt folder is not created or filled beforehand, so no row can succeed by finding a
    // file already there.
    const BankRun run = driver.Request("TRSCOD=ELE", Receipt(GetParam().fileName, GetParam().fileZip));
    EXPECT_EQ(1, run.result);
    EXPECT_EQ(0u, run.error.find(GetParam().error)) << run.error;
    // For AbsentAfterTheFetch the two texts differ: the envelope has the general "电子回单文件不存在",
    // while the host's error names R.pdf. Rows without an errmsg expect the same text in both
    // places.
    const std::string errmsg = GetParam().errmsg.empty() ? run.error : GetParam().errmsg;
    // A failed download still gives an answer: code 1, the requested name exactly as sent, even
    // "../x.pdf", and empty content.
    EXPECT_EQ(EleReceiptEnvelope("1", errmsg, GetParam().fileName, ""), run.answer);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, EleReceiptFailTest,
    ::testing::Values(FailRow{"NoTransferType", "", "R.pdf", "", "下载电子回单失败", "未设置文件传输方式"},
                      FailRow{"AbsentAfterTheFetch", "3", "R.pdf", "", "电子回单文件不存在", "电子回单-R.pdf不存在"},
                      FailRow{"NameWithFolder", "3", "../x.pdf", "", "", ""},
                      FailRow{"NameWithWildcard", "3", "*.pdf", "", "", "文件名[*.pdf]不合法:含有通配符"},
                      FailRow{"SubFolderWithSeparator", "3", "R.pdf", "a/b", "", ""}),
    [](const ::testing::TestParamInfo<FailRow>& info) { return std::string(info.param.name); });

// Two processes fetch into one receipt folder: the second one's fetch starts only after the
// first one's request has ended. The first fetch goes on only once the other process is seen
// waiting on the folder's lock (or, were there no lock, once its fetch has begun).
class EleReceiptProcessesTest : public ::testing::Test {
protected:
    void Journal(const std::string& line) const {
        // O_APPEND puts each line at the current end of the file, whichever of the two processes
        // writes it, so the order of lines is the order of events.
        const int fd = open(m_journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const std::string text = line + "\n";
        // The empty branch only uses up the result of write. A lost line is noticed later, when
        // the whole journal is compared.
        if (write(fd, text.data(), text.size()) < 0) {}
        close(fd);
    }
    // One download as process who: its fetch is journalled and leaves who + ".pdf".
    int Download(const std::string& who, const std::function<void()>& whileFetching) const {
        EleReceiptRequest request;
        request.folder = m_folder;
        request.trsType = "1";
        request.fileName = who + ".pdf";
        // Stands in for the real transfer, so no server is contacted. It runs inside
        // RunEleReceipt, which makes whileFetching a hook into the middle of the fetch, after
        // "begins" and before the file exists.
        const ReceiptFetch fetch = [&](const std::string& local, const std::string&, int, char*, int) {
            Journal(who + " begins");
            if (whileFetching) whileFetching();
            testsupport::WriteFileBytes(local + "/" + who + ".pdf", who);
            Journal(who + " ends");
            return 0;
        };
        char* out = nullptr;
        char err[256] = {0};
        const int rc = RunEleReceipt(kHbbReceipts, request, fetch, &out, err, sizeof err);
        FreeHostBuffer(out);
        return rc;
    }
    // Whether process pid waits on an flock (the kernel lists a waiter as "-> FLOCK").
    static bool WaitsOnAFolderLock(pid_t pid) {
        std::istringstream locks(testsupport::ReadFileBytes("/proc/locks"));
        std::string line;
        while (std::getline(locks, line)) {
            std::istringstream fields(line);
            std::string number, arrow, kind, advisory, mode, owner;
            // A waiter reads like "1: -> FLOCK ADVISORY WRITE 4321 ...", giving arrow "->", kind
            // "FLOCK" and owner "4321". A holder's line lacks the arrow, so "FLOCK" lands in arrow
            // and the line does not match.
            fields >> number >> arrow >> kind >> advisory >> mode >> owner;
            if (arrow == "->" && kind == "FLOCK" && owner == std::to_string(pid)) return true;
        }
        return false;
    }

    // Must stay ahead of the two paths below: members are initialised in order of declaration, and
    // both are built from it.
    testsupport::ScopedTempDir m_tmp{"norvabank-receipt-processes"};
    const std::string m_folder = m_tmp.PathOf("receipts");
    const std::string m_journal = m_tmp.PathOf("journal.txt");
};

TEST_F(EleReceiptProcessesTest, SecondProcessFetchesOnlyAfterTheFirstIsDone) {
    ASSERT_TRUE(CreateDirectories(m_folder.c_str()));
    int go[2];
    ASSERT_EQ(0, pipe2(go, O_CLOEXEC));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without this the child would hold a write end itself, and its read could never see end
        // of file when the parent closes the pipe without writing.
        close(go[1]);
        char byte = 0;
        const bool told = read(go[0], &byte, 1) == 1;
        // _exit keeps the child from running the rest of the test, the fixture's destructors and
        // gtest's own shutdown.
        _exit(told && Download("B", nullptr) == 0 ? 0 : 1);
    }
    close(go[0]);
    bool seenWaiting = false;
    // The child is released from inside A's fetch, so B cannot get to the folder first.
    const int rc = Download("A", [&] {
        if (write(go[1], "g", 1) != 1) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (WaitsOnAFolderLock(child)) {
                seenWaiting = true;
                return;
            }
            // B fetching while A is still inside its fetch means nothing held it back. Waiting
            // longer is pointless, and seenWaiting stays false so that the test fails.
            if (testsupport::ReadFileBytes(m_journal).find("B begins") != std::string::npos) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Has to come before waitpid: if the hook never ran, the child is still blocked in read, and
    // only this close lets it end, with exit code 1.
    close(go[1]);
    int status = -1;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(0, rc);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(seenWaiting);
    EXPECT_EQ("A begins\nA ends\nB begins\nB ends\n", testsupport::ReadFileBytes(m_journal));
}

TEST(HbbOrdinaryRequest, UrlEndsInLocaleAndTheKpxBlockIsCut) {
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started());
    bank.Route("POST", "/svc/q.do", {HttpBankPeer::Ok("<a/>")});
    BankDriver driver;
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("HBB", "A", bank.Port(), "CMDSTR=/svc/ ;LGNPWD=p w&1")).result);
    // ELREFLAG is "1 " with a trailing blank, which does not count as a receipt request, so the
    // message goes to the bank.
    const BankRun run = driver.Request(
        "TRSCOD=Q", "<r><KPXDATA><URLPARAM>q</URLPARAM><SIGNFLAG>1</SIGNFLAG><ELREFLAG>1 </ELREFLAG></KPXDATA><b/></r>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<a/>", run.answer);
    // CMDSTR, URLPARAM and ".do" form the path. The password "p w&1" is percent-encoded to
    // p%20w%261, since a bare & would start a new parameter, and SIGDATA takes the SIGNFLAG value.
    EXPECT_EQ("/svc/q.do?userPassword=p%20w%261&SIGDATA=1&_locale=zh_CN", bank.LastRequest().target);
    EXPECT_EQ("<r><b/></r>", bank.LastRequest().body);
    const BankRun missing = driver.Request("TRSCOD=Q", "<r><KPXDATA><URLPARAM>q</URLPARAM></KPXDATA></r>");
    EXPECT_EQ(1, missing.result);
    EXPECT_NE(std::string::npos, missing.error.find("请求报文中缺失字段URLPARAM或SIGNFLAG"));
}

}  // namespace

// Receipts fetched over a real file transfer: TRSTYP "1" against the program's FTP server and
// "4" against its sshd. HBB fetches the folder and unpacks the day's archive; BCM lists the
// remote folder and fetches the one daily archive, which holds the account's archive; GDBA
// copies the account's day folder, or one file of it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "banks/http/common/EleReceipt.h"
#include "banks/http/common/ReceiptBatch.h"
#include "channels/SftpTestSupport.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/FtpServerPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"
#include "support/ZipFiles.h"

namespace {

using peers::FtpServerPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// The HBB and BCM tests search the log for the word CANARY, so it must stay in this text for those
// checks to mean anything.
const std::string kPdf = "%PDF-1.4 CANARY-over-the-wire";

// One kind of transfer. SetUp takes the FTP branch for "1" and the SFTP branch for any other
// value, so a further type needs a branch of its own.
struct TransferRow {
    const char* name;
    std::string trstyp;
};
void PrintTo(const TransferRow& row, std::ostream* os) { *os << row.name; }

// Runs each test once per transfer. SetUp makes a fresh remote folder and leaves its two paths and
// the matching settings; the tests fill the folder directly on disk, then let the bank adapter
// fetch from it through the server.
class EleReceiptTransferTest : public sftptest::SftpTest, public ::testing::WithParamInterface<TransferRow> {
protected:
    void SetUp() override {
        SftpTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked here
        // before the peer is used.
        if (HasFatalFailure()) return;
        static std::atomic<int> counter{0};
        // The process id separates test processes running side by side and the counter separates
        // the tests of one process, giving names such as rcpt4321-0 and rcpt4321-1. The FTP server
        // is shared, so the names must not collide.
        const std::string unique = "rcpt" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        if (GetParam().trstyp == "1") {
            FtpServerPeer& ftp = FtpServerPeer::Shared();
            ASSERT_TRUE(ftp.Started()) << ftp.StartError();
            // One folder under two names: the server's home directory is the root of the FTP
            // paths, so Home()/rcpt4321-0 on disk is /rcpt4321-0 in the transfer.
            m_remoteLocal = ftp.Home() + "/" + unique;
            m_remote = "/" + unique;
            ASSERT_EQ(0, mkdir(m_remoteLocal.c_str(), 0777));
            m_settings = "TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=" + std::to_string(ftp.Port()) +
                         " ;TRSUSR=" + FtpServerPeer::User() + " ;TRSPWD=" + FtpServerPeer::Password();
        } else {
            const testpeer::SshUser& user = Peer().PasswordUser();
            m_remoteLocal = user.home + "/" + RemoteFolder(user, unique);
            // Over SFTP the absolute path on disk is used as it stands, so both names are equal.
            m_remote = m_remoteLocal;
            m_owner = &user;
            m_settings = "TRSTYP=4 ;SFTPIP=127.0.0.1 ;SFTPPT=" + Peer().PortText() + " ;SFTPUS=" + user.name +
                         " ;SFTPPW=" + user.password + " ;SFTPTP=1 ;SFTPOT=20";
        }
    }
    void PutRemote(const std::string& name, const ziptest::Entries& entries) {
        ziptest::WriteZip(m_remoteLocal + "/" + name, entries);
        // The archive was written by the test process; over SFTP it is handed to the account that
        // logs in. FTP has no such owner, and m_owner is null there.
        if (m_owner) GiveTo(*m_owner, m_remoteLocal + "/" + name);
    }

    BankDriver driver;
    std::string m_remoteLocal;  // the remote folder as this process sees it
    std::string m_remote;       // the remote folder as the transfer names it
    // The transfer part of the Init text; each test puts its own bank's folder settings in front
    // of it.
    std::string m_settings;
    // Set in the SFTP branch only, and points to a user that belongs to the peer.
    const testpeer::SshUser* m_owner = nullptr;
};

TEST_P(EleReceiptTransferTest, HbbFetchesAndUnpacksTheDaysArchive) {
    // The entry's folder A1 is the one the request names in FILEZIP, so the receipt is expected at
    // A1/R2.pdf below the local folder.
    PutRemote("day.zip", {{"A1/R2.pdf", kPdf}});
    const std::string folder = driver.Dir() + "/receipts";
    ASSERT_EQ(0, driver
                     .Init(BankDriver::InitText("HBB", "A", 1,
                                                "FLPATH=" + folder + " ;DLPATH=" + m_remote + " ;" + m_settings))
                     .result);
    const BankRun run = driver.Request(
        "TRSCOD=ELE",
        "<r><KPXDATA><ELREFLAG>1</ELREFLAG><FILENAME>R2.pdf</FILENAME><FILEZIP>A1</FILEZIP></KPXDATA></r>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(EleReceiptEnvelope("0", "电子回单(" + folder + "/A1/R2.pdf)读取成功", "R2.pdf", Base64Encode(kPdf)),
              run.answer);
    // The fetched local copy is removed once it is unpacked; the archive in the remote folder is
    // not looked at.
    EXPECT_FALSE(FileExists(folder + "/day.zip"));
    EXPECT_TRUE(driver.LogsWith("CANARY").empty());
}

TEST_P(EleReceiptTransferTest, BcmFetchesTheDailyArchiveHoldingTheAccountArchive) {
    // Builds the inner archive through a scratch file and takes its bytes, so that it can be
    // stored as an entry of the outer one.
    const std::string account = ziptest::ZipBytes(driver.Dir() + "/a.zip", {{"r1.pdf", kPdf}});
    // The outer name is made of CORPID and date, the inner one of account and date. The request's
    // 2024-05-06 appears as 20240506 in both.
    PutRemote("C01_20240506.zip", {{"A1_20240506.zip", account}});
    // Belongs to another CORPID and differs in its name only. It is there to be passed over: the
    // answer must count a single receipt.
    PutRemote("C02_20240506.zip", {{"A1_20240506.zip", account}});
    const std::string root = driver.Dir() + "/rep";
    ASSERT_EQ(
        0, driver
               .Init(BankDriver::InitText(
                   "BCM", "N", 1, "CORPID=C01 ;MAXPKT=-1 ;ELREPT=" + root + " ;ELEPTH=" + m_remote + " ;" + m_settings))
               .result);
    const BankRun run =
        driver.Request("TRSCOD=ELE",
                       "<r><KPXDATA><ELREFLAG>1</ELREFLAG><ACTNBR>A1</ACTNBR><ELEDAT>2024-05-06</ELEDAT>"
                       "<INSFLW>F</INSFLW></KPXDATA></r>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ROOT>\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG></ERRMSG>"
        "\r\n\t<INSFLW>F</INSFLW>\r\n\t<TOTNUM>1</TOTNUM>\r\n\t<LSLCOT></LSLCOT>\r\n\t<LIST>" +
            ReceiptBatchItem("0", "", "r1.pdf", Base64Encode(kPdf)) + "\r\n\t</LIST>\r\n</ROOT>",
        run.answer);
    // Once the receipt is in the answer, the account's work folder below the ELREPT root must be
    // empty again.
    EXPECT_TRUE(IsDirectoryEmpty(root + "/BCM/20240506/C01/A1"));
    EXPECT_TRUE(driver.LogsWith("CANARY").empty());
}

TEST_P(EleReceiptTransferTest, GdbaCopiesTheAccountsDayFolderOrOneFile) {
    // Here the date keeps its dashes, unlike in the archive names of the BCM test.
    const std::string day = m_remoteLocal + "/A1/2024-05-06";
    ASSERT_TRUE(CreateDirectories(day.c_str()));
    testsupport::WriteFileBytes(day + "/r1.pdf", kPdf);
    // The content differs from r1.pdf so that mixed-up files would show in the answer.
    testsupport::WriteFileBytes(day + "/r2.pdf", kPdf + "2");
    if (m_owner) {
        // The directories were created by this process too, so over SFTP they change owner along
        // with the files.
        for (const std::string& path : {m_remoteLocal + "/A1", day, day + "/r1.pdf", day + "/r2.pdf"}) {
            GiveTo(*m_owner, path);
        }
    }
    const std::string root = driver.Dir() + "/rep";
    ASSERT_EQ(
        0, driver
               .Init(BankDriver::InitText(
                   "GDB", "A", 1, "CORPID=C01 ;MAXPKT=-1 ;ELREPT=" + root + " ;ELRPTH=" + m_remote + " ;" + m_settings))
               .result);
    // Left open on purpose: each request below adds its own ending, the second one with a FILENAME
    // in front of it.
    const std::string message = "<r><KPXDATA><ELREFLAG>1</ELREFLAG><ACTNBR>A1</ACTNBR><ELEDAT>2024-05-06</ELEDAT>";
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT>\r\n\t<RETCOD>0</RETCOD>\r\n\t"
        "<ERRMSG></ERRMSG>\r\n\t<TOTNUM>";
    const BankRun all = driver.Request("TRSCOD=ELE", message + "</KPXDATA></r>");
    ASSERT_EQ(0, all.result) << all.error;
    // Without FILENAME the whole day folder comes back, counted in TOTNUM, with r1.pdf ahead of
    // r2.pdf.
    EXPECT_EQ(head + "2</TOTNUM>\r\n\t<LIST>" + ReceiptBatchItem("0", "", "r1.pdf", Base64Encode(kPdf)) +
                  ReceiptBatchItem("0", "", "r2.pdf", Base64Encode(kPdf + "2")) + "\r\n\t</LIST>\r\n</ROOT>",
              all.answer);
    const BankRun one = driver.Request("TRSCOD=ELE", message + "<FILENAME>r2.pdf</FILENAME></KPXDATA></r>");
    ASSERT_EQ(0, one.result) << one.error;
    // Asking for one file leaves TOTNUM empty instead of "1", and r1.pdf is not in the list.
    EXPECT_EQ(head + "</TOTNUM>\r\n\t<LIST>" + ReceiptBatchItem("0", "", "r2.pdf", Base64Encode(kPdf + "2")) +
                  "\r\n\t</LIST>\r\n</ROOT>",
              one.answer);
    EXPECT_TRUE(IsDirectoryEmpty(root + "/GDB/2024-05-06/C01/A1"));
}

// Every test above runs as .../Ftp and .../Sftp; the generator takes these endings from the rows.
INSTANTIATE_TEST_SUITE_P(Rows, EleReceiptTransferTest,
                         ::testing::Values(TransferRow{"Ftp", "1"}, TransferRow{"Sftp", "4"}),
                         [](const ::testing::TestParamInfo<TransferRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

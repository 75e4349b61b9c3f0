// PSBA, TLC and WSB over real transfer servers: the program's FTP server (TRSTYP "1") and its
// sshd (TRSTYP "4"); the bank is an HTTP bank peer.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "channels/SftpTestSupport.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/FtpServerPeer.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using peers::FtpServerPeer;
using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

// Each transfer as a test sees it: the init items, where a remote name lies on the server.
struct Transfer {
    std::string items;
    std::string remoteDir;  // the server's folder behind DLPATH and UPPATH, as the test writes it
};

class HttpTransferPeersTest : public sftptest::SftpTest {
protected:
    void SetUp() override {
        sftptest::SftpTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the steps below would run on a half-made fixture.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(FtpServerPeer::Shared().Started()) << FtpServerPeer::Shared().StartError();
        ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
        // Every request is answered the same way, so a test that expects no bank traffic has to
        // check the request count.
        m_bank.RouteWhen([](const HttpRequest&) { return true; }, {HttpBankPeer::Ok("<ok/>")});
    }
    Transfer Ftp(const std::string& name) {
        // The process id sets this run's folder apart from one another process may have made under
        // the same home.
        const std::string folder = "http-" + name + "-" + std::to_string(::getpid());
        const std::string home = FtpServerPeer::Shared().Home();
        EXPECT_TRUE(CreateDirectories((home + "/" + folder).c_str()));
        // The FTP server shows its home as /, so DLPATH is only /http-psba-7 for name psba and
        // process 7, while remoteDir is the full path on disk through which the test reads and
        // writes.
        return {"TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=" + std::to_string(FtpServerPeer::Shared().Port()) +
                    " ;TRSUSR=" + FtpServerPeer::User() + " ;TRSPWD=" + FtpServerPeer::Password() + " ;DLPATH=/" +
                    folder + " ;UPPATH=/" + folder,
                home + "/" + folder};
    }
    Transfer Sftp(const std::string& name) {
        const testpeer::SshUser& user = Peer().PasswordUser();
        const std::string folder = RemoteFolder(user, "http-" + name);
        // Here the paths sent to the server are full paths on disk, so DLPATH and remoteDir are
        // the same text.
        return {"TRSTYP=4 ;SFTPIP=127.0.0.1 ;SFTPPT=" + Peer().PortText() + " ;SFTPUS=" + user.name +
                    " ;SFTPPW=" + user.password + " ;SFTPOT=20 ;DLPATH=" + user.home + "/" + folder +
                    " ;UPPATH=" + user.home + "/" + folder,
                user.home + "/" + folder};
    }
    BankRun Run(const char* bankType, const char* version, const std::string& items, const char* header,
                const std::string& message) {
        // make_unique would build the new driver before the assignment destroyed the old one, so
        // the old one is dropped first.
        m_driver.reset();  // one library start at a time
        m_driver = std::make_unique<BankDriver>();
        const BankRun started =
            m_driver->Init(BankDriver::InitText(bankType, version, m_bank.Port(), "CMDSTR=/b ;" + items));
        // A failed start is returned as the run's result, so the caller's check on result covers
        // both steps.
        if (started.result != 0) return started;
        return m_driver->Request(header, message);
    }

    HttpBankPeer m_bank;
    // Declared after m_bank, so the driver is destroyed while the bank still listens.
    std::unique_ptr<BankDriver> m_driver;
    testsupport::ScopedTempDir m_tmp{"httptransfer"};
};

TEST_F(HttpTransferPeersTest, PsbaUploadsAndDownloadsOverFtpAndSftp) {
    for (const bool sftp : {false, true}) {
        SCOPED_TRACE(sftp ? "sftp" : "ftp");
        const Transfer transfer = sftp ? Sftp("psba") : Ftp("psba");
        // Each pass has its own FLPATH, so the FTP pass cannot leave a down.bin that makes the
        // SFTP pass succeed.
        const std::string flpath = m_tmp.Path() + (sftp ? "/sftp" : "/ftp");
        BankRun run = Run("PSB", "A", transfer.items + " ;FLPATH=" + flpath, "TRSCOD=T1",
                          "<r><KPXDATA><FILEFLAG>1</FILEFLAG><FILNAM>up.txt</FILNAM><FILCOT>up-bytes</FILCOT>"
                          "</KPXDATA><b/></r>");
        ASSERT_EQ(0, run.result) << run.error;
        EXPECT_EQ("up-bytes", testsupport::ReadFileBytes(transfer.remoteDir + "/up.txt"));
        // KPXDATA is an instruction to the program: the bank gets the message without it.
        EXPECT_EQ("<r><b/></r>", m_bank.LastRequest().body);

        testsupport::WriteFileBytes(transfer.remoteDir + "/down.bin", "down-bytes");
        // The same started driver takes a second request, so the download uses the parameters of
        // the upload.
        run = m_driver->Request("TRSCOD=T1", "<r><KPXDATA><FILEFLAG>2</FILEFLAG><FILNAM>down.bin</FILNAM></KPXDATA></r>");
        EXPECT_EQ(0, run.result);
        EXPECT_NE(std::string::npos, run.answer.find("<RETCOD>0</RETCOD>\r\n<FILNAM>down.bin</FILNAM>\r\n<FILCOT>" +
                                                     Base64Encode("down-bytes") + "</FILCOT>"))
            << run.answer;
        EXPECT_EQ("down-bytes", testsupport::ReadFileBytes(flpath + "/down.bin"));
    }
}

TEST_F(HttpTransferPeersTest, WsbFetchesTheRemoteFolderByKindEightAndFive) {
    for (const bool sftp : {false, true}) {
        SCOPED_TRACE(sftp ? "sftp" : "ftp");
        const Transfer transfer = sftp ? Sftp("wsb") : Ftp("wsb");
        // SERVPATH is written as the server sees it: over SFTP the full path, over FTP the part
        // after the home, so /h/http-wsb-7 under home /h becomes /http-wsb-7.
        const std::string serv = sftp ? transfer.remoteDir : transfer.remoteDir.substr(FtpServerPeer::Shared().Home().size());
        testsupport::WriteFileBytes(transfer.remoteDir + "/r9.pdf", "receipt-9");
        const BankRun run = Run("WSB", "N", transfer.items + " ;DWLCOD=ELE", "TRSCOD=ELE",
                                "<r><KPXDATA><FILENAME>r9.pdf</FILENAME><SERVPATH>" + serv +
                                    "</SERVPATH></KPXDATA></r>");
        EXPECT_EQ(0, run.result) << run.error;
        EXPECT_NE(std::string::npos, run.answer.find("<RETCOD>0</RETCOD>")) << run.answer;
        EXPECT_NE(std::string::npos, run.answer.find("<FILCOT>" + Base64Encode("receipt-9") + "</FILCOT>"));
        // The receipt comes from the transfer server alone, and in both passes the bank is never
        // asked.
        EXPECT_EQ(0u, m_bank.RequestCount());
    }
}

TEST_F(HttpTransferPeersTest, WsbLogsAFailedFetchAndAnswersTheReceiptMissing) {
    const Transfer transfer = Ftp("wsbgone");
    const BankRun run = Run("WSB", "N", transfer.items + " ;DWLCOD=ELE", "TRSCOD=ELE",
                            "<r><KPXDATA><FILENAME>r.pdf</FILENAME><SERVPATH>/no-such-folder</SERVPATH></KPXDATA></r>");
    // The call itself succeeds; the missing receipt shows as RETCOD 1 in the answer, and the
    // failed transfer is found in the log.
    EXPECT_EQ(0, run.result);
    EXPECT_NE(std::string::npos, run.answer.find("<RETCOD>1</RETCOD>\r\n\t<ERRMSG>电子回单文件[r.pdf]不存在</ERRMSG>"))
        << run.answer;
    EXPECT_FALSE(m_driver->LogsWith("电子回单-下载失败：").empty());
}

TEST_F(HttpTransferPeersTest, TlcFetchesItsArchiveOverFtp) {
    const Transfer transfer = Ftp("tlc");
    const std::string zipPath = transfer.remoteDir + "/r123.zip";
    zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, zip);
    zip_fileinfo info{};
    ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zip, "r123.pdf", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                            Z_DEFAULT_COMPRESSION, 0));
    ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zip, "%PDF", 4));
    ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zip));
    // Closing writes the central directory, without which the archive cannot be unpacked, so it
    // comes before the request.
    ASSERT_EQ(ZIP_OK, zipClose(zip, nullptr));
    // FILEPATH names /a/b, yet the archive lies directly in DLPATH, so only the last part,
    // r123.zip, is looked up there.
    const BankRun run = Run("TLC", "A", transfer.items + " ;DWLCOD=ELE ;ELEPAT=" + m_tmp.Path() + "/ele", "TRSCOD=T1",
                            "<r><KPXDATA><BUSETYPE>ELE</BUSETYPE><FILEPATH>/a/b/r123.zip</FILEPATH></KPXDATA></r>");
    EXPECT_EQ(0, run.result);
    EXPECT_NE(std::string::npos, run.answer.find("<FILENAME>r123.pdf</FILENAME>\r\n\t<FILECONT>" +
                                                 Base64Encode("%PDF") + "</FILECONT>"))
        << run.answer;
}

}  // namespace

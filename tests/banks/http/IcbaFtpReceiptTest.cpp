// ICBA's receipt archives fetched from the FTP server (TRSTYP "1"): the archive moves to SVRDLD
// on the server and the receipt is answered from DLPATH. The server starts once for its group.
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <string>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/FtpServerPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using peers::FtpServerPeer;
using testsupport::BankDriver;

TEST(IcbaFtpReceiptTest, ArchivesComeFromTheServerAndMoveAside) {
    FtpServerPeer& server = FtpServerPeer::Shared();
    ASSERT_TRUE(server.Started()) << server.StartError();
    // /icba/in is the path as the server shows it, with its home as the root; on disk the test
    // reaches the same folder below Home().
    const std::string in = server.Home() + "/icba/in";
    ASSERT_TRUE(CreateDirectories(in.c_str()));
    // The marker makes the receipt's bytes easy to find, so the log check at the end can tell
    // whether they were written there.
    const std::string pdf = "%PDF CANARY-icba-ftp";
    zipFile zip = zipOpen64((in + "/A.zip").c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, zip);
    zip_fileinfo info{};
    ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(zip, "R2.pdf", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                            Z_DEFAULT_COMPRESSION, 0));
    ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zip, pdf.data(), static_cast<unsigned>(pdf.size())));
    ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zip));
    // The archive is complete only once closed, so this comes before the driver fetches it.
    ASSERT_EQ(ZIP_OK, zipClose(zip, nullptr));

    testsupport::ScopedTempDir local("icbaftp");
    BankDriver driver;
    const std::string ftp = std::string("TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=") + std::to_string(server.Port()) +
                            " ;TRSUSR=" + FtpServerPeer::User() + " ;TRSPWD=" + FtpServerPeer::Password();
    // The bank port is 1 and no bank peer runs, as the receipt is answered without one.
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("ICB", "A", 1,
                                                  "DWLCOD=RCPT ;" + ftp + " ;DLPATH=" + local.Path() +
                                                      " ;SVPATH=/icba/in ;SVRDLD=/icba/done"))
                     .result);
    // The request names only R2.pdf; the program finds it in A.zip, a name the test never gives
    // it.
    const testsupport::BankRun run =
        driver.Request("TRSCOD=R", "<r><KPXDATA><BUSTYP>RCPT</BUSTYP><FILNAM>R2.pdf</FILNAM></KPXDATA></r>");
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?><KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<FILNAM>R2.pdf</FILNAM>\r\n"
              "<FILCOT>" + Base64Encode(pdf) + "</FILCOT>\r\n</KPXDATA>",
              run.answer);
    // The test does not create the done folder, so the move depends on it being made along the
    // way.
    EXPECT_TRUE(FileExists(server.Home() + "/icba/done/A.zip"));
    EXPECT_FALSE(FileExists(in + "/A.zip"));
    EXPECT_TRUE(driver.LogsWith("CANARY-icba-ftp").empty());
    EXPECT_TRUE(driver.LogsWith(FtpServerPeer::Password()).empty());
}

}  // namespace

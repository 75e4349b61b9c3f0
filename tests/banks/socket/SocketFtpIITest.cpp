// Socket adapters whose file steps branch on a remote TRSTYP, against the FTP peer: HXB fetches
// the transfer's start folder when a receipt is missing; ZJR drops a drive-letter DLPATH before a
// remote download and keeps it dropped for the thread.
#include <gmock/gmock.h>
#include <unistd.h>

#include <string>

#include "SocketBanksFixture.h"
#include "foundation/FileUtils.h"
#include "foundation/ThreadContext.h"
#include "peers/FtpServerPeer.h"

namespace {

using peers::Expect;
using peers::FtpServerPeer;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using ::testing::HasSubstr;

// Init items that select the remote transfer and point it at the FTP peer. Items are joined with "
// ;", so a test that appends its own, such as DLPATH, must begin with the same separator.
std::string FtpSettings(const FtpServerPeer& server) {
    return std::string("TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=") + std::to_string(server.Port()) + " ;TRSUSR=" +
           FtpServerPeer::User() + " ;TRSPWD=" + FtpServerPeer::Password();
}

class SocketFtpIITest : public SocketBanksTest {
protected:
    // The base set-up runs first. The assertion then stops a test whose FTP server did not start,
    // with the server's own reason, before a transfer error can hide it.
    void SetUp() override {
        SocketBanksTest::SetUp();
        ASSERT_TRUE(Server().Started()) << Server().StartError();
    }
    static FtpServerPeer& Server() { return FtpServerPeer::Shared(); }
};

TEST_F(SocketFtpIITest, HxbFetchesAMissingReceiptThenAnswersFromTheFolder) {
    // The server is shared, so the process id in the name keeps this file apart from those of
    // other runs.
    const std::string name = "hxb" + std::to_string(::getpid()) + ".pdf";
    testsupport::WriteFileBytes(Server().Home() + "/" + name, "receipt");
    // No simulator runs in this test and the port is just 1, so the answer has to come from the
    // file and not from a bank.
    ASSERT_EQ(0, Start("HXB", "N", 1, FtpSettings(Server()))) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>" + name + "</FILNAM>", &answer)) << Err();
    EXPECT_THAT(answer, HasSubstr("<FILCOT>cmVjZWlwdA==</FILCOT>"));
    // With the file gone from the server, the second request can succeed only from the copy that
    // the first one left.
    std::remove((Server().Home() + "/" + name).c_str());
    ASSERT_EQ(0, Ask("<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>" + name + "</FILNAM>", &answer)) << Err();  // from FLPATH
    EXPECT_THAT(answer, HasSubstr("<FILCOT>cmVjZWlwdA==</FILCOT>"));
}

TEST_F(SocketFtpIITest, ZjrClearsADriveDlpathBeforeARemoteDownload) {
    const std::string name = "zjr" + std::to_string(::getpid()) + ".txt";
    testsupport::WriteFileBytes(Server().Home() + "/" + name, "rows");
    // 39 bytes, the count in the eight-digit head of the reply below.
    const std::string offer = "<service><FileFlg>2</FileFlg></service>";
    TcpBankSimulator bank;
    // The bank must get only the 4-byte message: the control block that names the file is cut
    // before framing.
    bank.Script({Expect("00000004<a/>"), peers::Send("00000039" + offer)});
    ASSERT_EQ(0, Start("ZJR", "N", bank.Port(), FtpSettings(Server()) + " ;DLPATH=D:\\down")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<KPXDATA><FILEFLAG>2</FILEFLAG><FILENAME>" + name + "</FILENAME></KPXDATA><a/>", &answer))
        << Err();
    EXPECT_THAT(answer, HasSubstr("<FILECONT>cm93cw==</FILECONT>"));
    // Read after Ask has returned, to show that the drive path was not put back once the download
    // was done.
    EXPECT_EQ("", ThreadContextMap::ParametersOrEmpty().Get("DLPATH"));
    std::remove((Server().Home() + "/" + name).c_str());
}

}  // namespace

// XWB's detail file and ICB U's delivery and result archive over a real FTP server (TRSTYP 1),
// started once for the program.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <string>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/FtpServerPeer.h"
#include "peers/HttpBankPeer.h"
#include "security/RsaSha.h"
#include "support/BankDriver.h"

namespace {

using peers::FtpServerPeer;
using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// The port is known only once the shared server runs, so the text is built at each call. It has no
// separator at either end; callers put " ;" before it.
std::string FtpSettings() {
    const FtpServerPeer& server = FtpServerPeer::Shared();
    return std::string("TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=") + std::to_string(server.Port()) + " ;TRSUSR=" +
           FtpServerPeer::User() + " ;TRSPWD=" + FtpServerPeer::Password();
}

// The process id in front keeps test programs running side by side from using the same file:
// process 4711 gets "4711d.txt".
std::string Unique(const std::string& name) { return std::to_string(::getpid()) + name; }

class HttpBanksOverFtpTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use the server
    // and bank without checking again.
    void SetUp() override {
        ASSERT_TRUE(FtpServerPeer::Shared().Started()) << FtpServerPeer::Shared().StartError();
        ASSERT_TRUE(bank.Started()) << bank.Error();
    }
    std::string Home() const { return FtpServerPeer::Shared().Home(); }
    // Declared before the driver and so destroyed after it: the bank is still there while the
    // driver shuts down.
    HttpBankPeer bank;
    BankDriver driver;
};

TEST_F(HttpBanksOverFtpTest, XwbFetchesTheDetailFileFromTheServer) {
    const std::string name = Unique("d.txt");
    // Written straight into the server's home folder, so the only FTP transfer is the adapter's
    // own.
    WriteWholeFile(Home() + "/" + name, "a|1\nb|2\n", "wb");
    const std::string reply = "{\"returnCode\":\"000000\",\"FILENAME\":\"" + name + "\"}";
    bank.Route("POST", "/x", {HttpBankPeer::Ok(reply)});
    // DWLCOD names the same code as the request's TRSCOD.
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("XWB", "N", bank.Port(),
                                                  "CMDSTR=/x ;DWLCOD=DTL ;HFLPTH=" + driver.Dir() + "/hf ;" +
                                                      FtpSettings()))
                     .result);
    const BankRun run = driver.Request("TRSCOD=DTL", "{}");
    ASSERT_EQ(0, run.result) << run.error;
    // The host gets the bank's reply with its closing brace taken off and two fields appended: the
    // file in Base64 and an empty SPLITFILNAM.
    EXPECT_EQ(reply.substr(0, reply.size() - 1) + ",\"FILECONT\":\"" + Base64Encode("a|1\nb|2\n") +
                  "\",\"SPLITFILNAM\":\"\"}",
              run.answer);
    // The home folder belongs to the shared server and outlives this test, so the file has to be
    // removed by hand.
    std::remove((Home() + "/" + name).c_str());
}

// Two requests against one Init: the first fetches a file from the bank and puts it on the server
// with its signature, the second takes an archive from the server and returns one of its entries.
TEST_F(HttpBanksOverFtpTest, IcbuDeliversAndFetchesOverTheServer) {
    bank.Route("GET", "/f", {HttpBankPeer::Ok("rows\n", "text/plain")});
    bank.Route("POST", "/icb", {HttpBankPeer::Ok("{}")});
    // The key folder carries the bank type's name and must exist before the key pair is written
    // into it.
    CreateDirectories((driver.Dir() + "/root/key/ICB").c_str());
    CreateDirectories((driver.Dir() + "/fl").c_str());
    ASSERT_TRUE(GenerateRsaKeyFiles(driver.Dir() + "/root/key/ICB/private.pem", driver.Dir() + "/pub.pem"));
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("ICB", "U", bank.Port(),
                                                  "CMDSTR=/icb ;FLPATH=" + driver.Dir() + "/fl ;" + FtpSettings()))
                     .result);
    // Kept without an extension because the delivered file, its signature and its check file share
    // this base name.
    const std::string base = Unique("pay");
    BankRun run = driver.Request("TRSCOD=PAY", "<KPXDATA><REQDATA>{}</REQDATA><FILEFLAG>1</FILEFLAG><FILENAME>" + base +
                                                   ".txt</FILENAME><DOWNLOADURL>http://127.0.0.1:" +
                                                   std::to_string(bank.Port()) + "/f</DOWNLOADURL></KPXDATA>");
    ASSERT_EQ(0, run.result) << run.error;
    std::string file;
    std::string signature;
    std::string publicKey;
    ASSERT_TRUE(ReadWholeFile(Home() + "/" + base + ".txt", file, "rb"));
    ASSERT_TRUE(ReadWholeFile(Home() + "/" + base + ".sign", signature, "rb"));
    ASSERT_TRUE(ReadWholeFile(driver.Dir() + "/pub.pem", publicKey, "rb"));
    EXPECT_EQ("rows\n", file);
    // The .sign file holds raw bytes while the verifier takes Base64, hence the encoding here; 1
    // means the signature matches.
    EXPECT_EQ(1, RsaVerifySha256(publicKey, file, Base64Encode(signature)));
    EXPECT_TRUE(FileExists(Home() + "/" + base + ".check"));

    const std::string zip = Unique("r.zip");
    // Built directly in the server's home, as if the bank had left it there.
    zipFile archive = zipOpen64((Home() + "/" + zip).c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(nullptr, archive);
    zip_fileinfo info{};
    ASSERT_EQ(ZIP_OK, zipOpenNewFileInZip64(archive, "r.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                            Z_DEFAULT_COMPRESSION, 0));
    ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(archive, "ok", 2));
    // The entry has to be closed before the archive, and the archive before the request, because
    // zipClose writes the directory a reader needs.
    ASSERT_EQ(ZIP_OK, zipCloseFileInZip(archive));
    ASSERT_EQ(ZIP_OK, zipClose(archive, nullptr));
    run = driver.Request("TRSCOD=QRY", "<KPXDATA><REQDATA>{}</REQDATA><FILEFLAG>3</FILEFLAG><ZIPNAME>" + zip +
                                           "</ZIPNAME><FILENAME>r.txt</FILENAME></KPXDATA>");
    ASSERT_EQ(0, run.result) << run.error;
    // "b2s=" is Base64 for "ok", the content of r.txt; the bank's own "{}" comes back under
    // ori_response.
    EXPECT_EQ("{\"kpx_response\":{\n   \"error_msg\" : \"\",\n   \"file_content\" : \"b2s=\"\n}\n,\"ori_response\":{}}",
              run.answer);
    // Removes the three delivered files and the archive from the shared home; an ASSERT that fails
    // earlier leaves them behind under this process's id.
    for (const std::string& left : {base + ".txt", base + ".sign", base + ".check", zip}) {
        std::remove((Home() + "/" + left).c_str());
    }
}

}  // namespace

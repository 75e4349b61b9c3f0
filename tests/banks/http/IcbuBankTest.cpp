// ICB U through the exported functions: the HTTP bank peer serves the file to deliver and the
// bank's interface, the local transfer (TRSTYP 3) is the bank's upload and download folder.
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <string>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "security/RsaSha.h"
#include "support/BankDriver.h"
#include "support/ZipFiles.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// CRLF line ends and a non-ASCII character, so that a text-mode write or a charset conversion on
// the way shows up as a byte difference.
const std::string kFile = "line one\r\nline two 中\r\n";

using ziptest::WriteZip;

// The bank's files live under the driver's own directory: the init text names /up, /fl and /dl,
// and the private key is read from /root/key/ICB.
class IcbuBankTest : public ::testing::Test {
protected:
    // The folders come before the key pair, because the private key is written into one of them.
    // Init comes last: its text needs the peer's port and the folder paths.
    void SetUp() override {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        bank.Route("GET", "/file/f", {HttpBankPeer::Ok(kFile, "application/octet-stream")});
        bank.Route("POST", "/icb", {HttpBankPeer::Ok("{\"r\":1}", "application/json")});
        for (const char* folder : {"/up", "/fl", "/dl", "/root/key/ICB"}) CreateDirectories((Dir() + folder).c_str());
        // The private half goes where the bank reads it; the public half is kept by the test to
        // verify what the bank signed.
        ASSERT_TRUE(GenerateRsaKeyFiles(Dir() + "/root/key/ICB/private.pem", Dir() + "/pub.pem"));
        ASSERT_TRUE(ReadWholeFile(Dir() + "/pub.pem", publicKey, "rb"));
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("ICB", "U", bank.Port(),
                                                      "CMDSTR=/icb ;TRSTYP=3 ;UPPATH=" + Dir() + "/up ;FLPATH=" + Dir() +
                                                          "/fl ;DLPATH=" + Dir() + "/dl"))
                         .result);
    }
    std::string Dir() const { return driver.Dir(); }
    // FILEFLAG 1 has the bank fetch DOWNLOADURL and store the file under FILENAME. The name goes
    // in as given, so a test can pass one with a path in it.
    std::string Upload(const std::string& name) const {
        return "<KPXDATA><REQDATA>{\"q\":1}</REQDATA><FILEFLAG>1</FILEFLAG><FILENAME>" + name +
               "</FILENAME><DOWNLOADURL>http://127.0.0.1:" + std::to_string(bank.Port()) +
               "/file/f</DOWNLOADURL></KPXDATA>";
    }
    // FILEFLAG 2 asks for the archived file as text, 3 for the same bytes in Base64; ZIPNAME is
    // looked up in the download folder.
    static std::string Result(const std::string& flag, const std::string& zip, const std::string& name) {
        return "<KPXDATA><REQDATA>{\"q\":2}</REQDATA><FILEFLAG>" + flag + "</FILEFLAG><ZIPNAME>" + zip +
               "</ZIPNAME><FILENAME>" + name + "</FILENAME></KPXDATA>";
    }

    BankDriver driver;
    HttpBankPeer bank;
    std::string publicKey;
};

TEST_F(IcbuBankTest, DeliveredFileGoesWithItsSignatureAndCheckFile) {
    // The side files take the name without its last extension: "a.b.txt" gives "a.b.sign" and
    // "a.b.check", while "noext" keeps its whole name and gets an empty remark.
    const struct {
        const char* name;
        const char* base;
        const char* remark;
    } rows[] = {{"pay.txt", "pay", "txt格式文件"}, {"a.b.txt", "a.b", "txt格式文件"}, {"noext", "noext", ""}};
    for (const auto& row : rows) {
        const std::string base = Dir() + "/up/" + row.base;
        // Markers left over from an earlier delivery of the same name; the request has to remove
        // them, or the old outcome would be taken for the new one.
        WriteWholeFile(base + ".success", "old", "wb");
        WriteWholeFile(base + ".failure", "old", "wb");
        const BankRun run = driver.Request("TRSCOD=PAY", Upload(row.name));
        ASSERT_EQ(0, run.result) << row.name << ": " << run.error;
        EXPECT_EQ("{\"r\":1}", run.answer);
        // The bank's interface gets the bare REQDATA text, without the KPXDATA block or the file's
        // name.
        EXPECT_EQ("{\"q\":1}", bank.LastRequest().body);
        std::string file;
        std::string signature;
        std::string check;
        ASSERT_TRUE(ReadWholeFile(Dir() + "/up/" + row.name, file, "rb")) << row.name;
        ASSERT_TRUE(ReadWholeFile(base + ".sign", signature, "rb")) << row.name;
        ASSERT_TRUE(ReadWholeFile(base + ".check", check, "rb")) << row.name;
        EXPECT_EQ(kFile, file);
        // The .sign file holds the raw signature bytes, whereas the verifier takes Base64, hence
        // the encoding here.
        EXPECT_EQ(1, RsaVerifySha256(publicKey, kFile, Base64Encode(signature))) << row.name;
        // Both sizes are byte counts written as JSON strings. signFileSize counts the raw
        // signature, not its Base64 form.
        EXPECT_EQ(std::string("{\n   \"fileInfo\" : {\n      \"remark\" : \"") + row.remark +
                      "\",\n      \"signFile\" : \"" + row.base + ".sign\",\n      \"signFileSize\" : \"" +
                      std::to_string(signature.size()) + "\",\n      \"sourceFile\" : \"" + row.name +
                      "\",\n      \"sourceFileSize\" : \"" + std::to_string(kFile.size()) + "\"\n   }\n}\n",
                  check);
        EXPECT_FALSE(FileExists(base + ".success"));
        EXPECT_FALSE(FileExists(base + ".failure"));
    }
    // The delivered file's content must stay out of the log.
    EXPECT_TRUE(driver.LogsWith("line two").empty());
}

TEST_F(IcbuBankTest, ResultFileComesAsTextOrBase64BesideTheBanksAnswer) {
    WriteZip(Dir() + "/dl/r.zip", "r.txt", kFile);
    // As text the content is JSON-escaped, so CRLF arrives as \r\n inside the string, and the
    // bank's own answer follows unchanged as ori_response.
    BankRun run = driver.Request("TRSCOD=QRY", Result("2", "r.zip", "r.txt"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("{\"kpx_response\":{\n   \"error_msg\" : \"\",\n   \"file_content\" : \"line one\\r\\nline two 中\\r\\n\"\n}\n"
              ",\"ori_response\":{\"r\":1}}",
              run.answer);
    run = driver.Request("TRSCOD=QRY", Result("3", "r.zip", "r.txt"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("{\"kpx_response\":{\n   \"error_msg\" : \"\",\n   \"file_content\" : \"" + Base64Encode(kFile) +
                  "\"\n}\n,\"ori_response\":{\"r\":1}}",
              run.answer);
    // A missing archive is told inside the answer; the call succeeds.
    run = driver.Request("TRSCOD=QRY", Result("3", "gone.zip", "r.txt"));
    ASSERT_EQ(0, run.result) << run.error;
    // An empty file_content together with a non-empty error_msg is how a caller tells this
    // failure, since the result code is 0.
    EXPECT_NE(std::string::npos, run.answer.find("\"file_content\" : \"\"")) << run.answer;
    EXPECT_EQ(std::string::npos, run.answer.find("\"error_msg\" : \"\"")) << run.answer;
    // The next request's FILEFLAG starts afresh.
    run = driver.Request("TRSCOD=QRY", "<KPXDATA><REQDATA>{}</REQDATA></KPXDATA>");
    ASSERT_EQ(0, run.result) << run.error;
    // Without a FILEFLAG the bank's answer comes back bare, with no kpx_response wrapper; a flag
    // left from the request before would wrap it.
    EXPECT_EQ("{\"r\":1}", run.answer);
    EXPECT_TRUE(driver.LogsWith("line two").empty());
}

TEST_F(IcbuBankTest, FailuresBeforeSendingHaveTheirTexts) {
    // "...pdf" loses ".pdf" and leaves "..", a folder name, so it is refused although it holds no
    // separator. The row that drops the key must stay last, because the deleted file is not
    // restored.
    const struct {
        std::string message;
        std::string error;
        bool dropKey;
    } rows[] = {
        {"<KPXDATA><FILEFLAG>1</FILEFLAG></KPXDATA>", "预处理业务报文失败:处理发送报文错误 请求报文中无原始请求数据或签名数据",
         false},
        {Upload("../x"), "预处理业务报文失败:文件名[../x]不合法:含有路径分隔符", false},
        {Upload("...pdf"), "预处理业务报文失败:文件名[...pdf]不合法:去掉扩展名后为[..]", false},
        {Result("2", "../z.zip", "r.txt"), "", false},
        {Upload("pay.txt"), "预处理业务报文失败:文件签名失败：读取私钥文件失败！", true},
    };
    for (const auto& row : rows) {
        if (row.dropKey) std::remove((Dir() + "/root/key/ICB/private.pem").c_str());
        // Taken per row, since the peer's count runs on through the whole test.
        const std::size_t sent = bank.RequestCount();
        const BankRun run = driver.Request("TRSCOD=PAY", row.message);
        if (row.error.empty()) {
            // An archive name with a path is refused inside the answer (in UTF-8).
            EXPECT_EQ(0, run.result) << run.error;
            EXPECT_NE(std::string::npos, run.answer.find("[../z.zip]")) << run.answer;
            continue;
        }
        EXPECT_EQ(1, run.result) << row.error;
        EXPECT_EQ(row.error, run.error);
        // The row without a key still costs one request: the file is downloaded before it is
        // signed. The other failing rows stop before any traffic.
        EXPECT_EQ(sent + (row.dropKey ? 1 : 0), bank.RequestCount()) << row.error;
    }
}

}  // namespace

// HZB through the exported functions: the <ebank> element signed by a "#"-framed signing
// server (SignServerPeer, a request ends at CR LF), the framed body the bank gets, the answer
// verified and handed on without its signature; receipts unpacked from the data folder.
#include <gtest/gtest.h>

#include <string>

#include "support/ClosedPort.h"
#include "support/ZipFiles.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/FtpServerPeer.h"
#include "peers/HttpBankPeer.h"
#include "peers/ServerProcess.h"
#include "peers/SignServerPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;
using Mode = SignServerPeer::Mode;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n";
const std::string kEbank = "<ebank><common><TxCode>T01</TxCode></common></ebank>";
const std::string kMessage = kDeclaration + "<HZBANKB2C>" + kEbank + "</HZBANKB2C>";
const std::string kBankAnswer = "<HZBANKB2C><ebank><r>1</r></ebank><signData>R</signData></HZBANKB2C>";

// Eight decimal digits with the body's length, zero-filled on the left, then the body: 66 bytes
// give 00000066. The length does not count the eight digits, and the body has to stay under
// 100,000,000 bytes to fit them.
std::string Framed(const std::string& body) {
    std::string length = std::to_string(body.size());
    return std::string(8 - length.size(), '0') + length + body;
}

// Two peers face the program: one signs and verifies, the other plays the bank. A request that
// passes through asks the signer twice, first to sign what goes out, then to check what comes
// back.
class HzbBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
        ASSERT_NE(0, m_signer.Port()) << m_signer.Error();
        // The peer needs this rule to know when a request is complete and may be answered. The
        // size test comes first, as got.size() - 2 would wrap round for shorter input and compare
        // would throw.
        m_signer.SetRequestEnd(
            [](const std::string& got) { return got.size() >= 2 && got.compare(got.size() - 2, 2, "\r\n") == 0; });
    }
    // A signPort of 0 selects the running signer, and more has to bring its own leading separator,
    // as in " ;TRSTYP=3".
    void Init(const std::string& more = "", int signPort = 0) {
        const BankRun init = m_driver.Init(BankDriver::InitText(
            "HZB", "N", m_bank.Port(),
            "CMDSTR=/hzb ;SIGNIP=127.0.0.1 ;SIGNPT=" + std::to_string(signPort ? signPort : m_signer.Port()) +
                " ;SINOUT=1" + more));
        ASSERT_EQ(0, init.result) << init.error;
    }

    BankDriver m_driver;
    HttpBankPeer m_bank;
    SignServerPeer m_signer;
};

TEST_F(HzbBankTest, SignsTheEbankFramesTheBodyAndStripsTheVerifiedAnswer) {
    Init();
    // The first reply is for signing, the second for verifying. The text before the first # is the
    // signature and the field after it the status, where 00 means success; the further field x
    // changes nothing.
    m_signer.Answers({{Mode::kWhole, "SIG#00\r\n"}, {Mode::kWhole, "ok#00#x"}});
    m_bank.Route("POST", "/hzb", {HttpBankPeer::Ok(kBankAnswer)});
    const BankRun run = m_driver.Request("TRSCOD=T01", kMessage);
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<HZBANKB2C><ebank><r>1</r></ebank></HZBANKB2C>", run.answer);
    // The length 142 counts the 01, the transaction code T01 taken from TxCode, the declaration,
    // and the message with signData added after the ebank element: 5 + 38 + 99 bytes.
    EXPECT_EQ("0000014201T01" + kDeclaration + "<HZBANKB2C>" + kEbank + "<signData>SIG</signData></HZBANKB2C>",
              m_bank.LastRequest().body);
    const auto requests = m_signer.Requests();
    ASSERT_EQ(2u, requests.size());
    // Only the ebank element is signed, without the declaration or the root; the verifying request
    // adds the bank's signature after a |, and the two end in #02 and #01.
    EXPECT_EQ(kEbank + "#02\r\n", requests[0]);
    EXPECT_EQ("<ebank><r>1</r></ebank>|R#01\r\n", requests[1]);
}

TEST_F(HzbBankTest, NoTxCodeAndASignatureThatRecurs) {
    Init();
    // The two requests ask the signer four times with three replies scripted, so the peer has to
    // go on answering after the last one.
    m_signer.Answers({{Mode::kWhole, "S#00"}, {Mode::kWhole, "#00"}, {Mode::kWhole, "v#00"}});
    m_bank.Route("POST", "/hzb", {HttpBankPeer::Ok("<A><ebank/><signData>Q</signData><b/><signData>Q</signData></A>")});
    const std::string message = "<HZBANKB2C><ebank><x/></ebank></HZBANKB2C>";
    const BankRun run = m_driver.Request("TRSCOD=T01", message);
    // "#00" alone is one field: no status.
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("返回业务报文处理失败,原因： 验签失败。", run.error);
    // With no TxCode in the message, nothing stands between 01 and the root element.
    const std::string body = "01<HZBANKB2C><ebank><x/></ebank><signData>S</signData></HZBANKB2C>";
    EXPECT_EQ(Framed(body), m_bank.LastRequest().body);

    const BankRun again = m_driver.Request("TRSCOD=T01", message);
    EXPECT_EQ(0, again.result) << again.error;
    // The signature stands twice in the answer, and both signData elements are taken out.
    EXPECT_EQ("<A><ebank/><b/></A>", again.answer);
}

TEST_F(HzbBankTest, SigningFailuresSendNothing) {
    Init();
    struct Row {
        const char* name;
        std::string message;
        SignServerPeer::Reply sign;
        std::string error;  // its beginning
    };
    const std::string pre = "预处理业务报文失败:";
    // In HoldsTheConnection the whole good reply arrives, but the connection stays open: the
    // program reads until the peer closes, so it ends in the timeout. The last two rows fail on
    // the message itself, though the scripted reply is a good one.
    const Row rows[] = {
        {"StatusNot00", kMessage, {Mode::kWhole, "x#01"}, pre + "签名失败。"},
        {"NoHash", kMessage, {Mode::kWhole, "SIG"}, pre + "签名失败。"},
        {"StatusAlone", kMessage, {Mode::kWhole, "#00"}, pre + "签名失败。"},
        {"HoldsTheConnection",
         kMessage,
         {Mode::kAnswerThenHold, "SIG#00\r\n"},
         pre + "从签名服务器接收数据失败(recv): 错误码:110, Connection timed out"},
        {"NotXml", "<HZBANKB2C><ebank>", {Mode::kWhole, "SIG#00"}, pre + "PreRequestSendData:加载XML数据失败"},
        {"NoPlainRootTag", "<HZBANKB2C a=\"1\"><ebank/></HZBANKB2C>", {Mode::kWhole, "SIG#00"}, pre + "发送格式有误。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_signer.Answers({row.sign});
        const BankRun run = m_driver.Request("TRSCOD=T01", row.message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(0u, run.error.find(row.error)) << run.error;
    }
    EXPECT_EQ(0u, m_bank.RequestCount());
}

TEST_F(HzbBankTest, UnreachableSigner) {
    Init("", testsupport::ClosedPort());
    const BankRun run = m_driver.Request("TRSCOD=T01", kMessage);
    EXPECT_EQ(1, run.result);
    // The number and text are those Linux gives for ECONNREFUSED, so the expectation is tied to
    // that platform.
    EXPECT_EQ("预处理业务报文失败:与签名服务器建立连接失败(connect): 错误码:111, Connection refused", run.error);
    EXPECT_EQ(0u, m_bank.RequestCount());
}

// Builds one answer item as the program lays it out, tabs and line ends included, because the
// tests compare whole answers; content is given already in Base64.
std::string Item(const std::string& code, const std::string& message, const std::string& name,
                 const std::string& content) {
    return "<KPXDATA>\r\n\t<RETCOD>" + code + "</RETCOD>\r\n\t<ERRMSG>" + message + "</ERRMSG>\r\n\t<FILNAM>" + name +
           "</FILNAM>\r\n\t<FILCOT>" + content + "</FILCOT>\r\n</KPXDATA>";
}

std::string Receipts(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT>" + items + "\r\n</ROOT>";
}

std::string ReceiptRequest(const std::string& zipFile, const std::string& fileName) {
    return "<R><KPXDATA><ELREFLAG>1</ELREFLAG><ZIPFILE>" + zipFile + "</ZIPFILE><FILENAME>" + fileName +
           "</FILENAME></KPXDATA></R>";
}

class HzbReceiptTest : public HzbBankTest {
protected:
    void SetUp() override {
        HzbBankTest::SetUp();
        // TRSTYP=3 uses no transfer server: the archives are taken as they lie in Data().
        Init(" ;TRSTYP=3");
        ASSERT_TRUE(CreateDirectories(Data().c_str()));
    }
    std::string Data() const { return m_driver.Dir() + "/root/Data/HZB"; }
    std::string ErrorFolder() const { return m_driver.Dir() + "/root/Data/error"; }
};

TEST_F(HzbReceiptTest, ArchiveUnpackedAndTheReceiptHandedOutOnce) {
    ziptest::WriteZip(Data() + "/a.zip", {{"r.pdf", "abc"}});
    ziptest::WriteZip(Data() + "/s.zip", {{"in/s.pdf", "s"}});
    // The data begins like a ZIP entry, then goes on as plain text. The space after \x04 ends the
    // escape; without it the d would be read as another hex digit.
    testsupport::WriteFileBytes(Data() + "/b.zip", "PK\x03\x04 damaged");
    testsupport::WriteFileBytes(Data() + "/c.ZIP", "not looked at");
    const BankRun run = m_driver.Request("TRSCOD=ELE", ReceiptRequest("a.zip", "r.pdf"));
    EXPECT_EQ(0, run.result) << run.error;
    // One request unpacks the other lower-case .zip archives too, not just the one asked for, so
    // the damaged b.zip adds its own item before the receipt. YWJj is abc in Base64.
    EXPECT_EQ(Receipts(Item("1", "解压(" + Data() + "/b.zip)失败", "b.zip", "") +
                       Item("0", "电子回单(r.pdf)读取成功", "r.pdf", "YWJj")),
              run.answer);
    EXPECT_FALSE(PathExists(Data() + "/a.zip"));
    EXPECT_FALSE(PathExists(Data() + "/a"));
    EXPECT_TRUE(PathExists(ErrorFolder() + "/b.zip"));
    EXPECT_TRUE(PathExists(Data() + "/c.ZIP"));
    EXPECT_EQ(0u, m_bank.RequestCount());

    // A receipt in a sub-folder of its archive is not found.
    const BankRun nested = m_driver.Request("TRSCOD=ELE", ReceiptRequest("s.zip", "s.pdf"));
    EXPECT_EQ(Receipts(Item("1", "电子回单文件[s.pdf]不存在", "s.pdf", "")), nested.answer);
    EXPECT_TRUE(PathExists(Data() + "/s/in/s.pdf"));

    // Handed out once: the folder went with its last receipt.
    const BankRun again = m_driver.Request("TRSCOD=ELE", ReceiptRequest("a.zip", "r.pdf"));
    EXPECT_EQ(Receipts(Item("1", "文件(a.zip)不存在", "a.zip", "")), again.answer);
}

TEST_F(HzbReceiptTest, AnArchiveNamedOnlyByDotsFailsAloneAndWritesNothingOutside) {
    // Without its extension the name is .., so a folder named after it would be root/Data, one
    // level above Data(); the checks below look for escaped.pdf in both places.
    ziptest::WriteZip(Data() + "/...zip", {{"escaped.pdf", "bank's own"}});
    ziptest::WriteZip(Data() + "/a.zip", {{"r.pdf", "abc"}});
    const BankRun run = m_driver.Request("TRSCOD=ELE", ReceiptRequest("a.zip", "r.pdf"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(Receipts(Item("1", "解压(" + Data() + "/...zip)失败", "...zip", "") +
                       Item("0", "电子回单(r.pdf)读取成功", "r.pdf", "YWJj")),
              run.answer);
    EXPECT_FALSE(PathExists(m_driver.Dir() + "/root/Data/escaped.pdf"));
    EXPECT_FALSE(PathExists(Data() + "/escaped.pdf"));
    EXPECT_TRUE(PathExists(ErrorFolder() + "/...zip"));
    EXPECT_FALSE(m_driver.LogsWith("文件名[...zip]不合法:去掉扩展名后为[..]").empty());
}

TEST_F(HzbReceiptTest, FolderAlreadyThereIsNotFetchedAgain) {
    ASSERT_TRUE(CreateDirectories((Data() + "/a").c_str()));
    // The stored name differs in case from the requested r.pdf: the match ignores case, the
    // message repeats the requested name, and FILNAM gives the stored one.
    testsupport::WriteFileBytes(Data() + "/a/R.PDF", "CanaryHzbReceipt");
    testsupport::WriteFileBytes(Data() + "/a/s.pdf", "s");
    ziptest::WriteZip(Data() + "/z.zip", {{"q.pdf", "q"}});
    const BankRun run = m_driver.Request("TRSCOD=ELE", ReceiptRequest("a.zip", "r.pdf"));
    EXPECT_EQ(Receipts(Item("0", "电子回单(r.pdf)读取成功", "R.PDF", Base64Encode("CanaryHzbReceipt"))), run.answer);
    // The folder a stays because it still holds s.pdf, and z.zip stays packed because an existing
    // folder skips the unpacking.
    EXPECT_TRUE(PathExists(Data() + "/a/s.pdf"));
    EXPECT_TRUE(PathExists(Data() + "/z.zip"));

    const BankRun missing = m_driver.Request("TRSCOD=ELE", ReceiptRequest("a.zip", "r.pdf"));
    EXPECT_EQ(Receipts(Item("1", "电子回单文件[r.pdf]不存在", "r.pdf", "")), missing.answer);
    for (const auto& entry : m_driver.Logs()) {
        EXPECT_EQ(std::string::npos, entry.text.find("CanaryHzbReceipt")) << entry.text;
        EXPECT_EQ(std::string::npos, entry.text.find(Base64Encode("CanaryHzbReceipt"))) << entry.text;
    }
}

TEST_F(HzbReceiptTest, EarlyFailuresGiveNoAnswer) {
    struct Row {
        const char* name;
        std::string message;
        std::string error;
    };
    const Row rows[] = {
        {"BothNamesEmpty", ReceiptRequest("", ""), "Zip名和文件名均为空,请检查参数"},
        {"ZipWithFolder", ReceiptRequest("../a.zip", "r.pdf"), "电子回单文件名不合法："},
        {"ReceiptWithFolder", ReceiptRequest("a.zip", "x/r.pdf"), "电子回单文件名不合法："},
        {"ZipWithWildcard", ReceiptRequest("*.zip", "r.pdf"), "电子回单文件名不合法：文件名[*.zip]不合法:含有通配符"},
        {"ReceiptWithWildcard", ReceiptRequest("a.zip", "r?.pdf"), "电子回单文件名不合法：文件名[r?.pdf]不合法:含有通配符"},
        {"ZipOfDotsOnly", ReceiptRequest("...zip", "r.pdf"), "电子回单文件名不合法：文件名[...zip]不合法:去掉扩展名后为[..]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BankRun run = m_driver.Request("TRSCOD=ELE", row.message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ("(null)", run.answer);
        EXPECT_EQ(0u, run.error.find(row.error)) << run.error;
    }
}

// Grouped with the other suites of the FTP peer.
class HzbReceiptFtpTest : public HzbBankTest {};

TEST_F(HzbReceiptFtpTest, ArchivesAreFetchedFromTheFtpServersRoot) {
    peers::FtpServerPeer& server = peers::FtpServerPeer::Shared();
    ASSERT_TRUE(server.Started()) << server.StartError();
    ziptest::WriteZip(server.Home() + "/hzbftp.zip", {{"f.pdf", "ftp-receipt"}});
    Init(std::string(" ;TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=") + std::to_string(server.Port()) +
         " ;TRSUSR=" + peers::FtpServerPeer::User() + " ;TRSPWD=" + peers::FtpServerPeer::Password());
    // The server is shared with other tests, so only commands after this mark count.
    const std::size_t mark = server.Commands().size();
    const BankRun run = m_driver.Request("TRSCOD=ELE", ReceiptRequest("hzbftp.zip", "f.pdf"));
    EXPECT_EQ(0, run.result) << run.error;
    // Other archives in the shared root would put their items in front, so only the end of the
    // answer is compared.
    const std::string item = Item("0", "电子回单(f.pdf)读取成功", "f.pdf", Base64Encode("ftp-receipt")) + "\r\n</ROOT>";
    ASSERT_GE(run.answer.size(), item.size());
    EXPECT_EQ(item, run.answer.substr(run.answer.size() - item.size())) << run.answer;
    bool fetched = false;
    for (const std::string& command : server.CommandsSince(mark))
        fetched |= command.find("hzbftp.zip") != std::string::npos;
    EXPECT_TRUE(fetched);
    // The server's home outlives this test, and a later fetch from its root could pick up the
    // archive.
    std::remove((server.Home() + "/hzbftp.zip").c_str());
}

TEST_F(HzbBankTest, ReceiptWithoutTransferType) {
    Init();
    // The missing TRSTYP does not stop Init; it is reported when a receipt is requested.
    const BankRun run = m_driver.Request("TRSCOD=ELE", ReceiptRequest("a.zip", "r.pdf"));
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("未设置文件传输方式", run.error);
}

}  // namespace

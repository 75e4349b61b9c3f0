// The HTTP adapters that move files over the thread's transfer (PSBA's upload and download,
// TLC's and WSB's receipts), through the exported functions with the local transfer (TRSTYP
// "3") in the test's folders and the HTTP bank peer as the bank.
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"
#include "support/ZipFiles.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;
using testsupport::WriteFileBytes;

using ziptest::WriteZip;

// Reading as binary keeps NUL bytes and line breaks as they are, which the comparisons with
// downloaded bytes need.
std::string ReadAll(const std::string& path) {
    std::string data;
    ReadWholeFile(path, data, "rb");
    return data;
}

// One adapter on the local transfer: the bank peer answers every request, the folders are the
// driver's.
class TransferBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
        m_bank.RouteWhen([](const HttpRequest&) { return true; }, {HttpBankPeer::Ok("<ok/>")});
        // Just the two sides of the transfer are created. The folder m_local is left out on
        // purpose of the set: a download has to succeed although nothing here made FLPATH.
        for (const std::string& folder : {m_up, m_remote}) ASSERT_TRUE(CreateDirectories(folder.c_str()));
    }
    void Init(const char* bankType, const char* version, const std::string& more) {
        const BankRun run = m_driver.Init(BankDriver::InitText(
            bankType, version, m_bank.Port(), "CMDSTR=/b ;UPPATH=" + m_up + " ;DLPATH=" + m_remote + " ;" + more));
        ASSERT_EQ(0, run.result) << run.error;
    }

    BankDriver m_driver;
    HttpBankPeer m_bank;
    const std::string m_up = m_driver.Dir() + "/up";
    const std::string m_remote = m_driver.Dir() + "/remote";
    const std::string m_local = m_driver.Dir() + "/local";
};

std::string PsbaAnswer(const std::string& retcod, const std::string& name, const std::string& content,
                       const std::string& error) {
    return "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<root>\r\n<KPXDATA>\r\n<RETCOD>" + retcod +
           "</RETCOD>\r\n<FILNAM>" + name + "</FILNAM>\r\n<FILCOT>" + content + "</FILCOT>\r\n<ERRMSG>" + error +
           "</ERRMSG>\r\n</KPXDATA>\r\n</root>";
}

// Name and content are inserted unescaped, so callers pass them as they should stand in the XML.
// Flag 1 uploads and flag 2 downloads; the <b/> is what remains of the message once KPXDATA is
// taken out.
std::string PsbaMessage(const std::string& flag, const std::string& name, const std::string& content = "") {
    return "<r><KPXDATA><FILEFLAG>" + flag + "</FILEFLAG><FILNAM>" + name + "</FILNAM><FILCOT>" + content +
           "</FILCOT></KPXDATA><b/></r>";
}

TEST_F(TransferBankTest, PsbaUploadWritesTheFileThenSendsTheMessage) {
    Init("PSB", "A", "TRSTYP=3 ;FLPATH=" + m_local);
    const BankRun run = m_driver.Request("TRSCOD=T1", PsbaMessage("1", "up.txt", "a&amp;b中"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<ok/>", run.answer);
    // The content is written as it stands in the message: &amp; is not turned into &. The bank
    // then gets the message without its KPXDATA part.
    EXPECT_EQ("a&amp;b中", ReadAll(m_up + "/up.txt"));
    EXPECT_EQ("<r><b/></r>", m_bank.LastRequest().body);
}

TEST_F(TransferBankTest, PsbaDownloadAnswersTheFileAndKeepsIt) {
    // FLPATH ends in a slash here and has none in the other PSBA tests; both forms have to lead to
    // the same folder.
    Init("PSB", "A", "TRSTYP=3 ;FLPATH=" + m_local + "/");
    // The explicit length 4 is needed because the data begins with a NUL, where a plain literal
    // would end and leave an empty string.
    const std::string bytes("\x00\x01z\xFF", 4);
    WriteFileBytes(m_remote + "/d.bin", bytes);
    const BankRun run = m_driver.Request("TRSCOD=T1", PsbaMessage("2", "d.bin"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(PsbaAnswer("0", "d.bin", Base64Encode(bytes), ""), run.answer);
    EXPECT_EQ(bytes, ReadAll(m_local + "/d.bin"));
    EXPECT_EQ(0u, m_bank.RequestCount());
}

TEST_F(TransferBankTest, PsbaDownloadFailuresAreInTheAnswer) {
    Init("PSB", "A", "TRSTYP=3 ;FLPATH=" + m_local);
    const BankRun missing = m_driver.Request("TRSCOD=T1", PsbaMessage("2", "a&amp;b.txt"));
    EXPECT_EQ(0, missing.result);
    // A failed download still returns 0 and carries RETCOD 1 in the answer. The error text is not
    // spelled out, so a leading part is compared here and the checks below require an empty FILCOT
    // and an ERRMSG with some text.
    EXPECT_EQ(0u, missing.answer.find(PsbaAnswer("1", "a&amp;amp;b.txt", "", "").substr(0, 90))) << missing.answer;
    EXPECT_NE(std::string::npos, missing.answer.find("<FILCOT></FILCOT>\r\n<ERRMSG>"));
    EXPECT_EQ(std::string::npos, missing.answer.find("<ERRMSG></ERRMSG>"));
    // A parent folder, a backslash and an absolute path are each refused as a name, again inside
    // the answer and without a request to the bank.
    for (const char* name : {"../x", "a\\b", "/etc/x"}) {
        SCOPED_TRACE(name);
        const BankRun refused = m_driver.Request("TRSCOD=T1", PsbaMessage("2", name));
        EXPECT_EQ(0, refused.result);
        EXPECT_NE(std::string::npos, refused.answer.find("<RETCOD>1</RETCOD>"));
        EXPECT_NE("", refused.error);
    }
    EXPECT_EQ(0u, m_bank.RequestCount());
}

TEST_F(TransferBankTest, PsbaUploadRefusals) {
    Init("PSB", "A", "TRSTYP=3 ;FLPATH=" + m_local);
    struct Row {
        std::string message;
        std::string error;
    };
    // Unlike a failed download, a refused upload fails the call with result 1. The two path rows
    // fix just the start of the error, so the comparison asks for the text at position 0.
    const Row rows[] = {
        {PsbaMessage("1", "u.txt", ""), "预处理业务报文失败:文件名或文件内容为空"},
        {PsbaMessage("1", "../u.txt", "c"), "预处理业务报文失败:"},
        {PsbaMessage("1", "/etc/u.txt", "c"), "预处理业务报文失败:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const BankRun run = m_driver.Request("TRSCOD=T1", row.message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(0u, run.error.find(row.error)) << run.error;
    }
    EXPECT_EQ(0u, m_bank.RequestCount());
    // From m_up the name ../u.txt would lead to this path, so nothing may have been written there.
    EXPECT_FALSE(FileExists(m_driver.Dir() + "/u.txt"));
    // Blanks around the flag: an ordinary request.
    EXPECT_EQ(0, m_driver.Request("TRSCOD=T1", PsbaMessage(" 2", "d.bin")).result);
    EXPECT_EQ(1u, m_bank.RequestCount());
}

std::string TlcFailure(const std::string& text) {
    // The literal is in the local code page while the adapter answers in UTF-8, so the text is
    // converted before it is put between the tags.
    std::string utf8 = text;
    AnsiToUtf8(utf8);
    return "<KPXDATA>\r\n\t<RETCOD>1</RETCOD>\r\n\t<ERRMSG>" + utf8 +
           "</ERRMSG>\r\n\t<FILENAME></FILENAME>\r\n\t<FILECONT></FILECONT>\r\n</KPXDATA>";
}

std::string TlcMessage(const std::string& path) {
    return "<r><KPXDATA><BUSETYPE>ELE</BUSETYPE><FILEPATH>" + path + "</FILEPATH></KPXDATA></r>";
}

TEST_F(TransferBankTest, TlcUnpacksTheArchiveAndAnswersItsPdf) {
    const std::string ele = m_driver.Dir() + "/ele";
    // The empty entry in X||ELE must not keep the later ELE from being matched with the message's
    // BUSETYPE.
    Init("TLC", "A", "TRSTYP=3 ;DWLCOD=X||ELE ;ELEPAT=" + ele);
    // The second entry tries to leave the folder: unpacked below ele, ../escape.txt would land
    // directly in the driver's folder, which is where the test looks for it.
    WriteZip(m_remote + "/r123.zip", {{"r123.pdf", "%PDF-r123"}, {"../escape.txt", "x"}});
    WriteZip(m_remote + "/y.zip", {{"y.pdf", "%PDF-y"}});
    WriteZip(m_remote + "/noext", {{"noext.pdf", "%PDF-n"}});

    // The archive lies directly in m_remote, so of the path /a/b/r123.zip just the last component
    // is used. The PDF is then looked up under the archive's name with the extension changed.
    BankRun run = m_driver.Request("TRSCOD=T1", TlcMessage("/a/b/r123.zip"));
    EXPECT_EQ(0, run.result);
    EXPECT_EQ("<KPXDATA>\r\n\t<RETCOD>0</RETCOD>\r\n\t<ERRMSG></ERRMSG>\r\n\t<FILENAME>r123.pdf</FILENAME>\r\n\t"
              "<FILECONT>" + Base64Encode("%PDF-r123") + "</FILECONT>\r\n</KPXDATA>",
              run.answer);
    EXPECT_TRUE(FileExists(ele + "/r123.zip"));
    EXPECT_FALSE(FileExists(m_driver.Dir() + "/escape.txt"));
    EXPECT_FALSE(m_driver.LogsWith("[Response]: 电子回单(r123.pdf)读取成功").empty());
    EXPECT_TRUE(m_driver.LogsWith(Base64Encode("%PDF-r123")).empty());

    // Backslashes separate folders here too, so x\..\y.zip comes down to y.zip. The archive noext
    // shows that a name without an extension simply gains .pdf.
    run = m_driver.Request("TRSCOD=T1", TlcMessage("x\\..\\y.zip"));
    EXPECT_NE(std::string::npos, run.answer.find("<FILENAME>y.pdf</FILENAME>")) << run.answer;
    run = m_driver.Request("TRSCOD=T1", TlcMessage("noext"));
    EXPECT_NE(std::string::npos, run.answer.find("<FILENAME>noext.pdf</FILENAME>")) << run.answer;
    EXPECT_EQ(0u, m_bank.RequestCount());
}

TEST_F(TransferBankTest, TlcFailuresAreAnswersInUtf8) {
    const std::string ele = m_driver.Dir() + "/ele";
    Init("TLC", "A", "TRSTYP=3 ;DWLCOD=ELE ;ELEPAT=" + ele);
    // The archive is sound and holds a PDF, but under another name than nopdf.pdf, and that counts
    // as no receipt.
    WriteZip(m_remote + "/nopdf.zip", {{"other.pdf", "x"}});
    WriteFileBytes(m_remote + "/bad.zip", "PK\x03\x04 damaged");
    BankRun run = m_driver.Request("TRSCOD=T1", TlcMessage("nopdf.zip"));
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(TlcFailure("电子回单文件不存在"), run.answer);
    run = m_driver.Request("TRSCOD=T1", TlcMessage("a/.."));
    EXPECT_EQ(0, run.result);
    EXPECT_NE(std::string::npos, run.answer.find("<RETCOD>1</RETCOD>"));
    // The name ...zip is ".." followed by ".zip", so cutting the extension leaves the parent
    // folder. The archive really exists remotely, and its absence from ele shows that it was
    // refused before it was fetched.
    WriteZip(m_remote + "/...zip", {{"...pdf", "%PDF-dots"}});
    run = m_driver.Request("TRSCOD=T1", TlcMessage("...zip"));
    EXPECT_EQ(TlcFailure("文件名[...zip]不合法:去掉扩展名后为[..]"), run.answer);
    EXPECT_FALSE(FileExists(ele + "/...zip"));
    run = m_driver.Request("TRSCOD=T1", TlcMessage("missing.zip"));
    // The first 41 bytes are markup up to <ERRMSG>, and the other 9 are three Chinese characters
    // of 3 bytes each in UTF-8. The reason that follows is left open. The check for bad.zip takes
    // bytes 30 to 49 of its text in the same way.
    EXPECT_EQ(0u, run.answer.find(TlcFailure("下载文件失败：").substr(0, 50))) << run.answer;
    run = m_driver.Request("TRSCOD=T1", TlcMessage("bad.zip"));
    EXPECT_NE(std::string::npos, run.answer.find(TlcFailure("解压文件失败：").substr(30, 20))) << run.answer;
    EXPECT_EQ(0u, m_bank.RequestCount());
    // An empty BUSETYPE is an ordinary request.
    m_driver.Release();
    // DWLCOD=|ELE contains an empty entry, which must not match the empty BUSETYPE; otherwise the
    // message would be taken for a receipt request instead of going to the bank.
    Init("TLC", "A", "TRSTYP=3 ;DWLCOD=|ELE ;ELEPAT=" + ele);
    EXPECT_EQ(0, m_driver.Request("TRSCOD=T1", "<r><KPXDATA><BUSETYPE></BUSETYPE></KPXDATA></r>").result);
    EXPECT_EQ(1u, m_bank.RequestCount());
}

std::string WsbAnswer(const std::string& code, const std::string& text, const std::string& name,
                      const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT><KPXDATA>\r\n\t<RETCOD>" + code + "</RETCOD>\r\n\t<ERRMSG>" +
           text + "</ERRMSG>\r\n\t<FILNAM>" + name + "</FILNAM>\r\n\t<FILCOT>" + content +
           "</FILCOT>\r\n</KPXDATA>\r\n</ROOT>";
}

std::string WsbMessage(const std::string& name) {
    return "<r><KPXDATA><FILENAME>" + name + "</FILENAME><SERVPATH>rem</SERVPATH></KPXDATA></r>";
}

TEST_F(TransferBankTest, WsbAnswersAReceiptPresentLocallyAndDeletesIt) {
    // For WSB the transaction code TRSCOD is what DWLCOD is matched with, where TLC looks at
    // BUSETYPE in the message.
    Init("WSB", "N", "TRSTYP=3 ;DWLCOD=||ELE");
    const std::string folder = m_driver.Dir() + "/root/Data/WSB";
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    WriteFileBytes(folder + "/R1.PDF", "%PDF-1");
    // The request says r1.pdf and the file is R1.PDF: the lookup ignores case, and the answer uses
    // the name found on disk. On success the text is both in ERRMSG and in the call's error.
    BankRun run = m_driver.Request("TRSCOD=ELE", WsbMessage("r1.pdf"));
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(WsbAnswer("0", "电子回单(R1.PDF)读取成功", "R1.PDF", Base64Encode("%PDF-1")), run.answer);
    EXPECT_EQ("电子回单(R1.PDF)读取成功", run.error);
    EXPECT_FALSE(FileExists(folder + "/R1.PDF"));
    // TRSTYP "3" fetches nothing: a receipt not there is missing.
    run = m_driver.Request("TRSCOD=ELE", WsbMessage("r1.pdf"));
    EXPECT_EQ(0, run.result);
    EXPECT_EQ(WsbAnswer("1", "电子回单文件[r1.pdf]不存在", "r1.pdf", ""), run.answer);
    EXPECT_EQ(0u, m_bank.RequestCount());
}

TEST_F(TransferBankTest, WsbRefusals) {
    // TRSTYP is left empty so that a good name such as r.pdf gets as far as the missing transfer
    // type. These refusals return 1 and no answer, unlike the missing receipt above.
    Init("WSB", "N", "TRSTYP= ;DWLCOD=ELE");
    struct Row {
        std::string message;
        std::string error;
    };
    const Row rows[] = {
        {WsbMessage(""), "传入的文件名或者文件夹名为空,请检查参数"},
        {WsbMessage("r.pdf"), "未设置文件传输方式"},
        {WsbMessage("../x"), ""},
        {WsbMessage("a\\b"), ""},
        {WsbMessage("/etc/x"), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const BankRun run = m_driver.Request("TRSCOD=ELE", row.message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ("(null)", run.answer);
        // An empty expected error means that the wording is left open, but some error text has to
        // be there.
        if (row.error.empty()) {
            EXPECT_NE("", run.error);
        } else {
            EXPECT_EQ(row.error, run.error);
        }
    }
    EXPECT_EQ(0u, m_bank.RequestCount());
}

}  // namespace

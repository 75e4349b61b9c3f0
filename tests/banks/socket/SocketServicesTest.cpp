// The file and local services of the socket adapters: uploads into the local folders and to the
// FTP peer, the receipts BJS answers without the bank, the fetch of SJB's folder from the FTP
// peer, and the logs, which never show a file's content.
#include <gmock/gmock.h>
#include <minizip/zip.h>

#include <string>
#include <utility>
#include <vector>

#include "SocketBanksFixture.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/FtpServerPeer.h"
#include "support/ZipFiles.h"

namespace {

using peers::Expect;
using peers::FtpServerPeer;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using testing::HasSubstr;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A framed answer: the ten-digit length 46, then 46 bytes of body. Its file_flag 0 names no file,
// so the adapter has nothing to fetch and the test sees the request side alone.
const std::string kNoFile = "0000000046<ap><head><file_flag>0</file_flag></head></ap>";

// Puts the file into a KPXDATA block in front of rest. The block is meant for the adapter; rest is
// the message for the bank.
std::string Upload(const std::string& name, const std::string& content, const std::string& rest) {
    return "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>" + name + "</FILENAME><FILECONT>" + content +
           "</FILECONT></KPXDATA>" + rest;
}

using ziptest::WriteZip;

// The result neither starts nor ends with the " ;" separator, so a caller that adds UPPATH or
// DLPATH has to begin with it.
std::string FtpSettings(const FtpServerPeer& server) {
    return std::string("TRSTYP=1 ;TRSSIP=127.0.0.1 ;TRSPOT=") + std::to_string(server.Port()) + " ;TRSUSR=" +
           FtpServerPeer::User() + " ;TRSPWD=" + FtpServerPeer::Password();
}

class SocketServicesTest : public SocketBanksTest {};

TEST_F(SocketServicesTest, UploadsGoToFlpathOrUppathOfTheLocalTransfer) {
    // The folders come from the fixture at run time, so the table is local to the test. UPPATH,
    // where given, takes the place of FLPATH as the target of the local transfer.
    struct { const char* bank; std::string extra; std::string folder; std::string rest; } cases[] = {
        {"LZB", "", Fl(), "<ap/>"},
        {"LZB", "UPPATH=" + Up(), Up(), "<ap/>"},
        {"JSB", "", Fl(), "<ap/>"},
        {"BSR", "", Fl(), "<ap/>"},  // written to FLPATH and not uploaded
    };
    for (const auto& c : cases) {
        TcpBankSimulator bank;
        // There is no Expect step here: the request bytes are left to other tests, and this one
        // looks at the written file.
        bank.Script({peers::Send(kNoFile)});
        ASSERT_EQ(0, Start(c.bank, "A", bank.Port(), c.extra)) << Err();
        std::string answer;
        EXPECT_EQ(0, Ask(Upload("pay.txt", "工资 1", c.rest), &answer)) << c.bank << ": " << Err();
        EXPECT_EQ("工资 1", ReadFileBytes(c.folder + "/pay.txt")) << c.bank;
        // Three of the rows write the same FLPATH/pay.txt. Without the removal a later bank could
        // pass on the file of an earlier one.
        std::remove((c.folder + "/pay.txt").c_str());
        ::Release();
    }
}

// The file part follows the message as file_name= and file_content= entries, each closed by a
// blank line. The bank gets the <ap> message alone in both requests, with its length of 9, even
// when the missing content means that no file is written.
TEST_F(SocketServicesTest, BjsWritesTheFilePartOnlyWhenBothMarkersCome) {
    TcpBankSimulator bank;
    // Each Ask makes its own connection and uses up one script, so two requests need two scripts.
    bank.Script({Expect("0000000009<ap></ap>"), peers::Send(kNoFile)});
    bank.Script({Expect("0000000009<ap></ap>"), peers::Send(kNoFile)});
    ASSERT_EQ(0, Start("BJS", "A", bank.Port())) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("0000000009<ap></ap>file_name=a.txt\r\n\r\nfile_content=行1\r\n\r\n", &answer)) << Err();
    EXPECT_EQ("行1", ReadFileBytes(Fl() + "/a.txt"));
    EXPECT_EQ(0, Ask("0000000009<ap></ap>file_name=b.txt\r\n\r\n", &answer)) << Err();
    // A name without content is no error: the request has succeeded and the file part was dropped.
    EXPECT_FALSE(FileExists(Fl() + "/b.txt"));
    EXPECT_EQ("", bank.Mismatch());
}

class BjsReceiptTest : public SocketBanksTest {
protected:
    // The base SetUp goes first, since Ele() lies under the fixture's m_dir. A failed ASSERT here
    // keeps GoogleTest from running the test body.
    void SetUp() override {
        SocketBanksTest::SetUp();
        ASSERT_TRUE(CreateDirectories(Ele().c_str()));
        WriteZip(Ele() + "/r.zip", {{"a/b/r1.pdf", "%PDF-1 回单"}, {"a/b/r2.pdf", "other"}});
    }
    std::string Ele() const { return m_dir + "/ele"; }
    // Asks for BUSTYP DL2, which the receipt tests list in DWLCOD. Listed types are answered from
    // ELEPTH; the return value is that of Ask, 1 for a receipt that can't be given although an
    // answer is set.
    int Receipt(const std::string& zip, const std::string& file, std::string* answer) {
        return Ask("<KPXDATA><BUSTYP>DL2</BUSTYP><ZIPNAM>" + zip + "</ZIPNAM><FILNAM>" + file + "</FILNAM></KPXDATA>",
                   answer);
    }
    // The expected receipt answer, byte for byte with its line ends and tabs. Success leaves the
    // message empty, failure leaves the content empty.
    static std::string Answer(const std::string& code, const std::string& message, const std::string& name,
                              const std::string& content) {
        return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT><KPXDATA>\r\n\t<RETCOD>" + code +
               "</RETCOD>\r\n\t<ERRMSG>" + message + "</ERRMSG>\r\n\t<FILNAM>" + name + "</FILNAM>\r\n\t<FILCOT>" +
               content + "</FILCOT>\r\n</KPXDATA>\r\n</ROOT>";
    }
};

TEST_F(BjsReceiptTest, AnswersFromTheFetchedArchiveWithoutTheBank) {
    TcpBankSimulator bank;
    ASSERT_EQ(0, Start("BJS", "A", bank.Port(), "DWLCOD=DL1|DL2 ;ELEPTH=" + Ele())) << Err();
    std::string answer;
    // The archive member a/b/r1.pdf is compared as A\B\R1.PDF, upper-cased and with backslashes,
    // so the host has to ask in that form. The answer gives the last component, R1.PDF, as FILNAM.
    EXPECT_EQ(0, Receipt("r.zip", "A\\B\\R1.PDF", &answer)) << Err();
    EXPECT_EQ(Answer("0", "", "R1.PDF", Base64Encode("%PDF-1 回单")), answer);
    // Only the listed paths are upper-cased.
    EXPECT_EQ(1, Receipt("r.zip", "a\\b\\r1.pdf", &answer));
    EXPECT_EQ(Answer("1", "下载回单失败，错误原因：电子回单文件a\\b\\r1.pdf不存在", "r1.pdf", ""), answer);
    EXPECT_EQ(1, Receipt("none.zip", "R1.PDF", &answer));
    EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>"));
    // The archive name is joined to ELEPTH, so a name with a path separator is refused, although
    // this one is built from the name of an existing archive.
    EXPECT_EQ(1, Receipt("../r.zip", "R1.PDF", &answer));
    EXPECT_EQ(Answer("1", "下载回单失败，错误原因：文件名[../r.zip]不合法:含有路径分隔符", "R1.PDF", ""), answer);
    EXPECT_EQ(0, bank.Accepted());
}

// DL3 is not in DWLCOD, so the request takes the normal way. The KPXDATA block is cut before
// sending, and the host gets the bank's answer with its ten-digit head still on it.
TEST_F(BjsReceiptTest, OtherBusinessGoesToTheBank) {
    TcpBankSimulator bank;
    bank.Script({Expect("0000000009<ap></ap>"), peers::Send(kNoFile)});
    ASSERT_EQ(0, Start("BJS", "A", bank.Port(), "DWLCOD=DL1|DL2 ;ELEPTH=" + Ele())) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("0000000009<ap></ap><KPXDATA><BUSTYP>DL3</BUSTYP></KPXDATA>", &answer)) << Err();
    EXPECT_EQ(kNoFile, answer);
    EXPECT_EQ("", bank.Mismatch());
}

// Tests against a real FTP exchange. The server is shared, so the files and folders made on it
// carry the process id in their names.
class SocketFtpTest : public SocketBanksTest {
protected:
    void SetUp() override {
        SocketBanksTest::SetUp();
        ASSERT_TRUE(Server().Started()) << Server().StartError();
    }
    static FtpServerPeer& Server() { return FtpServerPeer::Shared(); }
};

TEST_F(SocketFtpTest, BsrUploadsThePayrollFileAfterWritingIt) {
    const std::string remote = "up" + std::to_string(::getpid());
    ASSERT_TRUE(CreateDirectories((Server().Home() + "/" + remote).c_str()));
    TcpBankSimulator bank;
    bank.Script({Expect("0000000005<ap/>"), peers::Send(kNoFile)});
    // With TRSTYP=1, UPPATH is a folder on the FTP server, seen from the server's home. Without a
    // transfer type the same setting named a local folder.
    ASSERT_EQ(0, Start("BSR", "A", bank.Port(), FtpSettings(Server()) + " ;UPPATH=/" + remote)) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask(Upload("pay.txt", "工资 2", "<ap/>"), &answer)) << Err();
    // The upload goes out from the FLPATH copy, which stays there afterwards; both copies have to
    // hold the same bytes.
    EXPECT_EQ("工资 2", ReadFileBytes(Fl() + "/pay.txt"));
    EXPECT_EQ("工资 2", ReadFileBytes(Server().Home() + "/" + remote + "/pay.txt"));
    EXPECT_EQ("", bank.Mismatch());
}

TEST_F(SocketFtpTest, SjbFetchesItsFolderWhenTheFileIsNotThere) {
    WriteFileBytes(Server().Home() + "/s" + std::to_string(::getpid()) + ".txt", "rows");
    const std::string name = "s" + std::to_string(::getpid()) + ".txt";
    const std::string reply = "<ap><head><file_flag>1</file_flag></head><body><file_name>" + name +
                              "</file_name><field_num>1</field_num></body></ap>";
    // SJB's length is left-aligned in its ten places and filled with blanks, where the other banks
    // here fill with leading zeros. Reply() adds the head, so the test needs no counted length.
    TcpBankSimulator bank(peers::Framing::LengthHead(10, 0, 10).WithLengthField(' ', peers::Framing::Align::kLeft));
    bank.Script({bank.Reply(reply)});
    ASSERT_EQ(0, Start("SJB", "A", bank.Port(), FtpSettings(Server()))) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("<ap/>", &answer)) << Err();
    // The host gets the answer without the length head, and the file's content goes in as
    // serial_record just before </body>.
    EXPECT_EQ("<ap><head><file_flag>1</file_flag></head><body><file_name>" + name +
                  "</file_name><field_num>1</field_num><serial_record>rows</serial_record></body></ap>",
              answer);
    EXPECT_FALSE(FileExists(m_dir + "/root/Data/SJB/" + name));  // deleted once inserted
}

// A name from the bank's answer goes to the remote transfer as written (its folder included);
// the local copy takes its last component.
TEST_F(SocketFtpTest, LzbFetchesTheNamedFileByItsWholeRemoteName) {
    const std::string folder = "down" + std::to_string(::getpid());
    ASSERT_TRUE(CreateDirectories((Server().Home() + "/" + folder + "/day").c_str()));
    WriteFileBytes(Server().Home() + "/" + folder + "/day/r.txt", "remote rows");
    const std::string reply = "<ap><head><file_flag>1</file_flag></head><body><file_name>day/r.txt</file_name></body></ap>";
    TcpBankSimulator bank(peers::Framing::LengthHead(10, 0, 10));
    bank.Script({bank.Reply(reply)});
    ASSERT_EQ(0, Start("LZB", "A", bank.Port(), FtpSettings(Server()) + " ;DLPATH=/" + folder)) << Err();
    // The shared server keeps the commands of earlier tests too. The mark limits the search below
    // to those sent by this request.
    const std::size_t mark = Server().Commands().size();
    std::string answer;
    EXPECT_EQ(0, Ask("<ap/>", &answer)) << Err();
    // LZB passes the bank's head on unchanged: 91 is the length of the reply before the 42 bytes
    // of the serial_record element went in.
    EXPECT_EQ("0000000091<ap><head><file_flag>1</file_flag></head><body><file_name>day/r.txt</file_name>"
              "<serial_record>remote rows</serial_record></body></ap>",
              answer);
    EXPECT_THAT(Server().CommandsSince(mark), testing::Contains("RETR /" + folder + "/day/r.txt"));
    EXPECT_FALSE(FileExists(Fl() + "/r.txt"));  // read, then deleted
}

// Login checks the bank's front end over the same socket settings; requests follow.
TEST_F(SocketServicesTest, LoginChecksTheFrontEndThenRequestsGo) {
    TcpBankSimulator bank;
    // Login opens a connection and closes it without sending anything. It uses up this first
    // script, so the request gets the second.
    bank.Script({peers::ExpectClose()});
    bank.Script({Expect("0000000003abc"), peers::Send("0000000004<a/>")});
    ASSERT_EQ(0, Start("XMB", "A", bank.Port())) << Err();
    // Clears the buffer, so that a text shown after a failed Login is Login's own.
    m_err[0] = '\0';
    EXPECT_EQ(0, ::Login(("BNKTYP=XMB ;BNKVER=A ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(bank.Port())).c_str(), m_err,
                         sizeof m_err))
        << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("abc", &answer)) << Err();
    EXPECT_EQ("0000000004<a/>", answer);
    EXPECT_EQ("", bank.Mismatch());
}

TEST_F(SocketServicesTest, LogsNeverShowFileContents) {
    // One unusual text stands for file content on all ways, uploads as well as files fetched for
    // an answer. A single search through the logs can then find a leak from any of the rows.
    const std::string canary = "CANARY-7f3a";
    WriteFileBytes(Dl() + "/c.txt", "file " + canary);
    WriteFileBytes(Dl() + "/e.pdf", "receipt " + canary);
    const std::string named = "<ap><head><file_flag>1</file_flag></head><body><file_name>c.txt</file_name></body></ap>";
    const std::string receipt =
        "<ap><body><ReportFileFlag>1</ReportFileFlag><ReportFileName>e.pdf</ReportFileName></body></ap>";
    struct { const char* bank; const char* header; std::string request; std::string reply; } cases[] = {
        {"LZB", "TRSCOD=Q01", Upload("u1.txt", canary, "<ap/>"), named},
        {"JSB", "TRSCOD=Q01", Upload("u2.txt", canary, "<ap/>"), named},
        {"BSR", "TRSCOD=Q01", Upload("u3.txt", canary, "<ap/>"), named},
        {"BSR", "TRSCOD=DOWNLOADELEFILE", "<ap/>", receipt},
        {"BJS", "TRSCOD=Q01", "<ap></ap>file_name=u4.txt\r\n\r\nfile_content=" + canary + "\r\n\r\n", named},
        {"HAN", "TRSCOD=Q01", "<ap/>", named},
        {"DLB", "TRSCOD=Q01", "<ap/>", named},
    };
    for (const auto& c : cases) {
        WriteFileBytes(Dl() + "/c.txt", "file " + canary);  // the adapters that delete their copy
        TcpBankSimulator bank(peers::Framing::LengthHead(10, 0, 10));
        bank.Script({bank.Reply(c.reply)});
        // bank is a plain char pointer; the std::string makes this a comparison of text and not of
        // addresses. HAN gets its version through the extra settings.
        ASSERT_EQ(0, Start(c.bank, "A", bank.Port(), c.bank == std::string("HAN") ? "BNKVER=N" : "")) << Err();
        std::string answer;
        EXPECT_EQ(0, Ask(c.request, &answer, c.header)) << c.bank << ": " << Err();
        // The answer has to hold the content, or the log check would prove nothing. The receipt
        // comes in Base64, where the canary can't be found as plain text, so that row compares the
        // encoded form.
        EXPECT_THAT(answer, HasSubstr(c.header == std::string("TRSCOD=DOWNLOADELEFILE") ? Base64Encode("receipt " + canary)
                                                                                         : canary))
            << c.bank;
        ::Release();
    }
    EXPECT_EQ(std::vector<std::string>{}, LogsWith(canary));
    // Finding no canary would also be the result of logs that were never written. The placeholder
    // text shows that the content lines were logged, with their content left out.
    EXPECT_FALSE(LogsWith("文件内容日志中不显示(").empty());
}

}  // namespace

// CPabBank through the exports: business frames keep the host's 222-byte head; receipt files and
// archives come through the local transfer and are answered as many as MAXPKT allows.
#include <gmock/gmock.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "SocketBanksFixture.h"
#include "foundation/Base64.h"
#include "foundation/QVXmlDocument.h"
#include "support/ZipFiles.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using ::testing::HasSubstr;

using ziptest::WriteZip;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class PabTest : public SocketBanksTest {
protected:
    void SetUp() override {
        SocketBanksTest::SetUp();
        ::mkdir(Src().c_str(), 0700);
    }
    int StartPab(const std::string& extra) { return Start("SDB", "N", m_bank.Port(), extra); }
    int Receipt(const std::string& trsCode, const std::string& fields, std::string* answer) {
        return Ask("<KPXDATA><ELREFLAG>1</ELREFLAG>" + fields + "</KPXDATA>", answer, "TRSCOD=" + trsCode);
    }
    std::string Src() const { return m_dir + "/src"; }
    std::string ErrorFolder() const { return m_dir + "/root/Data/error/SDB"; }
    TcpBankSimulator m_bank{peers::Framing::LengthHead(222, 30, 10)};
};

TEST_F(PabTest, BusinessFrameKeepsTheHostsHeadBothWays) {
    const std::string head = std::string(30, 'A') + "0000000004" + std::string(182, 'B');
    m_bank.Script({Expect(head + "<a/>"), m_bank.Reply("<b/>")});
    ASSERT_EQ(0, StartPab("")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask(head + "<a/>", &answer)) << Err();
    EXPECT_EQ(m_bank.GetFraming().Frame("<b/>"), answer);
    EXPECT_EQ(222u + 4u, answer.size());
    EXPECT_EQ("", m_bank.Mismatch());
}

TEST_F(PabTest, ShortTimoutEndsASilentAnswer) {
    m_bank.Script({Expect("x"), peers::Delay(120000)});  // ends when the bank goes
    ASSERT_EQ(0, StartPab("TIMOUT=200")) << Err();
    std::string answer;
    EXPECT_NE(0, Ask("x", &answer));
    EXPECT_NE("", Err());
    EXPECT_EQ("(null)", answer);
}

TEST_F(PabTest, ArchivePagesByMaxpktAndKeepsWhatDidNotFit) {
    WriteZip(Src() + "/r.zip", {{"a/r1.pdf", std::string(300, '1')}, {"a/r2.pdf", std::string(300, '2')},
                                {"a/r3.pdf", std::string(300, '3')}});
    ASSERT_EQ(0, StartPab("MAXPKT=1000")) << Err();
    std::string answer;
    ASSERT_EQ(0, Receipt("DOWNLOADELEFILE", "<FILENAME>" + Src() + "/r.zip</FILENAME><TOTNUM>0</TOTNUM>", &answer))
        << Err();
    EXPECT_EQ(1, Count(answer, "<KPXDATA>"));
    EXPECT_THAT(answer, HasSubstr("<TOTNUM>3</TOTNUM>\r\n<RETCOD>0</RETCOD>"));
    EXPECT_THAT(answer, ::testing::StartsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<ROOT>"));
    std::vector<std::string> left;
    for (const char* name : {"r1.pdf", "r2.pdf", "r3.pdf"}) {
        if (Exists(Dl() + "/r/a/" + name)) left.push_back(name);
    }
    EXPECT_EQ(2u, left.size());
    for (const auto& entry : Logs()) EXPECT_THAT(entry.text, ::testing::Not(HasSubstr(Base64Encode(std::string(300, '1')))));
}

TEST_F(PabTest, EmptyMaxpktSendsOneRecordAndMovesTheFileToTheErrorFolder) {
    WriteZip(Src() + "/r.zip", {{"r1.pdf", "one"}, {"r2.pdf", "two"}});
    ASSERT_EQ(0, StartPab("")) << Err();
    std::string answer;
    ASSERT_EQ(0, Receipt("DOWNLOADELEFILE", "<FILENAME>" + Src() + "/r.zip</FILENAME><TOTNUM>5</TOTNUM>", &answer))
        << Err();
    EXPECT_EQ(1, Count(answer, "<KPXDATA>"));
    EXPECT_THAT(answer, HasSubstr("<TOTNUM>5</TOTNUM>\r\n<RETCOD>1</RETCOD>"));
    EXPECT_THAT(answer, HasSubstr("过大，移动到异常目录</ERRMSG>\r\n<FILNAM></FILNAM>\r\n<FILCOT></FILCOT>"));
    EXPECT_EQ(1, Exists(ErrorFolder() + "/r1.pdf") + Exists(ErrorFolder() + "/r2.pdf"));
    EXPECT_EQ(1, Exists(Dl() + "/r/r1.pdf") + Exists(Dl() + "/r/r2.pdf"));
}

TEST_F(PabTest, SingleFileOfExactlyTheLimitGoesWholeOneMoreIsTooLarge) {
    testsupport::WriteFileBytes(Src() + "/c1.pdf", std::string(7000, 'c'));
    testsupport::WriteFileBytes(Src() + "/c2.pdf", std::string(7001, 'c'));
    ASSERT_EQ(0, StartPab("MAXPKT=10000")) << Err();
    std::string answer;
    ASSERT_EQ(0, Receipt("DOWNLOADCURELEFILE", "<FILENAME>" + Src() + "/c1.pdf</FILENAME>", &answer)) << Err();
    EXPECT_THAT(answer, HasSubstr("<RETCOD>0</RETCOD>\r\n<ERRMSG></ERRMSG>\r\n<FILNAM>c1.pdf</FILNAM>\r\n<FILCOT>" +
                                  Base64Encode(std::string(7000, 'c')) + "</FILCOT>"));
    EXPECT_FALSE(Exists(Dl() + "/c1.pdf"));
    ASSERT_EQ(0, Receipt("DOWNLOADCURELEFILE", "<FILENAME>" + Src() + "/c2.pdf</FILENAME>", &answer)) << Err();
    EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>"));
    EXPECT_TRUE(Exists(ErrorFolder() + "/c2.pdf"));
}

TEST_F(PabTest, AFileWhoseMoveFailsStaysWhereItIs) {
    testsupport::WriteFileBytes(Src() + "/c.pdf", "big");
    ::mkdir((m_dir + "/root").c_str(), 0700);
    ::mkdir((m_dir + "/root/Data").c_str(), 0700);
    ::mkdir((m_dir + "/root/Data/error").c_str(), 0700);
    ::mkdir(ErrorFolder().c_str(), 0700);
    testsupport::WriteFileBytes(ErrorFolder() + "/c.pdf", "earlier");  // the target is taken
    ASSERT_EQ(0, StartPab("")) << Err();
    std::string answer;
    ASSERT_EQ(0, Receipt("DOWNLOADCURELEFILE", "<FILENAME>" + Src() + "/c.pdf</FILENAME>", &answer)) << Err();
    EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>"));
    EXPECT_EQ("big", testsupport::ReadFileBytes(Dl() + "/c.pdf"));
    EXPECT_EQ("earlier", testsupport::ReadFileBytes(ErrorFolder() + "/c.pdf"));
}

TEST_F(PabTest, AnArchiveNamedOnlyByDotsIsRefusedBeforeAnythingIsFetched) {
    WriteZip(Src() + "/...zip", {{"escaped.pdf", "bank's own"}});
    testsupport::WriteFileBytes(m_dir + "/beside.pdf", "not a receipt");
    ASSERT_EQ(0, StartPab("MAXPKT=10000")) << Err();
    std::string answer;
    EXPECT_NE(0, Receipt("DOWNLOADELEFILE", "<FILENAME>" + Src() + "/...zip</FILENAME>", &answer));
    EXPECT_EQ("文件名[...zip]不合法:去掉扩展名后为[..]", Err());
    EXPECT_THAT(answer, HasSubstr("<ERRMSG>文件名[...zip]不合法:去掉扩展名后为[..]</ERRMSG>"));
    EXPECT_FALSE(Exists(m_dir + "/escaped.pdf"));
    EXPECT_FALSE(Exists(Dl() + "/...zip"));
    EXPECT_EQ("not a receipt", testsupport::ReadFileBytes(m_dir + "/beside.pdf"));
}

TEST_F(PabTest, ABankTypeWithFolderLevelsNamesNoErrorFolder) {
    testsupport::WriteFileBytes(Src() + "/c.pdf", "big");
    ASSERT_EQ(0, Start("SDB/../y", "N", m_bank.Port(), "")) << Err();
    std::string answer;
    ASSERT_EQ(0, Receipt("DOWNLOADCURELEFILE", "<FILENAME>" + Src() + "/c.pdf</FILENAME>", &answer)) << Err();
    EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>"));
    EXPECT_EQ("big", testsupport::ReadFileBytes(Dl() + "/c.pdf"));  // stays where it is
    EXPECT_FALSE(Exists(m_dir + "/root/Data/error/y"));
    EXPECT_FALSE(LogsWith("BNKTYP不合法:文件名[SDB/../y]不合法:含有路径分隔符").empty());
}

TEST_F(PabTest, NamesAndTextsInTheAnswersAreEscaped) {
    testsupport::WriteFileBytes(Src() + "/a&b.pdf", "one");
    ASSERT_EQ(0, StartPab("MAXPKT=10000")) << Err();
    char err[128] = {};
    std::string answer;
    ASSERT_EQ(0, Receipt("DOWNLOADCURELEFILE", "<FILENAME>" + Src() + "/a&b.pdf</FILENAME>", &answer)) << Err();
    QVXmlDocument page;
    ASSERT_TRUE(page.LoadXmlFile(answer, err, sizeof err)) << answer;
    EXPECT_EQ("a&b.pdf", page.GetElementText(err, "/ROOT/KPXDATA/FILNAM", sizeof err));
    EXPECT_EQ(0, Receipt("DOWNLOADCURELEFILE", "<FILENAME>" + Src() + "/x&y.pdf</FILENAME>", &answer));
    QVXmlDocument failure;
    ASSERT_TRUE(failure.LoadXmlFile(answer, err, sizeof err)) << answer;
    EXPECT_THAT(failure.GetElementText(err, "/ROOT/KPXDATA/ERRMSG", sizeof err), HasSubstr("x&y.pdf"));
}

TEST_F(PabTest, ReceiptFailuresAnswerTheErrorDocument) {
    ASSERT_EQ(0, StartPab("MAXPKT=10000")) << Err();
    std::string answer;
    EXPECT_EQ(0, Receipt("DOWNLOADCURELEFILE", "<FILENAME>" + Src() + "/none.pdf</FILENAME>", &answer));
    EXPECT_THAT(answer, HasSubstr("<TOTNUM></TOTNUM>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>"));
    EXPECT_THAT(answer, ::testing::EndsWith("</ERRMSG>\r\n<FILNAM></FILNAM>\r\n<FILCOT></FILCOT>\r\n</KPXDATA>\r\n</ROOT>"));
    EXPECT_NE(0, Receipt("DOWNLOADELEFILE", "<TOTNUM>1</TOTNUM>", &answer));
    EXPECT_THAT(Err(), HasSubstr("请求报文中FILENAME为空"));
    EXPECT_NE(0, Receipt("DOWNLOADELEFILE", "<FILENAME>" + Src() + "/..</FILENAME>", &answer));
    EXPECT_EQ(0, m_bank.Accepted());
}

}  // namespace

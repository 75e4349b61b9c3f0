// CNjbBank through the exports: detail files named by the ap answer fetched into NJPATH and put
// into it; e-bill receipts answered without the bank.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "SocketBanksFixture.h"
#include "foundation/Base64.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using ::testing::HasSubstr;

std::string Headed(const std::string& body) { return peers::Framing::LengthHead(10, 0, 10).Frame(body); }
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

class NjbTest : public SocketBanksTest {
protected:
    void SetUp() override {
        SocketBanksTest::SetUp();
        ::mkdir(Nj().c_str(), 0700);
        ASSERT_EQ(0, Start("NJB", "U", m_bank.Port(), "NJPATH=" + Nj())) << Err();
    }
    std::string Nj() const { return m_dir + "/nj"; }
    TcpBankSimulator m_bank;
};

// A name with folders is read as written under DLPATH, as over SFTP; the copy lands in NJPATH
// under its last piece. A stale file of the same last piece in DLPATH is not the bank's file.
TEST_F(NjbTest, DetailFileGoesIntoTheAnswerAndLeavesNjpath) {
    ASSERT_EQ(0, ::mkdir((Dl() + "/x").c_str(), 0700));
    testsupport::WriteFileBytes(Dl() + "/x/d.txt", "CANARY-DETAIL");
    testsupport::WriteFileBytes(Dl() + "/d.txt", "STALE");
    const std::string offer =
        "xx<ap><head><file_flag>1</file_flag></head><body><file_name>x/d.txt</file_name></body></ap>";
    m_bank.Script({Expect("0000000004<a/>"), peers::Send(Headed(offer))});
    std::string answer;
    ASSERT_EQ(0, Ask("0000000004<a/>", &answer)) << Err();
    EXPECT_THAT(answer, HasSubstr("<serial_record>CANARY-DETAIL</serial_record>"));
    EXPECT_FALSE(Exists(Nj() + "/d.txt"));
    for (const auto& entry : Logs()) EXPECT_THAT(entry.text, ::testing::Not(HasSubstr("CANARY-DETAIL")));
    EXPECT_EQ("STALE", testsupport::ReadFileBytes(Dl() + "/d.txt"));
}

TEST_F(NjbTest, FolderNamedFileWithAPieceThatIsNotPlainIsRefused) {
    testsupport::WriteFileBytes(Dl() + "/d.txt", "STALE");
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"../d.txt", "文件名[../d.txt]的路径不合法:文件名[..]不合法:不能是.或.."},
        {"x\\..\\d.txt", "文件名[x\\..\\d.txt]的路径不合法:文件名[..]不合法:不能是.或.."},
        {"x//d.txt", "文件名[x//d.txt]的路径不合法:文件名[]不合法:为空"},
        {"/d.txt", "文件名[/d.txt]的路径不合法:不能是绝对路径"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string offer = std::string("xx<ap><head><file_flag>1</file_flag></head><body><file_name>") +
                                  row.name + "</file_name></body></ap>";
        m_bank.Script({Expect("a"), peers::Send(Headed(offer))});
        std::string answer;
        EXPECT_EQ(1, Ask("a", &answer));
        EXPECT_EQ("返回业务报文处理失败,原因： " + row.text, Err());
        EXPECT_EQ("(null)", answer);
    }
    EXPECT_FALSE(Exists(Nj() + "/d.txt"));
}

TEST_F(NjbTest, RepliesWithoutFileAreReserialisedShortOnesEmpty) {
    m_bank.Script({Expect("a"), peers::Send(Headed("xx<ap><head><file_flag>0</file_flag></head></ap>"))});
    m_bank.Script({Expect("a"), peers::Send(Headed("xx"))});
    m_bank.Script({Expect("a"), peers::Send(Headed("xx<ap><head><file_flag>1</file_flag></head></ap>"))});
    m_bank.Script({Expect("a"), peers::Send(Headed("xx<ap><unclosed>"))});
    std::string answer;
    ASSERT_EQ(0, Ask("a", &answer)) << Err();
    EXPECT_THAT(answer, HasSubstr("<file_flag>0</file_flag>"));
    EXPECT_THAT(answer, ::testing::Not(HasSubstr("serial_record")));
    EXPECT_EQ(0, Ask("a", &answer)) << Err();
    EXPECT_EQ("", answer);
    EXPECT_EQ(1, Ask("a", &answer));
    EXPECT_THAT(Err(), HasSubstr("返回报文中文件名为空!"));
    EXPECT_EQ(1, Ask("a", &answer));
    EXPECT_THAT(Err(), HasSubstr("返回XML报文格式有误!"));
}

std::string Bill(const std::string& rc, const std::string& msg, const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<KPXDATA>\r\n\t<RETCOD>" + rc + "</RETCOD>\r\n\t<ERRMSG>" + msg +
           "</ERRMSG>\r\n\t<FILCOT>" + content + "</FILCOT>\r\n</KPXDATA>";
}

TEST_F(NjbTest, EbillRouteAnswersWithoutTheBank) {
    testsupport::WriteFileBytes(Dl() + "/b.pdf", "bill");
    std::string answer;
    ASSERT_EQ(0, Ask("<FILURL>b.pdf</FILURL>", &answer, "TRSCOD=XDOWNLOADELEBILLFILEY")) << Err();
    EXPECT_EQ(Bill("0", "", Base64Encode("bill")), answer);
    EXPECT_TRUE(Exists(Nj() + "/b.pdf"));
    // Failures answer RETCOD "1" as well as failing.
    EXPECT_EQ(1, Ask("<FILURL>none.pdf</FILURL>", &answer, "TRSCOD=DOWNLOADELEBILLFILE"));
    EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>\r\n\t<ERRMSG>" + Err() + "</ERRMSG>\r\n\t<FILCOT></FILCOT>"));
    EXPECT_NE("", Err());
    EXPECT_EQ(1, Ask("<FILURL>x/..</FILURL>", &answer, "TRSCOD=DOWNLOADELEBILLFILE"));
    EXPECT_THAT(answer, HasSubstr("<RETCOD>1</RETCOD>"));
    EXPECT_EQ(0, m_bank.Accepted());
}

}  // namespace

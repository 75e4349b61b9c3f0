// A link planted in an exchange folder is never followed: the bank's file is not read through a
// link in DLPATH or FLPATH, and a host file written by name replaces a link at its name.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "SocketBanksFixture.h"
#include "foundation/FileUtils.h"

namespace {

using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using testing::HasSubstr;
using testing::Not;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const std::string kKey = "-----BEGIN PRIVATE KEY-----secret";

class SocketLinksTest : public SocketBanksTest {
protected:
    void SetUp() override {
        SocketBanksTest::SetUp();
        WriteFileBytes(Key(), kKey);
        ::chmod(Key().c_str(), 0600);
    }
    std::string Key() const { return m_dir + "/private.pem"; }
};

TEST_F(SocketLinksTest, TheBanksFileIsNeverReadThroughALink) {
    const std::string named = "0000000090<ap><head><file_flag>1</file_flag></head><body><file_name>stmt.txt"
                              "</file_name></body></ap>";
    struct {
        const char* where;
        std::string folder;
        std::string extra;
    } rows[] = {
        {"DLPATH", Dl(), ""},
        // Nothing is fetched without DLPATH: the file is read where it is, in FLPATH.
        {"FLPATH", Fl(), "DLPATH="},
    };
    for (const auto& row : rows) {
        ASSERT_EQ(0, ::symlink(Key().c_str(), (row.folder + "/stmt.txt").c_str()));
        TcpBankSimulator bank;
        bank.Script({peers::Send(named)});
        ASSERT_EQ(0, Start("BSR", "A", bank.Port(), row.extra)) << Err();
        std::string answer;
        Ask("0000000009<ap></ap>", &answer);
        EXPECT_THAT(answer, Not(HasSubstr("secret"))) << row.where;
        EXPECT_THAT(Err(), Not(HasSubstr("secret"))) << row.where;
        const std::string copy = Fl() + "/stmt.txt";
        EXPECT_TRUE(!FileExists(copy) || IsSymbolicLink(copy)) << row.where;
        EXPECT_EQ(kKey, ReadFileBytes(Key()));
        ::unlink((row.folder + "/stmt.txt").c_str());
        ::Release();
    }
    // A regular file in the same places still comes in as before.
    for (const auto& row : rows) {
        WriteFileBytes(row.folder + "/stmt.txt", "rows");
        TcpBankSimulator bank;
        bank.Script({peers::Send(named)});
        ASSERT_EQ(0, Start("BSR", "A", bank.Port(), row.extra)) << Err();
        std::string answer;
        EXPECT_EQ(0, Ask("0000000009<ap></ap>", &answer)) << Err();
        EXPECT_THAT(answer, HasSubstr("<serial_record>rows</serial_record>")) << row.where;
        ::unlink((Dl() + "/stmt.txt").c_str());
        ::unlink((Fl() + "/stmt.txt").c_str());
        ::Release();
    }
}

TEST_F(SocketLinksTest, APayrollFileReplacesALinkAtItsNameAndLeavesTheTargetAlone) {
    const std::string victim = m_dir + "/victim.dat";
    WriteFileBytes(victim, "victim");
    ASSERT_EQ(0, ::symlink(victim.c_str(), (Fl() + "/pay.txt").c_str()));
    TcpBankSimulator bank;
    bank.Script({peers::Send("0000000046<ap><head><file_flag>0</file_flag></head></ap>")});
    ASSERT_EQ(0, Start("BSR", "A", bank.Port())) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask("<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>pay.txt</FILENAME><FILECONT>工资 1</FILECONT>"
                     "</KPXDATA><ap/>",
                     &answer))
        << Err();
    EXPECT_EQ("victim", ReadFileBytes(victim));
    EXPECT_FALSE(IsSymbolicLink(Fl() + "/pay.txt"));
    EXPECT_EQ("工资 1", ReadFileBytes(Fl() + "/pay.txt"));
}

}  // namespace

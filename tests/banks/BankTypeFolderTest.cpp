// Every adapter that builds a local folder from the host's BNKTYP refuses one that is no plain
// name: the factory picks the adapter by the first three letters, so "WSB/../y" still reaches
// WSB, and its folder would leave Data.
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "banks/socket/SocketBanksFixture.h"
#include "foundation/FileUtils.h"

namespace {

using peers::Step;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;

struct BankTypeRow {
    const char* name;
    const char* bank;  // the adapter's code, followed by "/../y" in BNKTYP
    const char* version;
    std::string extra;  // "{dir}" stands for the test's folder
    std::string header;
    std::string request;
    std::vector<Step> bankSteps;  // empty: the bank is never reached
    std::string textBefore;       // what the adapter puts before the refusal
};

void PrintTo(const BankTypeRow& row, std::ostream* os) { *os << row.name; }

std::string ReceiptBatchRequest() {
    return "<r><KPXDATA><ELREFLAG>1</ELREFLAG><ACTNBR>A1</ACTNBR><ELEDAT>20240506</ELEDAT><INSFLW>F1</INSFLW>"
           "</KPXDATA></r>";
}

std::string SjbFileAnswer() {
    return peers::Framing::LengthHead(10, 0, 10)
        .Frame("<ap><head><file_flag>1</file_flag></head><body><file_name>f.txt</file_name></body></ap>");
}

const BankTypeRow kRows[] = {
    {"Wsb", "WSB", "N", "DWLCOD=ELE", "TRSCOD=ELE",
     "<r><KPXDATA><FILENAME>r1.pdf</FILENAME><SERVPATH>rem</SERVPATH></KPXDATA></r>", {}, ""},
    {"Hzb", "HZB", "N", "", "TRSCOD=ELE",
     "<R><KPXDATA><ELREFLAG>1</ELREFLAG><ZIPFILE>a.zip</ZIPFILE><FILENAME>r.pdf</FILENAME></KPXDATA></R>", {}, ""},
    {"Gdba", "GDB", "A", "CORPID=C01 ;ELREPT={dir}/rep ;ELRPTH={dir}/remote ;MAXPKT=1000", "TRSCOD=ELE",
     ReceiptBatchRequest(), {}, ""},
    {"Bcm", "BCM", "N", "CUSTNO=C01 ;CORPID=OTHER ;ELREPT={dir}/rep ;ELEPTH={dir}/remote ;MAXPKT=1000", "TRSCOD=ELE",
     ReceiptBatchRequest(), {}, ""},
    {"Bcd", "BCD", "U", "DWLCOD=DL2", "TRSCOD=Q01",
     "<KPXDATA><BUSTYP>DL2</BUSTYP><FILNAM>r1.pdf</FILNAM></KPXDATA>", {}, ""},
    {"Sjb", "SJB", "A", "", "TRSCOD=Q01", "a", {peers::Send(SjbFileAnswer())}, "返回业务报文处理失败,原因： "},
};

class BankTypeFolderTest : public SocketBanksTest, public ::testing::WithParamInterface<BankTypeRow> {
protected:
    std::string WithDir(std::string text) const {
        for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
            text.replace(at, 5, m_dir);
        }
        return text;
    }
};

TEST_P(BankTypeFolderTest, ABankTypeWithFolderLevelsIsRefused) {
    const BankTypeRow& row = GetParam();
    const std::string bankType = std::string(row.bank) + "/../y";
    TcpBankSimulator bank;
    if (!row.bankSteps.empty()) bank.Script(row.bankSteps);
    ASSERT_EQ(0, Start(bankType, row.version, bank.Port(), WithDir(row.extra))) << Err();
    std::string answer;
    EXPECT_EQ(1, Ask(WithDir(row.request), &answer, row.header));
    EXPECT_EQ(row.textBefore + "BNKTYP不合法:文件名[" + bankType + "]不合法:含有路径分隔符", Err());
    EXPECT_EQ("(null)", answer);
    for (const std::string& escaped : {m_dir + "/root/Data/y", m_dir + "/root/y", m_dir + "/y", m_dir + "/rep/y"}) {
        EXPECT_FALSE(PathExists(escaped)) << escaped;
    }
    if (row.bankSteps.empty()) {
        EXPECT_EQ(0, bank.Accepted());
    }
}

INSTANTIATE_TEST_SUITE_P(, BankTypeFolderTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// The URL-password family (CFjnBank, CGdrBank, CFhbBank, CArcBank) through the exported
// functions against the HTTP bank peer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

struct WireRow {
    const char* name;
    const char* bankType;
    const char* version;
    const char* more;     // further init items
    const char* header;
    std::string message;
    const char* method;   // what the bank must get
    const char* target;
    std::string body;
    std::string answer;   // the bank's answer body
    std::string hostGets; // the host's answer, byte for byte
};

void PrintTo(const WireRow& row, std::ostream* os) { *os << row.name; }

const std::string kUtf8Answer = "<R>\xE4\xB8\xAD</R>";

const WireRow kWireRows[] = {
    {"Fjn", "FJN", "N", "CMDSTR=/corp/ ;LGNPWD=pw1", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>balQry</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA><body/></R>", "POST",
     "/corp/balQry.do?userPassword=pw1&SIGDATA=1", "<R><body/></R>", "<A>ok</A>", "<A>ok</A>"},
    {"FjnEncodesThePassword", "FJN", "N", "CMDSTR=/corp/ ;LGNPWD=p w&1", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>balQry</BUSETYPE></KPXDATA></R>", "POST",
     "/corp/balQry.do?userPassword=p%20w%261&SIGDATA=", "<R></R>", "<A/>", "<A/>"},
    {"Gdr", "GDR", "N", "CMDSTR=/g/ ;LGNPWD=k", "TRSCOD=Q01",
     "<R>\r\n<KPXDATA><BUSETYPE>pay</BUSETYPE><SIGNFLAG>0</SIGNFLAG></KPXDATA>\r\n</R>", "POST",
     "/g/pay.do?userPassword=k&SIGDATA=0", "<R>\r\n\r\n</R>", "<A/>", "<A/>"},
    {"FhbReencodesInUtf8AndAnswersAsItCame", "FHB", "N", "CMDSTR=/f/ ;LGNPWD=k", "TRSCOD=Q01",
     "<?xml version=\"1.0\" encoding=\"GBK\"?><Message><KPXDATA><BUSTYP>q</BUSTYP></KPXDATA><N>中</N></Message>",
     "POST", "/f/q.do?userPassword=k&SIGDATA=",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Message><N>\xE4\xB8\xAD</N></Message>", kUtf8Answer,
     kUtf8Answer},
    {"FhbOtherRootGoesWhole", "FHB", "N", "CMDSTR=/f/ ;LGNPWD=k", "TRSCOD=Q01", "<Doc><KPXDATA/><a/></Doc>", "POST",
     "/f/.do?userPassword=k&SIGDATA=", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Doc><KPXDATA/><a/></Doc>",
     "", ""},
    {"ArcPayment", "ARC", "N", "URLPRM=/arc/api? ;CMDSTR=/ignored ;LGNPWD=a+b", "TRSCOD=PAYCROSS",
     "<R><KPXDATA><X>1</X></KPXDATA></R>", "POST", "/arc/api?userPassword=a%2Bb&SIGDATA=1",
     "<R><KPXDATA><X>1</X></KPXDATA></R>", "<A/>", "<A/>"},
    {"ArcOther", "ARC", "N", "URLPRM=/arc/api? ;LGNPWD=a", "TRSCOD=PAYINNERX", "<R/>", "POST",
     "/arc/api?userPassword=a&SIGDATA=0", "<R/>", "<A/>", "<A/>"},
    {"ArcInner", "ARC", "N", "URLPRM=/arc/api? ;LGNPWD=a", "TRSCOD=PAYINNER", "<R/>", "POST",
     "/arc/api?userPassword=a&SIGDATA=1", "<R/>", "<A/>", "<A/>"},
};

class UrlPasswordWireTest : public ::testing::TestWithParam<WireRow> {
protected:
    BankDriver m_driver;
    HttpBankPeer m_bank;
};

TEST_P(UrlPasswordWireTest, SendsTheUrlAndBodyAndHandsBackTheAnswer) {
    const WireRow& row = GetParam();
    ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
    m_bank.RouteTarget(row.target, {HttpBankPeer::Ok(row.answer)});
    const BankRun init = m_driver.Init(BankDriver::InitText(row.bankType, row.version, m_bank.Port(), row.more));
    ASSERT_EQ(0, init.result) << init.error;
    const BankRun run = m_driver.Request(row.header, row.message);
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(row.hostGets, run.answer);
    const HttpRequest got = m_bank.LastRequest();
    EXPECT_EQ(row.method, got.method);
    EXPECT_EQ(row.target, got.target);
    EXPECT_EQ(row.body, got.body);
}

INSTANTIATE_TEST_SUITE_P(, UrlPasswordWireTest, ::testing::ValuesIn(kWireRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(UrlPasswordHttpsTest, FjnOverHttpsWithTheTestAuthority) {
    HttpsTestPeers https;
    ASSERT_EQ("", https.Error());
    HttpBankPeer bank(https);
    ASSERT_TRUE(bank.Started()) << bank.Error();
    testsupport::ScopedEnv ca("NORVABANK_CA_FILE", https.CaFile().c_str());
    BankDriver driver;
    bank.Route("POST", "/corp/q.do", {HttpBankPeer::Chunked("<A>secure</A>", 3)});
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("FJN", "N", bank.Port(), "CMDSTR=/corp/ ;LGNPWD=x ;BHTTPS=true"))
                     .result);
    const BankRun run = driver.Request("TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA></R>");
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<A>secure</A>", run.answer);
    EXPECT_EQ("/corp/q.do?userPassword=x&SIGDATA=", bank.LastRequest().target);
}

}  // namespace

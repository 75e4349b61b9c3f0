// The URL-password family (CFjnBank, CGdrBank, CFhbBank, CArcBank) through the exported
// functions against the HTTP bank peer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "banks/http/HttpBankRows.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

using httpbanktest::WireRow;

// The escapes are the UTF-8 bytes of 中, so they hold whatever encoding this source is stored in.
// The FHB row gives this text both as its last field and as the one before it.
const std::string kUtf8Answer = "<R>\xE4\xB8\xAD</R>";

// Expected URLs are CMDSTR, then the block's BUSETYPE (BUSTYP for FHB) and .do, then the
// percent-encoded password and SIGNFLAG. A block without SIGNFLAG leaves SIGDATA= empty. The
// KPXDATA block is cut from the body, but the line breaks around it stay. ARC takes URLPRM instead
// of CMDSTR and sends the block on. Its SIGDATA is 1 for PAYCROSS and PAYINNER but 0 for
// PAYINNERX, so a matching prefix is not enough.
const WireRow kWireRows[] = {
    {"Fjn", "FJN", "N", "CMDSTR=/corp/ ;LGNPWD=pw1", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>balQry</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA><body/></R>", "POST",
     "/corp/balQry.do?userPassword=pw1&SIGDATA=1", "<R><body/></R>", {}, "<A>ok</A>", "<A>ok</A>"},
    {"FjnEncodesThePassword", "FJN", "N", "CMDSTR=/corp/ ;LGNPWD=p w&1", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>balQry</BUSETYPE></KPXDATA></R>", "POST",
     "/corp/balQry.do?userPassword=p%20w%261&SIGDATA=", "<R></R>", {}, "<A/>", "<A/>"},
    {"Gdr", "GDR", "N", "CMDSTR=/g/ ;LGNPWD=k", "TRSCOD=Q01",
     "<R>\r\n<KPXDATA><BUSETYPE>pay</BUSETYPE><SIGNFLAG>0</SIGNFLAG></KPXDATA>\r\n</R>", "POST",
     "/g/pay.do?userPassword=k&SIGDATA=0", "<R>\r\n\r\n</R>", {}, "<A/>", "<A/>"},
    {"FhbReencodesInUtf8AndAnswersAsItCame", "FHB", "N", "CMDSTR=/f/ ;LGNPWD=k", "TRSCOD=Q01",
     "<?xml version=\"1.0\" encoding=\"GBK\"?><Message><KPXDATA><BUSTYP>q</BUSTYP></KPXDATA><N>中</N></Message>",
     "POST", "/f/q.do?userPassword=k&SIGDATA=",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Message><N>\xE4\xB8\xAD</N></Message>", {}, kUtf8Answer,
     kUtf8Answer},
    {"FhbOtherRootGoesWhole", "FHB", "N", "CMDSTR=/f/ ;LGNPWD=k", "TRSCOD=Q01", "<Doc><KPXDATA/><a/></Doc>", "POST",
     "/f/.do?userPassword=k&SIGDATA=", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<Doc><KPXDATA/><a/></Doc>",
     {}, "", ""},
    {"ArcPayment", "ARC", "N", "URLPRM=/arc/api? ;CMDSTR=/ignored ;LGNPWD=a+b", "TRSCOD=PAYCROSS",
     "<R><KPXDATA><X>1</X></KPXDATA></R>", "POST", "/arc/api?userPassword=a%2Bb&SIGDATA=1",
     "<R><KPXDATA><X>1</X></KPXDATA></R>", {}, "<A/>", "<A/>"},
    {"ArcThroughTheHostLibrary", "ARC", "N", "URLPRM=/arc/api? ;LGNPWD=a b ;NEWCOM=false", "TRSCOD=PAYCROSS",
     "<R/>", "POST", "/arc/api?userPassword=a%20b&SIGDATA=1", "<R/>", {}, "<A/>", "<A/>"},
    {"ArcOther", "ARC", "N", "URLPRM=/arc/api? ;LGNPWD=a", "TRSCOD=PAYINNERX", "<R/>", "POST",
     "/arc/api?userPassword=a&SIGDATA=0", "<R/>", {}, "<A/>", "<A/>"},
    {"ArcInner", "ARC", "N", "URLPRM=/arc/api? ;LGNPWD=a", "TRSCOD=PAYINNER", "<R/>", "POST",
     "/arc/api?userPassword=a&SIGDATA=1", "<R/>", {}, "<A/>", "<A/>"},
};

class UrlPasswordWireTest : public ::testing::TestWithParam<WireRow> {};

TEST_P(UrlPasswordWireTest, SendsTheUrlAndBodyAndHandsBackTheAnswer) { httpbanktest::RunWireRow(GetParam()); }

// gtest builds test names from the row's name, so each must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(, UrlPasswordWireTest, ::testing::ValuesIn(kWireRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(UrlPasswordHttpsTest, FjnOverHttpsWithTheTestAuthority) {
    HttpsTestPeers https;
    ASSERT_EQ("", https.Error());
    HttpBankPeer bank(https);
    ASSERT_TRUE(bank.Started()) << bank.Error();
    // The variable is set before Init and stays in force through the request, because ca lives
    // until the test ends.
    testsupport::ScopedEnv ca("NORVABANK_CA_FILE", https.CaFile().c_str());
    BankDriver driver;
    bank.Route("POST", "/corp/q.do", {HttpBankPeer::Chunked("<A>secure</A>", 3)});
    // BHTTPS=true is the only setting here that the plain Fjn rows lack. ASSERT stops the test,
    // since a request after a failed Init would prove nothing.
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("FJN", "N", bank.Port(), "CMDSTR=/corp/ ;LGNPWD=x ;BHTTPS=true"))
                     .result);
    const BankRun run = driver.Request("TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA></R>");
    EXPECT_EQ(0, run.result) << run.error;
    // The peer sends its answer chunked, and the host must get the bare text without chunk
    // framing.
    EXPECT_EQ("<A>secure</A>", run.answer);
    EXPECT_EQ("/corp/q.do?userPassword=x&SIGDATA=", bank.LastRequest().target);
}

}  // namespace

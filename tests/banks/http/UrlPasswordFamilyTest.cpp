// The URL-password family (its model, its members, CArcBank and CNbcBank) through the exported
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

// Written as UTF-8 bytes because the 中 in the request literals is in the source's own encoding.
// FHB must turn that one into these bytes on the way out, yet return an answer already holding
// them unchanged.
const std::string kUtf8Answer = "<R>\xE4\xB8\xAD</R>";

// The rows pin where members differ. JXB and YZB add no .do; JYR takes the path from URLPARAM and
// writes Sigdata; TJB keeps its block and sends a SIGDATA of 1 although SIGNFLAG is 0. NBC takes
// its path from the CMDSTR element, never from the setting, and SIGDATA from SIGDAT. SDN reads and
// cuts the block only under a Message root, so Doc yields /e/.do and travels whole. ZZB copies
// URLPARAM undecoded, so &amp; stays in the URL. SDR sends no password. BYZBNK must be lower-case
// true: TRUE leaves code QQQ with the bare CMDSTR and an uncut message.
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
    {"Jnb", "JNB", "N", "CMDSTR=/corp/ ;LGNPWD=pw1", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>balQry</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA><body/></R>", "POST",
     "/corp/balQry.do?userPassword=pw1&SIGDATA=1", "<R><body/></R>", {}, "<A>ok</A>", "<A>ok</A>"},
    {"Jsr", "JSR", "N", "CMDSTR=/s/ ;LGNPWD=k", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>pay</BUSETYPE><SIGNFLAG>0</SIGNFLAG></KPXDATA><b/></R>", "POST",
     "/s/pay.do?userPassword=k&SIGDATA=0", "<R><b/></R>", {}, "<A/>", "<A/>"},
    {"JxbHasNoDo", "JXB", "A", "CMDSTR=/x/ ;LGNPWD=p", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>q</BUSETYPE><SIGNFLAG>0</SIGNFLAG></KPXDATA><b/></R>", "POST",
     "/x/q?userPassword=p&SIGDATA=0", "<R><b/></R>", {}, "<A/>", "<A/>"},
    {"JyrUrlparamAndSigdata", "JYR", "N", "CMDSTR=/x/ ;LGNPWD=p", "TRSCOD=Q01",
     "<R><KPXDATA><URLPARAM>u</URLPARAM><SIGNFLAG>1</SIGNFLAG></KPXDATA><b/></R>", "POST",
     "/x/u.do?userPassword=p&Sigdata=1", "<R><b/></R>", {}, "<A/>", "<A/>"},
    {"NbcCmdstrElement", "NBC", "N", "CMDSTR=/ignored ;LGNPWD=p ;SIGDAT=S", "TRSCOD=Q01",
     "<R><CMDSTR>/svc</CMDSTR><b/></R>", "POST", "/svc?userPassword=p&SIGDATA=S", "<R><b/></R>", {}, "<A/>",
     "<A/>"},
    {"NbcWithoutCmdstrElement", "NBC", "N", "CMDSTR=/ignored ;LGNPWD=p ;SIGDAT=S", "TRSCOD=Q01", "<R><b/></R>",
     "POST", "?userPassword=p&SIGDATA=S", "<R><b/></R>", {}, "<A/>", "<A/>"},
    {"SdnDeclarationNotDoubled", "SDN", "A", "CMDSTR=/e/ ;LGNPWD=pw", "TRSCOD=Q01",
     "<?xml version=\"1.0\" encoding=\"GBK\"?><Message><KPXDATA><BUSTYP>Q01</BUSTYP><SIGNFLAG>1</SIGNFLAG>"
     "</KPXDATA><b>中</b></Message>",
     "POST", "/e/Q01.do?userPassword=pw&SIGDATA=1",
     "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<Message><b>中</b></Message>", {}, "<A/>", "<A/>"},
    {"SdnOtherRootGoesWhole", "SDN", "A", "CMDSTR=/e/ ;LGNPWD=pw", "TRSCOD=Q01",
     "<Doc><KPXDATA><BUSTYP>x</BUSTYP></KPXDATA></Doc>", "POST", "/e/.do?userPassword=pw&SIGDATA=",
     "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<Doc><KPXDATA><BUSTYP>x</BUSTYP></KPXDATA></Doc>", {}, "<A/>",
     "<A/>"},
    {"SdnEmptyMessageSendsTheDeclaration", "SDN", "A", "CMDSTR=/e/ ;LGNPWD=pw", "TRSCOD=Q01", "", "POST",
     "/e/.do?userPassword=pw&SIGDATA=", "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n", {}, "<A/>", "<A/>"},
    {"YzbNoDoAndBlanksInItsDeclaration", "YZB", "N", "CMDSTR=/e/ ;LGNPWD=pw", "TRSCOD=Q01",
     "<Root><KPXDATA><BUSTYP>Q01</BUSTYP><SIGNFLAG>1</SIGNFLAG></KPXDATA><b/></Root>", "POST",
     "/e/Q01?userPassword=pw&SIGDATA=1", "<?xml version=\"1.0\" encoding = \"GBK\"?>\r\n<Root><b/></Root>", {},
     "<A/>", "<A/>"},
    {"ByzbnkServesAnUnknownCode", "QQQ", "N", "BYZBNK=true ;CMDSTR=/e/ ;LGNPWD=pw", "TRSCOD=Q01",
     "<Root><KPXDATA><BUSTYP>Q01</BUSTYP></KPXDATA><b/></Root>", "POST", "/e/Q01?userPassword=pw&SIGDATA=",
     "<?xml version=\"1.0\" encoding = \"GBK\"?>\r\n<Root><b/></Root>", {}, "<A/>", "<A/>"},
    {"ByzbnkServesAKnownCodeOfAnotherVersion", "SDN", "N", "BYZBNK=true ;CMDSTR=/e/ ;LGNPWD=pw", "TRSCOD=Q01",
     "<Root><KPXDATA><BUSTYP>Q01</BUSTYP></KPXDATA></Root>", "POST", "/e/Q01?userPassword=pw&SIGDATA=",
     "<?xml version=\"1.0\" encoding = \"GBK\"?>\r\n<Root/>", {}, "<A/>", "<A/>"},
    {"ByzbnkUpperCaseIsNotOn", "QQQ", "N", "BYZBNK=TRUE ;CMDSTR=/e/ ;LGNPWD=pw", "TRSCOD=Q01",
     "<Root><KPXDATA><BUSTYP>Q01</BUSTYP></KPXDATA></Root>", "POST", "/e/",
     "<Root><KPXDATA><BUSTYP>Q01</BUSTYP></KPXDATA></Root>", {}, "<A/>", "<A/>"},
    {"TjbKeepsItsBlock", "TJB", "N", "CMDSTR=/e/ ;LGNPWD=pw", "TRSCOD=Q01",
     "<R><KPXDATA><SIGNFLAG>0</SIGNFLAG></KPXDATA></R>", "POST", "/e/?SIGDATA=1&userPassword=pw",
     "<R><KPXDATA><SIGNFLAG>0</SIGNFLAG></KPXDATA></R>", {}, "<A/>", "<A/>"},
    {"ZzbQueryTextAsWritten", "ZZB", "N", "CMDSTR=/ ;LGNPWD=pw", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>zB</BUSETYPE><URLPARAM>x=1&amp;y=2</URLPARAM></KPXDATA><b/></R>", "POST",
     "/zB.do?userPassword=pw&x=1&amp;y=2", "<R><b/></R>", {}, "<A/>", "<A/>"},
    {"ZzbCutsTheBlockWhereverItRecurs", "ZZB", "N", "CMDSTR=/ ;LGNPWD=pw", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>zB</BUSETYPE><URLPARAM>x=1</URLPARAM></KPXDATA><b/>"
     "<KPXDATA><BUSETYPE>zB</BUSETYPE><URLPARAM>x=1</URLPARAM></KPXDATA></R>",
     "POST", "/zB.do?userPassword=pw&x=1", "<R><b/></R>", {}, "<A/>", "<A/>"},
    {"SdrBaseUrlRule", "SDR", "A", "CMDSTR=/r", "TRSCOD=Q01",
     "<R><KPXDATA><URLPARAM>/q</URLPARAM></KPXDATA><b/></R>", "POST", "/r/q", "<R><b/></R>", {}, "<A/>", "<A/>"},
    {"SdrWithoutBlockSendsTheMessage", "SDR", "A", "CMDSTR=/r", "TRSCOD=Q01", "<R><b/></R>", "POST", "/r",
     "<R><b/></R>", {}, "<A/>", "<A/>"},
};

// The fixture holds no state. It exists so that gtest can run the one test body below once for
// each row.
class UrlPasswordWireTest : public ::testing::TestWithParam<WireRow> {};

TEST_P(UrlPasswordWireTest, SendsTheUrlAndBodyAndHandsBackTheAnswer) { httpbanktest::RunWireRow(GetParam()); }

// The suite prefix is left empty, so the row's name alone tells the tests apart. A repeated name,
// or one with a blank or hyphen, is rejected by gtest.
INSTANTIATE_TEST_SUITE_P(, UrlPasswordWireTest, ::testing::ValuesIn(kWireRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST(UrlPasswordHttpsTest, FjnOverHttpsWithTheTestAuthority) {
    HttpsTestPeers https;
    ASSERT_EQ("", https.Error());
    HttpBankPeer bank(https);
    ASSERT_TRUE(bank.Started()) << bank.Error();
    // The authority file has to be known before the driver opens its TLS connection, so the
    // variable is set ahead of the driver's construction. The scoped object must stay a named
    // local, because a temporary would end at once.
    testsupport::ScopedEnv ca("NORVABANK_CA_FILE", https.CaFile().c_str());
    BankDriver driver;
    // This route matches one path only, so the request below must arrive at CMDSTR /corp/ plus
    // BUSETYPE q plus .do.
    bank.Route("POST", "/corp/q.do", {HttpBankPeer::Chunked("<A>secure</A>", 3)});
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("FJN", "N", bank.Port(), "CMDSTR=/corp/ ;LGNPWD=x ;BHTTPS=true"))
                     .result);
    const BankRun run = driver.Request("TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA></R>");
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<A>secure</A>", run.answer);
    // The block has no SIGNFLAG, so the target ends in an empty SIGDATA= instead of dropping the
    // parameter.
    EXPECT_EQ("/corp/q.do?userPassword=x&SIGDATA=", bank.LastRequest().target);
}

}  // namespace

namespace {

// Whatever a member does to the URL, the password a server decodes is the one configured.
TEST(UrlPasswordEncodingTest, EveryMemberSendsAPasswordTheServerDecodesBack) {
    // The message differs by member because each finds its path in another element, such as
    // BUSETYPE, BUSTYP, URLPARAM or CMDSTR.
    struct Row {
        const char* bankType;
        const char* version;
        const char* message;
    };
    // FJN, GDR, FHB and ARC are not in this list; their password encoding is checked by fixed URLs
    // in kWireRows, where FJN turns p w&1 into p%20w%261 and ARC turns a+b into a%2Bb. A new
    // member that sends userPassword needs a row here, with a message in its own form.
    const Row rows[] = {
        {"JNB", "N", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA></R>"},
        {"JSR", "N", "<R><KPXDATA><BUSETYPE>q</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA></R>"},
        {"JXB", "A", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA></R>"},
        {"JYR", "N", "<R><KPXDATA><URLPARAM>q</URLPARAM><SIGNFLAG>1</SIGNFLAG></KPXDATA></R>"},
        {"NBC", "N", "<R><CMDSTR>/q</CMDSTR></R>"},
        {"SDN", "A", "<Message><KPXDATA><BUSTYP>q</BUSTYP></KPXDATA></Message>"},
        {"YZB", "N", "<Root><KPXDATA><BUSTYP>q</BUSTYP></KPXDATA></Root>"},
        {"TJB", "N", "<R/>"},
        {"ZZB", "N", "<R><KPXDATA><BUSETYPE>q</BUSETYPE><URLPARAM>a=1</URLPARAM></KPXDATA></R>"},
    };
    for (const Row& row : rows) {
        // The trace adds the bank type to each failure message inside the loop, which otherwise
        // would not show the row.
        SCOPED_TRACE(row.bankType);
        // Driver and peer are new for each row, so settings do not carry over and the request
        // count below starts at zero.
        BankDriver driver;
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started()) << bank.Error();
        // The members ask for different paths, so the route accepts any request and the check
        // rests on the query alone.
        bank.RouteWhen([](const HttpRequest&) { return true; }, {HttpBankPeer::Ok("<A/>")});
        // Each special character in the password would break an unencoded URL in its own way: &
        // ends the parameter, # starts a fragment, % starts an escape, + can be decoded as a
        // blank, and a real blank ends the target in the request line. SIGDAT holds an & as well,
        // so a member that sends it puts a second awkward value beside the password.
        ASSERT_EQ(0, driver.Init(BankDriver::InitText(row.bankType, row.version, bank.Port(),
                                                      "CMDSTR=/ ;SIGDAT=s&1 ;LGNPWD=p&#%+ w"))
                         .result);
        const BankRun run = driver.Request("TRSCOD=Q01", row.message);
        EXPECT_EQ(0, run.result) << run.error;
        // One request must have arrived before LastRequest is read, so a missing request stops the
        // test here.
        ASSERT_EQ(1u, bank.RequestCount());
        // The comparison uses the decoded value, so a member may choose any valid escaping. The
        // raw target is printed only on failure.
        EXPECT_EQ("p&#%+ w", bank.LastRequest().QueryValue("userPassword")) << bank.LastRequest().target;
    }
}

// TJB's login merges the login text's password into the thread, so the next URL carries it.
TEST(UrlPasswordLoginTest, TjbRequestsCarryThePasswordOfTheLogin) {
    BankDriver driver;
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    // The back end's reply is scripted before the login that is expected to succeed with it: an
    // ERRCOD of zeros and an empty MSGDAT.
    driver.ScriptBackEnd("[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=\n");
    // The initial password is old, so new in the later URL can only have come from the login text.
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("TJB", "N", bank.Port(), "CMDSTR=/t ;LGNPWD=old")).result);
    // The login text repeats the address and port of the same peer, so the request after it still
    // reaches this bank object.
    const BankRun login = driver.Login("BNKTYP=TJB ;LGNPWD=new ;SERVIP=127.0.0.1 ;SENDPT=" +
                                       std::to_string(bank.Port()));
    EXPECT_EQ(0, login.result) << login.error;
    bank.RouteWhen([](const HttpRequest&) { return true; }, {HttpBankPeer::Ok("<A/>")});
    EXPECT_EQ(0, driver.Request("TRSCOD=Q01", "<R/>").result);
    // TJB adds no path of its own, so CMDSTR /t is followed directly by the query, with SIGDATA
    // ahead of the password.
    EXPECT_EQ("/t?SIGDATA=1&userPassword=new", bank.LastRequest().target);
}

}  // namespace

// Secrets never reach the log: the password in the URL, the login passwords and a private key
// given in the init text, through requests and logins of the frame's adapters.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "channels/CBaseConnect.h"
#include "foundation/Base64.h"
#include "peers/HttpBankPeer.h"
#include "peers/ScriptedConnector.h"
#include "peers/SignServerPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;

// Each value is a distinctive word, so a plain substring search finds it wherever an entry might
// carry it. There is one for each key in kSecrets; a secret added there without an entry here
// would go unchecked.
const char* const kCanaries[] = {"CanaryLgn7", "CanaryEyt7", "CanaryIcc7", "CanaryPri7"};

// An empty log would satisfy the loops without testing anything, hence the check that entries
// exist. On a hit the whole entry is printed, which shows the log call that wrote it.
void ExpectNoCanary(const BankDriver& driver) {
    const auto entries = driver.Logs();
    EXPECT_FALSE(entries.empty());
    for (const auto& entry : entries) {
        for (const char* canary : kCanaries) {
            EXPECT_EQ(std::string::npos, entry.text.find(canary)) << entry.text;
        }
    }
}

// Both sections answer with error code 0000000. DCLGNPCK's MSGDAT stays empty, so no login message
// is handed over, unlike in LoginMessageScript below, which fills the same field.
const std::string kSave = "[LGNCHECK]\nSYCOMRETZ.ERRCOD=0000000\nLGNCHECKZ.RETCOD=0\n"
                          "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=\n";
// The same items go into the init text and into the login header, so both ways in are covered. The
// values must stay equal to the entries of kCanaries.
const std::string kSecrets = "LGNPWD=CanaryLgn7 ;EYTPWD=CanaryEyt7 ;ICCPWD=CanaryIcc7 ;PRIKEY=CanaryPri7";

// Each row gets its own driver and bank peer, so the entries checked after a row come from that
// adapter alone.
TEST(HttpBankLogTest, NoSecretInAnyEntryOfAnAdaptersRun) {
    struct Row {
        const char* bankType;
        const char* version;
        const char* message;
    };
    // The messages hold little more than the tags their adapter is given to work with. The FJN row
    // also puts a canary inside the message's own KPXDATA block, which adds the request text as a
    // third way in.
    const Row rows[] = {
        {"FJN", "N", "<R><KPXDATA><BUSETYPE>q</BUSETYPE><LGNPWD>CanaryLgn7</LGNPWD></KPXDATA><b/></R>"},
        {"FHB", "N", "<Message><KPXDATA><BUSTYP>q</BUSTYP></KPXDATA><b/></Message>"},
        {"ARC", "N", "<R/>"},
        {"BEA", "A", "<R><KPXDATA><URLPARAM>/a</URLPARAM><reqData>r</reqData><signData>s</signData></KPXDATA></R>"},
        {"BKC", "N", "<R/>"},
        {"CGX", "N", "<R/>"},
        {"JSR", "N", "<R><KPXDATA><BUSETYPE>q</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA><b/></R>"},
        {"NBC", "N", "<R><CMDSTR>/q.do</CMDSTR></R>"},
        {"SDN", "A", "<Message><KPXDATA><BUSTYP>q</BUSTYP></KPXDATA><b/></Message>"},
        {"TJB", "N", "<R/>"},
        {"TLB", "N", "<r><INFO>i</INFO></r>"},
        {"PDS", "N", "<r><KPXDATA><URLPARAM>q</URLPARAM></KPXDATA></r>"},
        {"SMB", "N", "<r><KPXDATA><FILENAME>f</FILENAME><FILECONT>c</FILECONT></KPXDATA></r>"},
        {"ZZR", "N", "<r><KPXDATA><BNKDATASRC>{}</BNKDATASRC></KPXDATA></r>"},
        {"PSB", "A", "<r><KPXDATA><FILEFLAG>0</FILEFLAG></KPXDATA></r>"},
        {"ZZB", "N", "<R><KPXDATA><BUSETYPE>q</BUSETYPE><URLPARAM>a=1</URLPARAM></KPXDATA></R>"},
    };
    // The trace names the bank type in a failure raised anywhere in the loop body. A failed ASSERT
    // leaves the whole test, so the rows after it do not run.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bankType);
        BankDriver driver;
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started()) << bank.Error();
        // Every path answers: the peer's own "no route" text would echo the URL.
        bank.RouteWhen([](const peers::HttpRequest&) { return true; }, {HttpBankPeer::Ok("<A/>")});
        // The script is in place before Init, so it is ready whenever the adapter first turns to
        // the back end.
        driver.ScriptBackEnd(kSave);
        ASSERT_EQ(0, driver.Init(BankDriver::InitText(row.bankType, row.version, bank.Port(),
                                                      "CMDSTR=/ ;URLPRM=/q.do? ;" + kSecrets))
                         .result);
        const std::string login = std::string("BNKTYP=") + row.bankType + " ;LGNCHK=false ;" + kSecrets;
        EXPECT_EQ(0, driver.Login(login).result);
        // The result is left unchecked on purpose: a refused request writes log lines too, and
        // they must be just as free of secrets.
        driver.Request("TRSCOD=Q01", row.message);
        // Checked last, so that the lines of the login and of the request are both searched.
        ExpectNoCanary(driver);
    }
}

}  // namespace

namespace {

// The name becomes the suffix of the test's name, so it must be unique and hold only letters,
// digits or underscores. The more field holds extra init items and may be empty, but not null,
// since its first character is read.
struct LogRow {
    const char* name;
    const char* bankType;
    const char* version;
    const char* more;
    std::string message;
    std::string answer;
    std::string line;  // an entry that must be there, or the text no entry may hold when absent
    bool present;
};

// Expected lines have the KPXDATA block cut and a line break between touching tags: FJN's
// <b/><c>x</c></R> is logged as <b/>, <c>x</c> and </R> on three lines. The blank after the colon
// is part of the match, and FJN has it where GDR has none. The bytes E4 B8 AD are 中 in UTF-8,
// while the literal 中 is compiled as GBK, so such a row passes only if the text was converted
// before logging.
const LogRow kLogRows[] = {
    {"FjnSendLine", "FJN", "N", "", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA><b/><c>x</c></R>", "<A/>",
     "[PreRequestSendDataHandle]: \r\n<R>\r\n<b/>\r\n<c>x</c>\r\n</R>", true},
    {"GdrSendLineWithoutBlank", "GDR", "N", "",
     "<R><KPXDATA><BUSETYPE>q</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA><b/></R>", "<A/>",
     "[PreRequestSendDataHandle]:\r\n<R>\r\n<b/>\r\n</R>", true},
    {"FhbAnswerLoggedInTheAnsiCodePage", "FHB", "N", "", "<Message><KPXDATA><BUSTYP>q</BUSTYP></KPXDATA></Message>",
     "<R><a>\xE4\xB8\xAD</a></R>", "[PostRequestRevDataHandle]: \r\n<R>\r\n<a>中</a>\r\n</R>", true},
    {"DbsuLimitLine", "DBS", "U", "", "<R><KPXDATA><limit>N</limit><body>b</body></KPXDATA></R>", "<A/>",
     "[NeedSleep]: <limit>N</limit>", true},
    {"DbsuBadLimtim", "DBS", "U", "LIMTIM=0", "<R><KPXDATA><limit>Y</limit><body>b</body></KPXDATA></R>", "<A/>",
     "[NeedSleep]: 个性化参数【LIMTIM】不正确！", true},
    {"DbsuBodyLoggedFromUtf8", "DBS", "U", "LOGCOD=UTF8", "<R><KPXDATA><body><a>\xE4\xB8\xAD</a></body></KPXDATA></R>",
     "<A/>", "[PreRequestSendDataHandle]: \r\n<a>中</a>", true},
    {"CmcaLogsNoSendLine", "CMC", "A", "", "<R/>", "<A/>", "[PreRequestSendDataHandle]", false},
    {"AlpLogsNoSendLine", "ALP", "N", "", "a=1", "<A/>", "[PreRequestSendDataHandle]", false},
    {"JsrSendLineFromUtf8", "JSR", "N", "",
     "<R><KPXDATA><BUSETYPE>q</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA><a>\xE4\xB8\xAD</a></R>", "<A/>",
     "[PreRequestSendDataHandle]:\r\n<R>\r\n<a>中</a>\r\n</R>", true},
    {"ZzbSendLineFromUtf8", "ZZB", "N", "",
     "<R><KPXDATA><BUSETYPE>q</BUSETYPE><URLPARAM>a=1</URLPARAM></KPXDATA><a>\xE4\xB8\xAD</a></R>", "<A/>",
     "[PreRequestSendDataHandle]:\r\n<R>\r\n<a>中</a>\r\n</R>", true},
    {"SdrSendLine", "SDR", "A", "", "<R><KPXDATA><X/></KPXDATA><a/></R>", "<A/>",
     "[PreRequestSendDataHandle]: \r\n<R>\r\n<a/>\r\n</R>", true},
    {"TjbLogsNoSendLine", "TJB", "N", "", "<R/>", "<A/>", "[PreRequestSendDataHandle]", false},
    {"NbcRequestLineFromUtf8WithoutItsCmdstr", "NBC", "N", "LOGCOD=UTF8",
     "<R><CMDSTR>/</CMDSTR><a>\xE4\xB8\xAD</a></R>", "<A/>", "[Request]: TRSCOD=Q01\r\n<R>\r\n<a>中</a>\r\n</R>",
     true},
    {"ArcLogsTheRequestAsItCame", "ARC", "N", "URLPRM=/q.do?", "<R><a/></R>", "<A/>",
     "[Request]: TRSCOD=Q01\r\n<R><a/></R>", true},
};

// GoogleTest finds this overload by argument type and prints the row's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const LogRow& row, std::ostream* os) { *os << row.name; }

class HttpBankLogLineTest : public ::testing::TestWithParam<LogRow> {};

TEST_P(HttpBankLogLineTest, WritesTheFramesLines) {
    const LogRow& row = GetParam();
    BankDriver driver;
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    bank.Route("POST", "/q.do", {HttpBankPeer::Ok(row.answer)});
    bank.Route("POST", "/", {HttpBankPeer::Ok(row.answer)});
    // The separator is added only when further items follow: LIMTIM=0 gives "CMDSTR=/ ;LGNPWD=k
    // ;LIMTIM=0", an empty field ends after "LGNPWD=k".
    const std::string more = std::string("CMDSTR=/ ;LGNPWD=k") + (row.more[0] ? " ;" : "") + row.more;
    ASSERT_EQ(0, driver.Init(BankDriver::InitText(row.bankType, row.version, bank.Port(), more)).result);
    // Success is required of every row, DbsuBadLimtim included: a bad LIMTIM is reported in the
    // log but does not stop the request.
    EXPECT_EQ(0, driver.Request("TRSCOD=Q01", row.message).result);
    bool found = false;
    for (const auto& entry : driver.Logs()) {
        // A present row needs one matching entry among all of them, so the verdict waits until
        // after the loop. An absent row can fail at once, on each entry that holds the text.
        if (row.present && entry.text.find(row.line) != std::string::npos) found = true;
        if (!row.present) {
            EXPECT_EQ(std::string::npos, entry.text.find(row.line)) << entry.text;
        }
    }
    if (row.present) {
        EXPECT_TRUE(found) << row.line;
    }
}

// The empty first argument leaves out the instantiation prefix, so a test is called
// HttpBankLogLineTest.WritesTheFramesLines/FjnSendLine.
INSTANTIATE_TEST_SUITE_P(, HttpBankLogLineTest, ::testing::ValuesIn(kLogRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Installed only for rows with paramsRefused set; the other rows keep the real connector and could
// reach the bank peer.
CBaseConnect* MakeScriptedConnector(int connectType) { return new testpeer::ScriptedConnector(connectType); }

// The back end's login message for an adapter that logs in before its first request.
std::string LoginMessageScript(const std::string& message) {
    // The message travels Base64 encoded in MSGDAT.
    return "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(message) +
           "\nDCLGNPCKZ.INSSEQ=7\n";
}

// The rows are filled by position, so a new field belongs at the end with a default, as signAnswer
// has; otherwise every row must change.
struct RefusalRow {
    const char* name;
    const char* bankType;
    const char* version;
    bool paramsRefused;  // the connector refuses the parameters; else the bank peer's real one
    std::string backEnd;  // the back end's script; empty: none
    const char* header;
    std::string message;
    std::string text;  // what errBuf holds
    const char* signAnswer = nullptr;  // the HTTP signing server's whole answer; null: none
};

void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

// Serves twice: as the error text the scripted connector gives, and as the text expected in errBuf
// by the rows whose adapter passes it on. HFB and BOC report a wording of their own instead.
const char* const kRefused = "通讯参数不合法";

// GzbWireText keeps the real connector and fails earlier, on a message without the "H|#" that
// GzbParams starts with. The BBJ row needs the most setup, a login message from the back end and a
// signature from the signing server, because its refusal has to come during the login that
// precedes the query.
const RefusalRow kRefusals[] = {
    {"HfbParams", "HFB", "A", true, "", "TRSCOD=LOGIN", "<HFBankData><KPXDATA><URLPARAM>l</URLPARAM></KPXDATA></HFBankData>",
     "设置和检验通讯参数失败。"},
    {"BocParams", "BOC", "A", true, "", "TRSCOD=LOGIN", "<R/>", "设置和检验通讯参数失败。"},
    {"GzbParams", "GZB", "A", true, "", "TRSCOD=LOGIN", "H|#<GZCBEBankData/>", kRefused},
    {"GzbWireText", "GZB", "A", false, "", "TRSCOD=LOGIN", "<GZCBEBankData/>", "发送报文格式有误"},
    {"ZzrParams", "ZZR", "N", true, "", "TRSCOD=Q01", "<r><KPXDATA><BNKDATASRC>{}</BNKDATASRC></KPXDATA></r>",
     kRefused},
    {"BbjParamsOfItsLogin", "BBJ", "N", true,
     LoginMessageScript("<BCCBEBankData><opReq><opName>login</opName></opReq></BCCBEBankData>"), "TRSCOD=QRY",
     "<BCCBEBankData><opReq><opName>q</opName></opReq></BCCBEBankData>", kRefused,
     "<result>0</result><sign>S</sign>"},
};

class HttpBankRefusalLogTest : public ::testing::TestWithParam<RefusalRow> {
protected:
    // The factory and the script are shared by the whole program. TearDown also runs after a
    // failed ASSERT, so a refusal set up here cannot reach the next test.
    void TearDown() override {
        SetConnectorFactoryForTesting(nullptr);
        testpeer::ConnectorScript::Instance().Reset();
    }
};

// Nothing was sent, so there is no answer to log.
TEST_P(HttpBankRefusalLogTest, LogsNoAnswerLineAfterARefusal) {
    const RefusalRow& row = GetParam();
    BankDriver driver;
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    if (row.paramsRefused) {
        // Old rules and counts are dropped before the refusing rule is added, and the factory is
        // switched last, so the first connector made already meets the rule.
        testpeer::ConnectorScript::Instance().Reset();
        testpeer::ConnectorScript::Instance().Add(testpeer::ConnectorRule{"", 0, "", "", kRefused, false});
        SetConnectorFactoryForTesting(&MakeScriptedConnector);
    }
    if (!row.backEnd.empty()) driver.ScriptBackEnd(row.backEnd);
    std::string more = "CMDSTR=/";
    // Constructed for every row, but given an answer and named in SIGNPT only when the row has a
    // signAnswer.
    SignServerPeer signer;
    if (row.signAnswer) {
        ASSERT_NE(0, signer.Port()) << signer.Error();
        signer.SetRequestEnd(SignServerPeer::HttpRequestEnd());
        signer.Answer(SignServerPeer::Mode::kWhole, row.signAnswer);
        more += " ;SIGNPT=" + std::to_string(signer.Port());
    }
    ASSERT_EQ(0, driver.Init(BankDriver::InitText(row.bankType, row.version, bank.Port(), more)).result);
    const testsupport::BankRun run = driver.Request(row.header, row.message);
    EXPECT_EQ(1, run.result);
    EXPECT_NE(std::string::npos, run.error.find(row.text)) << run.error;
    // Two counts are needed: the bank peer sees what the real connector sends, and the script
    // counts what the scripted one sends. Neither alone would cover both kinds of row.
    EXPECT_EQ(0u, bank.RequestCount());
    EXPECT_EQ(0, testpeer::ConnectorScript::Instance().sends);
    // The request line must exist; otherwise a log that recorded nothing would also pass the check
    // for response lines.
    EXPECT_FALSE(driver.LogsWith("[Request]").empty());
    for (const std::string& text : driver.LogsWith("[Response]")) ADD_FAILURE() << text;
}

INSTANTIATE_TEST_SUITE_P(, HttpBankRefusalLogTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

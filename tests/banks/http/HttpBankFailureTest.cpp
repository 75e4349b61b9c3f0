// How the HTTP adapters of the frame fail: the text the host gets, result 1, and whether
// anything reached the bank.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "banks/http/CAlpBank.h"
#include "banks/http/CArcBank.h"
#include "banks/http/CBeaBank.h"
#include "banks/http/CCMCABank.h"
#include "banks/http/CCmcBank.h"
#include "banks/http/CDbsuBank.h"
#include "banks/http/CFhbBank.h"
#include "banks/http/CFjnBank.h"
#include "banks/http/CGdrBank.h"
#include "banks/http/CHscUBank.h"
#include "foundation/ThreadContext.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// One request and its expected outcome. The rows are filled by position, so a new or moved field
// means changing every row. bankType and version pick the adapter, and more holds extra Init
// settings for that row.
struct FailureRow {
    const char* name;
    const char* bankType;
    const char* version;
    const char* more;
    const char* header;
    std::string message;
    HttpBankPeer::Answer answer;
    // For any value but 0 the test also expects that no answer came back.
    int result;
    std::string text;   // the host's error text, or its beginning when textIsPrefix
    bool textIsPrefix;
    std::size_t sent;   // requests the bank got
};

// Lets gtest show the row's name in a failure message rather than the object's raw bytes.
void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

// These prefixes tell at which stage a request failed. The same kind of mistake can carry either
// one, depending on the bank: a message without its block gives kPre for FJN but kSendFailed for
// JXB. The constants must stay above kRows, since objects of one source file are initialised in
// order of definition and the rows copy them.
const std::string kPre = "预处理业务报文失败:";
const std::string kSendFailed = "发送到对方银行失败,原因:";
const std::string kBadMessage = "KPX后台的请求报文格式不正确";
// A usable answer, given to the rows that must never reach the bank. If such a request were sent
// after all, it could succeed, and the row would fail on its result as well as on the request
// count.
const HttpBankPeer::Answer kOk = HttpBankPeer::Ok("<A/>");

// Most rows are refused by the adapter itself and expect 0 requests at the bank: blocks missing or
// with the end tag first, empty fields, and values that would bend the URL, such as "../admin",
// "a?b", a blank, "#" or a line break. The rows with a hang-up or a blank answer expect 1 request,
// because there the failure comes after the send. The last row expects result 0: a status 500 with
// a body counts as an answer.
const FailureRow kRows[] = {
    {"FjnNoBlock", "FJN", "N", "", "TRSCOD=Q01", "<R><body/></R>", kOk, 1, kPre + kBadMessage, false, 0},
    {"FjnEndTagFirst", "FJN", "N", "", "TRSCOD=Q01", "<R></KPXDATA><BUSETYPE>q</BUSETYPE><KPXDATA></R>", kOk, 1,
     kPre + kBadMessage, false, 0},
    {"FjnBusetypeWithQuery", "FJN", "N", "", "TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>a?b</BUSETYPE></KPXDATA></R>", kOk,
     1, kSendFailed + "请求报文中BUSETYPE含有非法字符", false, 0},
    {"FjnBusetypeClimbs", "FJN", "N", "", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>../admin</BUSETYPE></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中BUSETYPE含有非法字符", false, 0},
    {"FhbBustypeWithBlank", "FHB", "N", "", "TRSCOD=Q01", "<R><KPXDATA><BUSTYP>a b</BUSTYP></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中BUSTYP含有非法字符", false, 0},
    {"GdrEmptySignflag", "GDR", "N", "", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>p</BUSETYPE><SIGNFLAG></SIGNFLAG></KPXDATA></R>", kOk, 1,
     kSendFailed + "获取请求报文中<SIGNFLAG>结果为空！", false, 0},
    {"GdrNoBusetype", "GDR", "N", "", "TRSCOD=Q01", "<R><KPXDATA><SIGNFLAG>1</SIGNFLAG></KPXDATA></R>", kOk, 1,
     kSendFailed + "获取请求报文中<BUSETYPE>结果为空！", false, 0},
    {"GdrEmptyMessage", "GDR", "N", "", "TRSCOD=Q01", "", kOk, 1, kSendFailed + "请求报文为空！", false, 0},
    {"FhbNotXml", "FHB", "N", "", "TRSCOD=Q01", "<Message><KPXDATA></KPXDATA>", kOk, 1, kPre + "加载XML数据失败", false,
     0},
    {"FhbEmptyMessage", "FHB", "N", "", "TRSCOD=Q01", "", kOk, 1, kPre + "加载XML数据失败", false, 0},
    {"BeaWithoutSignData", "BEA", "A", "", "TRSCOD=Q01",
     "<R><KPXDATA><URLPARAM>/a</URLPARAM><reqData>r</reqData></KPXDATA></R>", kOk, 1,
     kPre + "处理发送报文错误 请求报文中无原始请求数据或签名数据", false, 0},
    {"BeaWithoutUrlparam", "BEA", "A", "", "TRSCOD=Q01",
     "<R><KPXDATA><reqData>r</reqData><signData>s</signData></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求数据中无URL参数数据", false, 0},
    {"BeaUrlparamWithBlank", "BEA", "A", "", "TRSCOD=Q01",
     "<R><KPXDATA><URLPARAM>/a b</URLPARAM><reqData>r</reqData><signData>s</signData></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中URLPARAM含有非法字符", false, 0},
    {"HscUWithoutBody", "HSC", "U", "", "TRSCOD=Q01", "<R><KPXDATA><URLPARAM>/p</URLPARAM></KPXDATA></R>", kOk, 1,
     kPre + kBadMessage, false, 0},
    {"HscUUrlparamWithHash", "HSC", "U", "", "TRSCOD=Q01",
     "<R><KPXDATA><URLPARAM>/p#x</URLPARAM><BODY>aA==</BODY></KPXDATA></R>", kOk, 1,
     "请求报文中URLPARAM含有非法字符", false, 0},
    {"CmcaFieldWithHash", "CMC", "A", "", "TRSCOD=Q01", "<R><cryptograph>a#b</cryptograph></R>", kOk, 1,
     kSendFailed + "请求报文中cryptograph含有非法字符", false, 0},
    {"AlpMessageWithBlank", "ALP", "N", "", "TRSCOD=Q01", "a=1 b", kOk, 1,
     kSendFailed + "请求报文中查询串含有非法字符", false, 0},
    {"JsrEmptyMessage", "JSR", "N", "", "TRSCOD=Q01", "", kOk, 1, kSendFailed + "请求报文为空！", false, 0},
    {"JsrNoLgnpwd", "JSR", "N", "LGNPWD=", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>q</BUSETYPE><SIGNFLAG>1</SIGNFLAG></KPXDATA></R>", kOk, 1,
     kSendFailed + "银行接口参数CMDSTR或LGNPWD为空！", false, 0},
    {"JxbNoBlock", "JXB", "A", "", "TRSCOD=Q01", "<R><BUSETYPE>q</BUSETYPE></R>", kOk, 1,
     kSendFailed + "PreRequestParmHandle: KPX后台请求报文XML格式有误!", false, 0},
    {"JyrEmptyMessage", "JYR", "N", "", "TRSCOD=Q01", "", kOk, 1, kSendFailed + "无KPX后台发来的请求报文", false, 0},
    {"JyrNoSignflag", "JYR", "N", "", "TRSCOD=Q01", "<R><KPXDATA><URLPARAM>q</URLPARAM></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中缺失字段URLPARAM或SIGNFLAG", false, 0},
    {"JyrEndTagFirst", "JYR", "N", "", "TRSCOD=Q01",
     "<R></KPXDATA><KPXDATA><URLPARAM>q</URLPARAM><SIGNFLAG>1</SIGNFLAG></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中缺失字段URLPARAM或SIGNFLAG", false, 0},
    {"JyrUrlparamClimbs", "JYR", "N", "", "TRSCOD=Q01",
     "<R><KPXDATA><URLPARAM>a/../b</URLPARAM><SIGNFLAG>1</SIGNFLAG></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中URLPARAM含有非法字符", false, 0},
    {"JyrUrlparamWithHash", "JYR", "N", "", "TRSCOD=Q01",
     "<R><KPXDATA><URLPARAM>a#b</URLPARAM><SIGNFLAG>1</SIGNFLAG></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中URLPARAM含有非法字符", false, 0},
    {"SdnNotXml", "SDN", "A", "", "TRSCOD=Q01", "<Message><KPXDATA>", kOk, 1, kSendFailed + "加载XML数据失败", false,
     0},
    {"YzbBustypeWithQuery", "YZB", "N", "", "TRSCOD=Q01", "<Root><KPXDATA><BUSTYP>a?b</BUSTYP></KPXDATA></Root>", kOk,
     1, kSendFailed + "请求报文中BUSTYP含有非法字符", false, 0},
    {"ZzbEmptyMessage", "ZZB", "N", "", "TRSCOD=Q01", "", kOk, 1, kSendFailed + "无请求数据", false, 0},
    {"ZzbNoUrlparam", "ZZB", "N", "", "TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求数据中无URL参数数据或业务类型", false, 0},
    {"ZzbEndTagFirst", "ZZB", "N", "", "TRSCOD=Q01",
     "<R></KPXDATA><KPXDATA><BUSETYPE>q</BUSETYPE><URLPARAM>a=1</URLPARAM></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求数据中无URL参数数据或业务类型", false, 0},
    {"ZzbBusetypeWithBackslash", "ZZB", "N", "", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>a\\b</BUSETYPE><URLPARAM>a=1</URLPARAM></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中BUSETYPE含有非法字符", false, 0},
    {"ZzbUrlparamWithBlank", "ZZB", "N", "", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>q</BUSETYPE><URLPARAM>a=1 b</URLPARAM></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中URLPARAM含有非法字符", false, 0},
    {"ZzbUrlparamWithHash", "ZZB", "N", "", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>q</BUSETYPE><URLPARAM>a=1#b</URLPARAM></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中URLPARAM含有非法字符", false, 0},
    {"ZzbUrlparamWithLineBreak", "ZZB", "N", "", "TRSCOD=Q01",
     "<R><KPXDATA><BUSETYPE>q</BUSETYPE><URLPARAM>a=1\r\nX: y</URLPARAM></KPXDATA></R>", kOk, 1,
     kSendFailed + "请求报文中URLPARAM含有非法字符", false, 0},
    {"FjnBankHangsUp", "FJN", "N", "", "TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA></R>",
     HttpBankPeer::HangUp(), 1, "接收HTTP响应失败", true, 1},
    {"ArcBankHangsUp", "ARC", "N", "URLPRM=/a?", "TRSCOD=Q01", "<R/>", HttpBankPeer::HangUp(), 1, "接收HTTP响应失败",
     true, 1},
    {"FjnBlankAnswer", "FJN", "N", "", "TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA></R>",
     HttpBankPeer::Ok("   "), 1, "返回业务报文处理失败,原因： 银行返回的报文为空", false, 1},
    {"ArcBlankAnswer", "ARC", "N", "URLPRM=/a?", "TRSCOD=Q01", "<R/>", HttpBankPeer::Ok(""), 1,
     "返回业务报文处理失败,原因： 银行返回的报文为空", false, 1},
    // The body of any status is the answer.
    {"FjnStatus500IsAnAnswer", "FJN", "N", "", "TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>q</BUSETYPE></KPXDATA></R>",
     HttpBankPeer::Status(500, "<E/>"), 0, "", false, 1},
};

class HttpBankFailureTest : public ::testing::TestWithParam<FailureRow> {};

TEST_P(HttpBankFailureTest, ReportsTheFailureAndSendsNothingBeforeTheSend) {
    const FailureRow& row = GetParam();
    BankDriver driver;
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    // The rows that reach the bank use two paths. FJN joins CMDSTR "/", BUSETYPE "q" and ".do"
    // into /q.do, while ARC takes /a from its URLPRM.
    bank.Route("POST", "/a", {row.answer});
    bank.Route("POST", "/q.do", {row.answer});
    // Adds the separator only when the row has settings of its own. ARC gets "CMDSTR=/ ;LGNPWD=pw
    // ;URLPRM=/a?". JsrNoLgnpwd ends in "LGNPWD=pw ;LGNPWD=" and relies on the later, empty value
    // being the one that counts.
    std::string more = std::string("CMDSTR=/ ;LGNPWD=pw") + (row.more[0] ? " ;" : "") + row.more;
    ASSERT_EQ(0, driver.Init(BankDriver::InitText(row.bankType, row.version, bank.Port(), more)).result);
    const BankRun run = driver.Request(row.header, row.message);
    EXPECT_EQ(row.result, run.result);
    // The hang-up rows fix only the beginning of the text; the rest of the error is not pinned
    // down. The actual text is printed if the comparison fails.
    if (row.textIsPrefix) {
        EXPECT_EQ(0u, run.error.find(row.text)) << run.error;
    } else {
        EXPECT_EQ(row.text, run.error);
    }
    if (row.result != 0) {
        // The driver reports an answer the adapter did not give as the text "(null)", so an empty
        // string here would be a mismatch.
        EXPECT_EQ("(null)", run.answer);
    }
    // This is what tells a refusal before the send from a failure after it; the result is 1 in
    // both cases.
    EXPECT_EQ(row.sent, bank.RequestCount());
}

// The empty first argument leaves the test names without a prefix, and the generator ends them
// with the row's name, for example FjnNoBlock.
INSTANTIATE_TEST_SUITE_P(, HttpBankFailureTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Each request starts again from the configured CMDSTR; ARC alone keeps its last URL as the
// thread's CMDSTR, each request overwriting the one before.
TEST(HttpBankStateTest, RequestUrlsLiveInTheRequestOnlyButArcs) {
    BankDriver driver;
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("FJN", "N", bank.Port(), "CMDSTR=/c/ ;LGNPWD=k")).result);
    // No route is set for this bank, so the peer's default reply has to be good enough for result
    // 0. What matters is the URL that arrives.
    EXPECT_EQ(0, driver.Request("TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>a</BUSETYPE></KPXDATA></R>").result);
    const BankRun second = driver.Request("TRSCOD=Q01", "<R><KPXDATA><BUSETYPE>b</BUSETYPE></KPXDATA></R>");
    EXPECT_EQ(0, second.result) << second.error;
    ASSERT_EQ(2u, bank.RequestCount());
    // Built from the configured /c/ and this request's own b; nothing of the first request's a is
    // left in it.
    EXPECT_EQ("/c/b.do?userPassword=k&SIGDATA=", bank.LastRequest().target);
    // Looks at the parameters kept for this thread: CMDSTR must still be the configured value and
    // not the URL just used.
    EXPECT_EQ("/c/", ThreadContextMap::ParametersOrEmpty().Get("CMDSTR"));
    // Ends the FJN session before the same driver, on the same thread, is initialised for ARC.
    driver.Release();

    ASSERT_EQ(0, driver.Init(BankDriver::InitText("ARC", "N", bank.Port(), "CMDSTR=/c/ ;URLPRM=/u? ;LGNPWD=k")).result);
    // The results of the ARC requests are not checked, only the URLs they leave behind. PAYINNER
    // gives SIGDATA=1 and Q02 gives SIGDATA=0, which makes the two requests distinguishable.
    driver.Request("TRSCOD=PAYINNER", "<R/>");
    EXPECT_EQ("/u?userPassword=k&SIGDATA=1", ThreadContextMap::ParametersOrEmpty().Get("CMDSTR"));
    driver.Request("TRSCOD=Q02", "<R/>");
    EXPECT_EQ("/u?userPassword=k&SIGDATA=0", bank.LastRequest().target);
    // The second URL has replaced the first. Had it been built on the stored CMDSTR, the query
    // would appear twice.
    EXPECT_EQ("/u?userPassword=k&SIGDATA=0", ThreadContextMap::ParametersOrEmpty().Get("CMDSTR"));
}

// A request on a thread that never called Init reads no parameters and sends nothing.
TEST(HttpBankStateTest, AThreadWithoutInitGetsTheInitText) {
    // The adapters are built directly, without BankDriver, so that no Init takes place. gtest runs
    // the tests of a process one after another on one thread, so parameters left behind by an
    // earlier test would change the outcome.
    Norvabank::CFjnBank fjn(4);
    Norvabank::CGdrBank gdr(4);
    CFhbBank fhb(4);
    CArcBank arc(4);
    CAlpBank alp(4);
    CDbsuBank dbsu(4);
    CHscUBank hscu(11);
    Norvabank::CBeaBank bea(4);
    Norvabank::CCMCABank cmca(4);
    CCmcBank cmc(4);
    // Carries the fields that several of these adapters ask for, so that a missing field is less
    // likely to hide the error wanted here.
    const std::string message = "<R><KPXDATA><BUSETYPE>q</BUSETYPE><SIGNFLAG>1</SIGNFLAG><URLPARAM>/a</URLPARAM>"
                                "<BODY>aA==</BODY></KPXDATA></R>";
    // The pointers only refer to the local objects above; nothing is owned or deleted through
    // them.
    for (CBaseBank* bank : std::vector<CBaseBank*>{&fjn, &gdr, &fhb, &arc, &alp, &dbsu, &hscu, &bea, &cmca, &cmc}) {
        char* out = nullptr;
        char err[256] = {0};
        EXPECT_EQ(1, bank->Request("TRSCOD=Q01", message.c_str(), &out, err, sizeof err));
        // Searched anywhere in the text, since an adapter may put a prefix in front of it. The
        // whole sentence has to fit into the 256 bytes of err.
        EXPECT_NE(std::string::npos, std::string(err).find("本线程尚未调用Init初始化银行接口,请先调用Init")) << err;
        // A refused request must leave the host's pointer null, so there is no buffer for the host
        // to release.
        EXPECT_EQ(nullptr, out);
    }
}

// Header lines are their request's own: a later request that brings none sends none.
TEST(HttpBankStateTest, DbsuHeaderLinesDoNotStayForARequestWithout) {
    BankDriver driver;
    HttpBankPeer bank;
    ASSERT_TRUE(bank.Started()) << bank.Error();
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("DBS", "U", bank.Port(), "CMDSTR=/d")).result);
    // The header value is escaped inside the XML; the bank has to receive it unescaped, as "<1>".
    driver.Request("TRSCOD=Q01", "<R><KPXDATA><HEADER>X-A: &lt;1&gt;</HEADER><body>b</body></KPXDATA></R>");
    EXPECT_EQ("<1>", bank.LastRequest().Header("X-A"));
    // Same driver and same thread as before, but without a HEADER element: a line kept from the
    // first request would turn up here.
    driver.Request("TRSCOD=Q01", "<R><KPXDATA><body>c</body></KPXDATA></R>");
    EXPECT_FALSE(bank.LastRequest().HasHeader("X-A"));
    // Only the content of the body element is sent, without its tags or the block around it. It
    // also proves that the request inspected is the second one.
    EXPECT_EQ("c", bank.LastRequest().body);
}

}  // namespace

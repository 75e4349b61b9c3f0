// The adapters with small request hooks and form bodies, and those that keep the base pipeline,
// through the exported functions against the HTTP bank peer.
#include <gtest/gtest.h>

#include <string>

#include "banks/http/HttpBankRows.h"
#include "foundation/Base64.h"
#include "peers/HttpBankPeer.h"

namespace {

using httpbanktest::WireRow;

// What the peer's Ok answer of body sends as its head, as the type-11 connector hands it on.
std::string HeadWrapped(const std::string& body) {
    const std::string raw = peers::HttpBankPeer::Ok(body).raw;
    // Keeps the blank line that ends the head, hence the + 4. For "HTTP/1.1 200 OK\r\n\r\n<A/>"
    // the search gives 15 and the head is 19 characters long.
    const std::string head = raw.substr(0, raw.find("\r\n\r\n") + 4);
    return "<KPXDATA>\r\n\t<HEAD>" + Base64Encode(head) + "</HEAD>\r\n\t<BODY>" + Base64Encode(body) +
           "</BODY>\r\n</KPXDATA>";
}

// ALP moves the message into the query and adds no "?" when it is empty. HSC's URLPARAM replaces
// CMDSTR, while BEA and CGX append theirs, and a BODY that is not Base64 is sent empty. DBS pauses
// only for an upper-case Y and a numeric LIMTIM, of which 250.9 counts as 250. BEA form-encodes
// its values, "S+1" becoming "S%2B1", but CMC version A sends "E1=" unchanged, in both query and
// body.
const WireRow kWireRows[] = {
    {"AlpMessageIsTheQuery", "ALP", "N", "CMDSTR=/gateway.do", "TRSCOD=Q01", "a=1&b=2", "POST", "/gateway.do?a=1&b=2",
     "", {{"Content-Length", "0"}}, "<A/>", "<A/>"},
    {"AlpEmptyMessageKeepsThePath", "ALP", "N", "CMDSTR=/gateway.do", "TRSCOD=Q01", "", "POST", "/gateway.do", "",
     {}, "<A/>", "<A/>"},
    {"HscUPathHeadAndBase64Body", "HSC", "U", "CMDSTR=/configured",
     "TRSCOD=Q01",
     "<R><KPXDATA><HEAD>X-H: v</HEAD><URLPARAM>/v1/q?x=1</URLPARAM><BODY>aGVsbG8=</BODY></KPXDATA></R>", "POST",
     "/v1/q?x=1", "hello", {{"X-H", "v"}}, "<A>1</A>", HeadWrapped("<A>1</A>")},
    {"HscUBodyNoBase64GoesEmpty", "HSC", "U", "", "TRSCOD=Q01",
     "<R><KPXDATA><URLPARAM>/p</URLPARAM><BODY>*not*</BODY></KPXDATA></R>", "POST", "/p", "", {}, "<A/>",
     HeadWrapped("<A/>")},
    {"DbsuTypeHeaderBodyAndPause", "DBS", "U", "CMDSTR=/d ;LIMTIM=250.9", "TRSCOD=Q01",
     "<R><KPXDATA><limit>Y</limit><Content-Type>application/json</Content-Type><HEADER>X-A: 1&amp;2</HEADER>"
     "<body>{\"a\":1}</body></KPXDATA></R>",
     "POST", "/d", "{\"a\":1}", {{"Content-Type", "application/json"}, {"X-A", "1&2"}}, "<A/>", "<A/>", 250},
    {"DbsuLowerCaseLimitNoPause", "DBS", "U", "CMDSTR=/d ;LIMTIM=250", "TRSCOD=Q01",
     "<R><KPXDATA><limit>y</limit><body>b</body></KPXDATA></R>", "POST", "/d", "b", {}, "<A/>", "<A/>", 0},
    {"DbsuBadLimtimNoPause", "DBS", "U", "CMDSTR=/d ;LIMTIM=abc", "TRSCOD=Q01",
     "<R><KPXDATA><limit>Y</limit><body>b</body></KPXDATA></R>", "POST", "/d", "b", {}, "<A/>", "<A/>", 0},
    {"BeaFormFieldsInUtf8", "BEA", "A", "CMDSTR=/bea", "TRSCOD=Q01",
     "<R><KPXDATA><URLPARAM>/api?x=1</URLPARAM><reqData>a b中</reqData><signData>S+1</signData></KPXDATA></R>",
     "POST", "/bea/api?x=1", "&reqData=a+b%E4%B8%AD&signData=S%2B1", {}, "<A/>", "<A/>"},
    {"CmcaFieldsInQueryAndBody", "CMC", "A", "CMDSTR=/c", "TRSCOD=Q01",
     "<R><cryptograph>E1=</cryptograph><x/><fileData>F/2</fileData></R>", "POST", "/c?cryptograph=E1=&fileData=F/2",
     "cryptograph=E1=&fileData=F/2", {}, "<A/>", "<A/>"},
    {"CmcaNeitherField", "CMC", "A", "CMDSTR=/c", "TRSCOD=Q01", "<R/>", "POST", "/c?cryptograph=&fileData=",
     "cryptograph=&fileData=", {}, "<A/>", "<A/>"},
    {"CmcIgnoresUrlparam", "CMC", "N", "CMDSTR=/m", "TRSCOD=Q01", "<R><KPXDATA><URLPARAM>/x</URLPARAM></KPXDATA></R>",
     "POST", "/m", "<R><KPXDATA><URLPARAM>/x</URLPARAM></KPXDATA></R>", {}, "<A/>", "<A/>"},
    {"CmcThroughTheHostLibrary", "CMC", "N", "CMDSTR=/m ;NEWCOM=false", "TRSCOD=Q01", "<R/>", "POST", "/m", "<R/>",
     {}, "<A/>", "<A/>"},
    {"CgxBasePipeline", "CGX", "N", "CMDSTR=/g", "TRSCOD=Q01", "<R><KPXDATA><URLPARAM>?a=1&amp;b</URLPARAM></KPXDATA></R>",
     "POST", "/g?a=1&b", "<R><KPXDATA><URLPARAM>?a=1&amp;b</URLPARAM></KPXDATA></R>", {}, "<A/>", "<A/>"},
    {"BkcBasePipeline", "BKC", "N", "CMDSTR=/k", "TRSCOD=Q01", "<R/>", "POST", "/k", "<R/>", {}, "<A/>", "<A/>"},
};

class SmallHookWireTest : public ::testing::TestWithParam<WireRow> {};

TEST_P(SmallHookWireTest, SendsWhatTheHooksBuildAndHandsBackTheAnswer) { httpbanktest::RunWireRow(GetParam()); }

// Rows are named, not numbered, so adding one in the middle does not rename the tests after it.
INSTANTIATE_TEST_SUITE_P(, SmallHookWireTest, ::testing::ValuesIn(kWireRows),
                         [](const auto& info) { return std::string(info.param.name); });

// The header lines and content type a message names are that request's own: the next message
// of the same thread that names none goes without them.
TEST(SmallHookCarryOverTest, MessageHeaderLinesStayWithTheirRequest) {
    // In each pair the first message names a header line and the second does not; otherwise both
    // are valid and go to the same path, /d, so a header seen in the second can only be left over
    // from the first.
    const struct {
        const char* bankType;
        const char* version;
        std::string first;
        std::string second;
    } cases[] = {
        {"DBS", "U",
         "<R><KPXDATA><Content-Type>application/json</Content-Type><HEADER>X-A: 1</HEADER><body>b</body></KPXDATA></R>",
         "<R><KPXDATA><body>b</body></KPXDATA></R>"},
        {"HSC", "U", "<R><KPXDATA><HEAD>X-A: 1</HEAD><URLPARAM>/d</URLPARAM><BODY>aGVsbG8=</BODY></KPXDATA></R>",
         "<R><KPXDATA><URLPARAM>/d</URLPARAM><BODY>aGVsbG8=</BODY></KPXDATA></R>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bankType);
        // Both messages must go through this one driver, since a new one for the second message
        // would have nothing to carry over. Each bank type gets its own.
        testsupport::BankDriver driver;
        peers::HttpBankPeer bank;
        ASSERT_TRUE(bank.Started()) << bank.Error();
        // Two answers are queued, one for each of the two requests.
        bank.RouteTarget("/d", {peers::HttpBankPeer::Ok("<A/>"), peers::HttpBankPeer::Ok("<A/>")});
        const testsupport::BankRun init =
            driver.Init(testsupport::BankDriver::InitText(c.bankType, c.version, bank.Port(), "CMDSTR=/d"));
        ASSERT_EQ(0, init.result) << init.error;
        ASSERT_EQ(0, driver.Request("TRSCOD=Q01", c.first).result);
        ASSERT_EQ(0, driver.Request("TRSCOD=Q01", c.second).result);
        const std::vector<peers::HttpRequest> got = bank.Requests();
        // Stops here unless both requests arrived, because the lines below index into the list.
        ASSERT_EQ(2u, got.size());
        // Proves that the first message really sent its header; without this, its absence from the
        // second would show nothing.
        EXPECT_EQ("1", got[0].Header("X-A"));
        EXPECT_FALSE(got[1].HasHeader("X-A"));
        // The content type falls back to application/xml, the value used when a message names
        // none. For DBS this shows that application/json from the first message is gone.
        EXPECT_EQ("application/xml", got[1].Header("Content-Type"));
    }
}

}  // namespace

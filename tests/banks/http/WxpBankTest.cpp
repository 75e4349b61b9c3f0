// WXP through the exported functions: the host describes one HTTP call in JSON, the HTTP bank
// peer answers it, the host gets the outcome as JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

// The tail is a distinctive marker. The log search uses it without the word Bearer, so a log that
// masks only the scheme still fails the test.
const std::string kSecret = "Bearer CANARY-9a1";

// The description is what the host sends. Method, target, body and accept are what the peer must
// receive, and result and hostGets are what returns to the host.
struct CallRow {
    const char* name;
    std::string description;
    HttpBankPeer::Answer answer;
    const char* method;
    const char* target;
    std::string body;
    const char* accept;
    int result;
    std::string hostGets;
};

TEST(WxpCallTest, DescribedCallGoesOutAndItsOutcomeComesBack) {
    // Method "1" gives a GET, while the text "GET" or no method gives a POST. A sent Body is
    // rewritten with sorted keys and a final line feed. An answer that parses as JSON comes back
    // under Body, even as text/plain; others come back base64-encoded in Body_String, so <h>nf</h>
    // becomes PGg+bmY8L2g+. The Content-Length of 16 counts 好 as two bytes, as in GBK; with UTF-8
    // literals it would be 17.
    const CallRow rows[] = {
        {"GetWithEverything",
         "{\"Accept\":\"application/json\",\"Method\":\"1\",\"UrlParam\":\"?a=1&amp;b=2\",\"Authorization\":\"" +
             kSecret + "\",\"Body\":{\"b\":2,\"a\":\"中\"}}",
         HttpBankPeer::Ok("{\"x\": [1, \"好\"]}", "application/json"), "GET", "/api?a=1&b=2",
         "{\"a\":\"中\",\"b\":2}\n", "application/json", 0,
         "{\"Body\":{\"x\":[1,\"好\"]},\"Header\":{\"Connection\":\"close\",\"Content-Length\":\"16\","
         "\"Content-Type\":\"application/json\"},\"Result\":{\"RetCod\":\"0\"}}\n"},
        {"MethodTextIsAPost", "{\"Method\":\"GET\",\"Body\":\"txt\"}", HttpBankPeer::Ok("", "text/plain"), "POST",
         "/api", "\"txt\"\n", "", 0,
         "{\"Body_String\":\"\",\"Header\":{\"Connection\":\"close\",\"Content-Length\":\"0\",\"Content-Type\":"
         "\"text/plain\"},\"Result\":{\"RetCod\":\"0\"}}\n"},
        {"ErrorPageKeepsItsBody", "{}", HttpBankPeer::Status(404, "<h>nf</h>"), "POST", "/api", "", "", 404,
         "{\"Body_String\":\"PGg+bmY8L2g+\",\"Header\":{\"Connection\":\"close\",\"Content-Length\":\"9\","
         "\"Content-Type\":\"text/plain\"},\"Result\":{\"ErrMsg\":\"对端返回失败，状态码404: Not Found\","
         "\"RetCod\":\"404\"}}\n"},
        {"NoJsonIsAPlainCall", "not json", HttpBankPeer::Ok("[1]", "text/plain"), "POST", "/api", "", "", 0,
         "{\"Body\":[1],\"Header\":{\"Connection\":\"close\",\"Content-Length\":\"3\",\"Content-Type\":"
         "\"text/plain\"},\"Result\":{\"RetCod\":\"0\"}}\n"},
    };
    for (const CallRow& row : rows) {
        BankDriver driver;
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started()) << bank.Error();
        // Any request is answered, so a wrong method or target shows up in the comparisons below
        // and not as an unmatched route.
        bank.RouteWhen([](const HttpRequest&) { return true; }, {row.answer});
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("WXP", "A", bank.Port(), "CMDSTR=/api")).result);
        ASSERT_EQ(0, driver.Login("LGNPWD=x").result);
        const BankRun run = driver.Request("TRSCOD=Q", row.description);
        EXPECT_EQ(row.result, run.result) << row.name << ": " << run.error;
        EXPECT_EQ(row.hostGets, run.answer) << row.name;
        ASSERT_EQ(1u, bank.RequestCount()) << row.name;
        const HttpRequest got = bank.LastRequest();
        EXPECT_EQ(row.method, got.method) << row.name;
        EXPECT_EQ(row.target, got.target) << row.name;
        EXPECT_EQ(row.body, got.body) << row.name;
        EXPECT_EQ(row.accept, got.Header("Accept")) << row.name;
        if (row.description.find(kSecret) != std::string::npos) {
            EXPECT_EQ(kSecret, got.Header("Authorization"));
            // The peer got the full header, but the log may show it only masked. The two
            // spellings, JSON member and header line, must give two hits together.
            EXPECT_EQ(2u, driver.LogsWith("Authorization\" : \"******\"").size() +
                              driver.LogsWith("Authorization: ******").size());
        }
        // This runs for every row, but only the first one sends the marker.
        EXPECT_TRUE(driver.LogsWith("CANARY-9a1").empty()) << row.name;
    }
}

TEST(WxpCallTest, RefusedDescriptionEndsBeforeAnyExchange) {
    const struct {
        // The doubled backslashes leave \r\n as JSON escapes, so the line break exists only once
        // the description has been parsed. A check on the raw text would miss it.
        std::string description;
        std::string more;
        std::string error;
    } rows[] = {
        {"{\"Authorization\":\"a\\r\\nX-Evil: 1\"}", "", "请求描述中Authorization含有回车、换行或控制字符"},
        {"{\"Method\":{\"v\":1}}", "", "请求描述中Method不是文本"},
        {"{\"UrlParam\":7}", "", "请求描述中UrlParam不是文本"},
    };
    for (const auto& row : rows) {
        BankDriver driver;
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started()) << bank.Error();
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("WXP", "A", bank.Port(), row.more)).result);
        const BankRun run = driver.Request("TRSCOD=Q", row.description);
        EXPECT_EQ(1, run.result) << row.error;
        EXPECT_EQ(row.error, run.error);
        // The host gets the reason twice, as the error text and as ErrMsg in a JSON answer shaped
        // like that of a completed call, but without Header.
        EXPECT_EQ("{\"Body_String\":\"\",\"Result\":{\"ErrMsg\":\"" + row.error + "\",\"RetCod\":\"1\"}}\n",
                  run.answer);
        // The refusal must come before anything is sent, so the peer has seen no request.
        EXPECT_EQ(0u, bank.RequestCount()) << row.error;
    }
}

}  // namespace

// ZGC through the exported functions: the HTTP bank peer is both the CFCA signing service (told
// apart by the content type, on the bank's own URL) and the bank; the test signs the bank's
// answers with the key pair Login made and checks the request's signature with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <json/value.h>

#include <string>

#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/FileUtils.h"
#include "foundation/JsonWriter.h"
#include "peers/HttpBankPeer.h"
#include "security/RsaSha.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

// The blanks and the order of b and a matter: step one must send this sign_content as
// {"a":1,"b":"xy"}, with names sorted and blanks dropped even inside the string value.
const std::string kMessage =
    "<req><sign_content>{\"b\": \"x y\", \"a\": 1}</sign_content><cert_no>C1</cert_no><ebank_cif_no>E1"
    "</ebank_cif_no><partner_id>P1</partner_id><third_trade_no>T1</third_trade_no><trade_code>Q01</trade_code></req>";

// Both steps arrive at the same path, so the content type is what tells them apart; step two
// carries application/xml instead.
bool IsSignStep(const HttpRequest& r) { return r.Header("Content-Type") == "CFCA_SIGN/1.0"; }

// Counts how often a header was sent, whatever its letter case. lowerName must already be in lower
// case, since only the request's side is converted.
int HeaderCount(const HttpRequest& request, const std::string& lowerName) {
    int n = 0;
    for (const auto& header : request.headers) {
        std::string lower = header.first;
        // The cast to unsigned char is needed because tolower is undefined for negative values
        // other than EOF.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        n += lower == lowerName ? 1 : 0;
    }
    return n;
}

// Leaves each test with a logged-in driver and the key pair that this login wrote. The private key
// signs what the bank answers and the public key checks what the host sent, so one pair serves
// both directions.
class ZgcBankTest : public ::testing::Test {
protected:
    // The order is fixed: Init needs the port of a running bank, and the key files are read only
    // after Login has made them.
    void SetUp() override {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("ZGC", "N", bank.Port(), "CMDSTR=/api")).result);
        const BankRun login = driver.Login("LGNNAM=u");
        ASSERT_EQ(0, login.result) << login.error;
        ASSERT_TRUE(ReadWholeFile(Keys() + "/private.pem", privateKey, "rb"));
        ASSERT_TRUE(ReadWholeFile(Keys() + "/public.cer", publicKey, "rb"));
    }
    std::string Keys() const { return driver.Dir() + "/root/JKS/ZGC"; }
    // Routes step one by its content type. The default answer's SC1 comes back as sign_code in
    // step two's biz_content. The tests also route POST /api and rely on this predicate taking the
    // sign step first.
    void SignStep(const std::string& answer = "<r><sign>SC1</sign></r>") {
        bank.RouteWhen(IsSignStep, {HttpBankPeer::Ok(answer)});
    }
    // The bank's answer, its texts given in GBK and sent in UTF-8, signed with the pair's key
    // (or with a wrong signature).
    std::string Answer(const std::string& biz, const std::string& code, const std::string& msg, bool good = true) {
        std::string b = biz;
        std::string m = msg;
        // Converted before signing, because the signature must cover the same UTF-8 bytes that are
        // sent.
        AnsiToUtf8(b);
        AnsiToUtf8(m);
        std::string signature;
        std::string text;
        // The text that is signed. An empty biz_content drops out with its "&", so code E9 alone
        // gives error_code=E9&error_msg= and the message.
        const std::string data = (b.empty() ? "" : "biz_content=" + b + "&") + "error_code=" + code + "&error_msg=" + m;
        // The wrong signature is a real one made over data plus "x", so it is well formed and
        // fails only on comparison. EXPECT is used because ASSERT cannot return from a function
        // that yields a string.
        EXPECT_TRUE(RsaSignSha256(privateKey, "", good ? data : data + "x", signature, text)) << text;
        Json::Value answer(Json::objectValue);
        answer["biz_content"] = b;
        answer["error_code"] = code;
        answer["error_msg"] = m;
        answer["sign"] = signature;
        return JsonWriteCompact(answer);
    }

    HttpBankPeer bank;
    BankDriver driver;
    std::string privateKey;
    std::string publicKey;
};

TEST_F(ZgcBankTest, BothStepsGoToTheBanksUrlAndTheRequestIsSigned) {
    struct stat info {};
    ASSERT_EQ(0, stat((Keys() + "/public.cer").c_str(), &info));
    // Login must leave the key file readable and writable by its owner alone.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    SignStep();
    bank.Route("POST", "/api", {HttpBankPeer::Ok(Answer("{\"n\":\"中\"}", "0", "成功"))});
    const BankRun run = driver.Request("TRSCOD=Q01", kMessage);
    ASSERT_EQ(0, run.result) << run.error;
    // biz_content went out as a JSON string and must reach the host as an object. The signature
    // differs with each key pair, so only the text before it is compared.
    const std::string verified = "{\"biz_content\":{\"n\":\"中\"},\"error_code\":\"0\",\"error_msg\":\"成功\",\"sign\":\"";
    EXPECT_EQ(verified, run.answer.substr(0, verified.size()));
    const auto requests = bank.Requests();
    // Exactly two requests in this order: the sign step, then the business request built with its
    // result.
    ASSERT_EQ(2u, requests.size());
    const HttpRequest& step1 = requests[0];
    EXPECT_EQ("/api", step1.target);
    EXPECT_EQ("{\"a\":1,\"b\":\"xy\"}", step1.body);
    EXPECT_EQ("text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2", step1.Header("Accept"));

    const HttpRequest& request = requests[1];
    EXPECT_EQ("/api", request.target);
    EXPECT_EQ("application/xml", request.Header("Content-Type"));
    // Each of these headers must go out once, so a value set for this bank may not be added beside
    // another one of the same name.
    for (const char* name : {"accept", "connection", "user-agent"}) EXPECT_EQ(1, HeaderCount(request, name)) << name;
    EXPECT_EQ("*/*", request.Header("Accept"));
    EXPECT_EQ("Keep-Alive", request.Header("Connection"));
    EXPECT_EQ("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1;SV1)", request.Header("User-Agent"));
    // The same content is needed in two forms: plain here for the signed text, and escaped as a
    // JSON string in head for the body.
    const std::string biz = "{\"cert_no\":\"C1\",\"ebank_cif_no\":\"E1\",\"sign_code\":\"SC1\",\"sign_content\":"
                            "{\"a\":1,\"b\":\"xy\"}}";
    const std::string head = "{\"biz_content\":\"{\\\"cert_no\\\":\\\"C1\\\",\\\"ebank_cif_no\\\":\\\"E1\\\","
                             "\\\"sign_code\\\":\\\"SC1\\\",\\\"sign_content\\\":{\\\"a\\\":1,\\\"b\\\":\\\"xy\\\"}}\","
                             "\"charset\":\"utf-8\",\"content_type\":\"JSON\",\"partner_id\":\"P1\",\"sign_type\":"
                             "\"RSA2\",\"third_trade_no\":\"T1\",\"timestamp\":\"2026-12-21 10:00:00\",\"trade_code\":"
                             "\"Q01\",\"version\":\"1.0\",\"sign\":\"";
    // Stops the test on a mismatch, because the signature is cut out below by the length of head.
    ASSERT_EQ(head, request.body.substr(0, head.size()));
    // What remains after head is the signature and the closing quote and brace; those last two
    // characters are subtracted.
    const std::string signature = request.body.substr(head.size(), request.body.size() - head.size() - 2);
    EXPECT_EQ("\"}", request.body.substr(request.body.size() - 2));
    // The signed text joins the fields as name=value with "&" in alphabetical order and leaves
    // sign out. Its timestamp is fixed, so it matches only while the tested code sees that same
    // time.
    const std::string signing = "biz_content=" + biz +
                                "&charset=utf-8&content_type=JSON&partner_id=P1&sign_type=RSA2&third_trade_no=T1"
                                "&timestamp=2026-12-21 10:00:00&trade_code=Q01&version=1.0";
    EXPECT_EQ(1, RsaVerifySha256(publicKey, signing, signature));
    // The changed text must be refused, which shows that the successful check above depends on the
    // content.
    EXPECT_EQ(0, RsaVerifySha256(publicKey, signing + "x", signature));
}

// An answer that fails its check does not fail the request: the call still returns 0 and the host
// finds error_code -1 in the JSON.
TEST_F(ZgcBankTest, AnswersAreCheckedAndUnpacked) {
    SignStep();
    bank.Route("GET", "/f.txt", {HttpBankPeer::Ok("file-bytes", "text/plain")});
    // The URL ends in an empty fragment, yet the fetch must arrive at the route /f.txt.
    const std::string url = "http://127.0.0.1:" + std::to_string(bank.Port()) + "/f.txt#";
    // In the first row content_rst is JSON escaped once more within its string, and the host must
    // get it as the object {"k":"v"}. The two file_url rows differ only in the signature: the good
    // one is replaced by the file in Base64, the bad one keeps its URL and turns code 0 into -1.
    const struct {
        const char* name;
        std::string answer;
        std::string hostGets;  // before "sign"
        // GET requests the row may cause; a URL from an unverified answer must cause none.
        std::size_t fetched;
    } rows[] = {
        {"ContentRstParsed", Answer(R"({"content_rst":"{\\\"k\\\":\\\"v\\\"}"})", "0", "好"),
         "{\"biz_content\":{\"content_rst\":{\"k\":\"v\"}},\"error_code\":\"0\",\"error_msg\":\"好\",", 0},
        {"FileFetched", Answer("{\"file_url\":\"" + url + "\"}", "0", ""),
         "{\"biz_content\":{\"file_url\":\"" + Base64Encode("file-bytes") + "\"},\"error_code\":\"0\",\"error_msg\":\"\",",
         1},
        {"UnverifiedNotFetched", Answer("{\"file_url\":\"" + url + "\"}", "0", "", false),
         "{\"biz_content\":{\"file_url\":\"" + url + "\"},\"error_code\":\"-1\",\"error_msg\":\"\",", 0},
        {"EmptyBizVerifiedOnCodeAndMessage", Answer("", "E9", "拒绝"),
         "{\"biz_content\":null,\"error_code\":\"E9\",\"error_msg\":\"拒绝\",", 0},
        {"NotJson", "oops", "{\"biz_content\":null,\"error_code\":\"-1\",\"error_msg\":\"\",\"sign\":null}\n", 0},
    };
    for (const auto& row : rows) {
        bank.Route("POST", "/api", {HttpBankPeer::Ok(row.answer)});
        // Requests pile up over the rows, so each row counts from where the one before it ended.
        const std::size_t before = bank.Requests().size();
        const BankRun run = driver.Request("TRSCOD=Q01", kMessage);
        ASSERT_EQ(0, run.result) << row.name << ": " << run.error;
        EXPECT_EQ(row.hostGets, run.answer.substr(0, row.hostGets.size())) << row.name;
        std::size_t fetched = 0;
        const auto requests = bank.Requests();
        for (std::size_t i = before; i < requests.size(); ++i) fetched += requests[i].method == "GET" ? 1 : 0;
        EXPECT_EQ(row.fetched, fetched) << row.name;
    }
}

TEST_F(ZgcBankTest, StepOneWithoutASignStopsAndGetsignAnswersTheSign) {
    SignStep("<r><result>1</result></r>");
    // Step two would get an answer if it were sent, so the count of 1 below shows that the adapter
    // itself stopped.
    bank.Route("POST", "/api", {HttpBankPeer::Ok("{}")});
    BankRun run = driver.Request("TRSCOD=Q01", kMessage);
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("预处理业务报文失败:签名步骤1返回失败", run.error);
    EXPECT_EQ(1u, bank.RequestCount());

    bank.Clear();
    SignStep();
    bank.Route("POST", "/api", {HttpBankPeer::Ok("<x><sign>SIGNED</sign></x>")});
    // GETSIGN hands back the sign from the plain /api route, SIGNED, and not the SC1 of the sign
    // step, wrapped in a small GBK document.
    run = driver.Request("TRSCOD=GETSIGN", kMessage);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<SIGN>SIGNED</SIGN>\r\n", run.answer);
}

TEST(ZgcLoginTest, KeysThatCannotBeMadeFailLogin) {
    // A file at /root keeps the key folder from being created. In the second row the key folder
    // exists, since making the obstacle creates its parents too, and only writing the key fails.
    const struct {
        const char* inTheWay;  // a folder or file where a key's path leads
        bool isFolder;
        const char* error;
    } rows[] = {{"/root", false, "登录校验失败：创建密钥目录失败！"},
                {"/root/JKS/ZGC/.private.pem.new", true, "登录校验失败：生成密钥失败！"}};
    for (const auto& row : rows) {
        BankDriver driver;
        // The obstacle must be in place before Login, which is what makes the keys.
        if (row.isFolder) {
            CreateDirectories((driver.Dir() + row.inTheWay).c_str());
        } else {
            WriteWholeFile(driver.Dir() + row.inTheWay, "in the way", "wb");
        }
        HttpBankPeer bank;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("ZGC", "N", bank.Port())).result);
        const BankRun login = driver.Login("");
        EXPECT_EQ(1, login.result);
        EXPECT_EQ(row.error, login.error);
        // A failed login may not leave a private key under its final name.
        EXPECT_FALSE(FileExists(driver.Dir() + "/root/JKS/ZGC/private.pem"));
    }
}

}  // namespace

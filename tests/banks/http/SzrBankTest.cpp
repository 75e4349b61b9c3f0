// SZR through the exported functions: the sample back end checks the login, hands out the key
// pair and the login message and judges the answer; the HTTP bank peer grants the token and
// answers; xmlsec1 checks every signed BHpay the bank received.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "banks/http/CSzrBank.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/QVXmlDocument.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/RsaKeys.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

// The word CANARY makes the password easy to find, and the first test searches the logs for its
// tail.
const std::string kPassword = "Pw-CANARY-31";
const std::string kLoginMessage = "<BHpay><Envelope id=\"Envelope\"><Login><User>u</User></Login></Envelope></BHpay>";
// Date and Token are placeholders that the adapter fills before it signs: the first test finds the
// clock's time and the granted token in their place. The text in Pay is written as UTF-8 bytes, so
// it does not depend on the encoding of this source.
const std::string kBusiness =
    "<BHpay><Envelope id=\"Envelope\"><Date>x</Date><Token></Token><Pay>\xE4\xB8\xAD</Pay></Envelope></BHpay>";

// The pair is made on the first call and kept for the whole run. The keys scripted for the adapter
// and the one given to xmlsec1 thus belong together.
const testsupport::RsaKeyPair& Keys() {
    static const testsupport::RsaKeyPair pair = testsupport::MakeRsaKeyPair();
    return pair;
}

// Each argument breaks one step of the login: checkRetcod is the verdict of LGNCHECK,
// withKeys=false leaves the key pair out of DCQYCSUM, and parRetcod is the verdict of DCLGNPAR on
// the bank's answer. The defaults let all steps succeed.
std::string LoginScript(const std::string& parRetcod = "0", const std::string& checkRetcod = "0",
                        bool withKeys = true) {
    std::string script = "[LGNCHECK]\nSYCOMRETZ.ERRCOD=0000000\nLGNCHECKZ.RETCOD=" + checkRetcod +
                         "\nLGNCHECKZ.ERRMSG=不允许\n[DCQYCSUM]\nSYCOMRETZ.ERRCOD=0000000\n";
    if (withKeys) {
        // The two keys are delivered in different forms: the public one is a whole PEM text in
        // Base64, the private one just the body, passed on as it is.
        script += "DCQYCSUMZ.PRJPUB=" + Base64Encode(Keys().publicPem) + "\nDCQYCSUMZ.PRJPRI=" + Keys().privateBody + "\n";
    }
    script += "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(kLoginMessage) +
              "\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=" + parRetcod + "\nDCLGNPARZ.ERRMSG=验签失败\n";
    return script;
}

// The lifetime is text so that a row can send malformed values such as "-5" or "x600". Code and
// message are present even with status S; the status decides whether they matter. The message
// bytes are 拒绝 in UTF-8, which the Refused row expects inside its error text.
std::string TokenAnswer(const std::string& expiredIn, const std::string& status = "S") {
    return "<BHpay><ResultStatus>" + status + "</ResultStatus><ResultCode>E1</ResultCode><ResultMessage>\xE6\x8B\x92\xE7\xBB\x9D"
           "</ResultMessage><Token>TK-CANARY</Token><ExpiredIn>" + expiredIn + "</ExpiredIn></BHpay>";
}

// The host's login text names the front end the login checks.
std::string LoginText(const HttpBankPeer& bank) {
    return "LGNNAM=u ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(bank.Port());
}

// Login and business requests are told apart by their body: kLoginMessage contains <Login> and
// kBusiness does not. Keep it that way when changing either message, as both the routes and the
// counts rest on it.
bool IsLogin(const HttpRequest& r) { return r.body.find("<Login>") != std::string::npos; }

// What xmlsec1 says of a signed document: true when it verifies with the public key.
bool XmlsecVerifies(const std::string& dir, const std::string& document) {
    WriteWholeFile(dir + "/pub.pem", Keys().publicPem, "wb");
    WriteWholeFile(dir + "/signed.xml", document, "wb");
    // The option --id-attr:id names the attribute id of Envelope as an ID. Without a DTD xmlsec1
    // cannot know this, and a reference to the element by its id would not resolve.
    const std::string command = "xmlsec1 --verify --id-attr:id Envelope --pubkey-pem " + dir + "/pub.pem " + dir +
                                "/signed.xml > " + dir + "/xmlsec.out 2>&1";
    // The exit status is the whole verdict. A missing xmlsec1 gives false as well, so the checks
    // that expect a good signature fail loudly instead of being skipped.
    return std::system(command.c_str()) == 0;
}

class SzrBankTest : public ::testing::Test {
protected:
    // Start does not log in. It prepares the token route, the business answer and the back end's
    // script, and a test then chooses between an explicit Login and letting its first request do
    // it.
    void Start(const std::string& expiredIn = "1000", const std::string& script = LoginScript(),
               const std::string& password = kPassword) {
        ASSERT_FALSE(Keys().privateBody.empty());
        ASSERT_TRUE(bank.Started()) << bank.Error();
        bank.RouteWhen(IsLogin, {HttpBankPeer::Ok(TokenAnswer(expiredIn))});
        bank.Route("POST", "/szr", {HttpBankPeer::Ok("<BHpay><ok/></BHpay>")});
        driver.ScriptBackEnd(script + script + script);
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("SZR", "N", bank.Port(), "CMDSTR=/szr ;LGNPWD=" + password)).result);
    }
    std::string KeyFolder() const { return driver.Dir() + "/root/JKS/SZR"; }
    int Logins() const {
        int n = 0;
        for (const HttpRequest& r : bank.Requests()) n += IsLogin(r) ? 1 : 0;
        return n;
    }
    HttpBankPeer bank;
    BankDriver driver;
};

TEST_F(SzrBankTest, FirstRequestLogsInAndEverySignatureVerifies) {
    Start();
    // There was no Login call before this, so the adapter has to fetch the token itself: the bank
    // sees the login first and the business request second, which the index 1 below relies on.
    const BankRun run = driver.Request("TRSCOD=PAY", kBusiness);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<BHpay><ok/></BHpay>", run.answer);
    const std::vector<HttpRequest> got = bank.Requests();
    ASSERT_EQ(2u, got.size());
    const std::string& business = got[1].body;
    EXPECT_NE(std::string::npos, business.find("<Token>TK-CANARY</Token>"));
    EXPECT_NE(std::string::npos, business.find("<Date>2026-12-21 10:00:00,000</Date>"));
    for (const HttpRequest& r : got) {
        EXPECT_TRUE(XmlsecVerifies(driver.Dir(), r.body)) << r.body;
        std::string tampered = r.body;
        // <Envelope id="Envelope"> is 24 characters long, so the new element lands just inside the
        // signed part. A replacement of length 0 is a plain insertion. This shows that the check
        // can fail, and so that its success above means something.
        tampered.replace(tampered.find("<Envelope id=\"Envelope\">") + 24, 0, "<x/>");
        EXPECT_FALSE(XmlsecVerifies(driver.Dir(), tampered));
    }
    // The fixed SignedInfo text is the canonical form of the inserted element.
    std::string canonical;
    ASSERT_TRUE(QVXmlDocument::CanonicalElement(business, "SignedInfo", "", "", canonical));
    // The tag <DigestValue> is 13 characters long, and a 20-byte SHA-1 in Base64 takes 28. If the
    // fixed text were not canonical, the signature made over it would not verify at the bank.
    const std::size_t at = business.find("<DigestValue>") + 13;
    EXPECT_EQ(Norvabank::CSzrBank::SignedInfoText(business.substr(at, 28)), canonical);
    for (const char* secret : {"TK-CANARY", "CANARY-31", "<User>"}) {
        // The message after << is evaluated when the expectation fails, and then LogsWith has at
        // least one line for front() to return.
        EXPECT_TRUE(driver.LogsWith(secret).empty()) << secret << ": " << driver.LogsWith(secret).front();
    }
}

TEST_F(SzrBankTest, ThreadsWithoutATokenWaitForOneLogin) {
    Start();
    const std::string init = BankDriver::InitText("SZR", "N", bank.Port(), "CMDSTR=/szr ;LGNPWD=" + kPassword);
    // Three threads start with no token, each with the same init text. One login in total means
    // they share its result, and the loop below checks that the waiting threads did not send their
    // message with an empty Token.
    const std::vector<int> results =
        BankDriver::RequestOnThreads(3, init, "TRSCOD=PAY", kBusiness);
    for (int result : results) EXPECT_EQ(0, result);
    EXPECT_EQ(1, Logins());
    for (const HttpRequest& r : bank.Requests()) {
        if (!IsLogin(r)) {
            EXPECT_NE(std::string::npos, r.body.find("<Token>TK-CANARY</Token>"));
        }
    }
}

// The second input adds a comment and an outer BHpay, neither of which belongs to the canonical
// Envelope, so the digest is the same. An unclosed end tag cannot be parsed and gives the fixed
// error text.
TEST(SzrDigestTest, DigestIsOverTheCanonicalEnvelope) {
    std::string digest;
    std::string reason;
    ASSERT_TRUE(Norvabank::CSzrBank::EnvelopeDigest("<Envelope id=\"Envelope\">x</Envelope>", digest, reason));
    EXPECT_EQ("Ha425CFTHFPMI9Cmdta6EfIgitQ=", digest);
    // Not canonical as written: the digest is still that of the canonical form.
    ASSERT_TRUE(Norvabank::CSzrBank::EnvelopeDigest("<BHpay><Envelope id=\"Envelope\"><!--c-->x</Envelope></BHpay>",
                                                    digest, reason));
    EXPECT_EQ("Ha425CFTHFPMI9Cmdta6EfIgitQ=", digest);
    EXPECT_FALSE(Norvabank::CSzrBank::EnvelopeDigest("<Envelope id=\"Envelope\">x</Envelope", digest, reason));
    EXPECT_EQ("计算SHA1值失败！", reason);
}

struct ExpiryRow {
    const char* expiredIn;
    std::int64_t seconds;
    bool relogin;
};

TEST(SzrExpiryTest, TokenIsRenewedAfterNineTenthsOfItsLife) {
    // A life of 1000 keeps the token at 900 seconds and renews it at 901. For 7, nine tenths are
    // 6.3, so 6 is kept and 7 renews. In " 600x" the leading blank and the trailing letter are
    // passed over, leaving 600 and a limit of 540.
    const ExpiryRow rows[] = {{"1000", 900, false}, {"1000", 901, true}, {"7", 6, false},
                              {"7", 7, true},       {" 600x", 540, false}, {" 600x", 541, true}};
    for (const ExpiryRow& row : rows) {
        BankDriver driver;
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started());
        bank.RouteWhen(IsLogin, {HttpBankPeer::Ok(TokenAnswer(row.expiredIn))});
        bank.Route("POST", "/szr", {HttpBankPeer::Ok("<ok/>")});
        const std::string script = LoginScript();
        driver.ScriptBackEnd(script + script);
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("SZR", "N", bank.Port(), "CMDSTR=/szr ;LGNPWD=p")).result);
        // The login is made explicitly so that the token's life begins before the clock is moved;
        // the next request then meets a token of exactly that age.
        ASSERT_EQ(0, driver.Login(LoginText(bank)).result);
        driver.Clock().SetUnixMillis(driver.Clock().UnixMillis() + row.seconds * 1000);
        const BankRun run = driver.Request("TRSCOD=PAY", kBusiness);
        ASSERT_EQ(0, run.result) << run.error;
        std::size_t logins = 0;
        for (const HttpRequest& r : bank.Requests()) logins += IsLogin(r) ? 1 : 0;
        EXPECT_EQ(row.relogin ? 2u : 1u, logins) << row.expiredIn << "/" << row.seconds;
    }
}

TEST(SzrLoginFailureTest, EachFailureHasItsText) {
    // The flag keysKept tells how far the login got: private.pem exists once the keys were stored,
    // so failures in the token answer or its verification leave it behind and earlier ones do not.
    // A password of 33 characters is one byte longer than the longest AES key. An unwritable
    // public key must not leave a private one.
    const struct {
        const char* name;
        std::string tokenAnswer;
        std::string script;
        std::string password;
        std::string error;
        bool keysKept;
        const char* blockedFile;  // a folder in the key file's place, so the file cannot be written
    } rows[] = {
        {"NegativeLifetime", TokenAnswer("-5"), LoginScript(), "p", "银行返回有效时长格式不合法：-5", true, nullptr},
        {"LetterFirst", TokenAnswer("x600"), LoginScript(), "p", "银行返回有效时长格式不合法：x600", true, nullptr},
        {"TooLong", TokenAnswer("99999999999"), LoginScript(), "p", "银行返回有效时长格式不合法：99999999999", true, nullptr},
        {"Refused", TokenAnswer("60", "F"), LoginScript(), "p", "[登录]失败！错误码:[E1]，错误信息：拒绝", true, nullptr},
        {"CheckRefused", TokenAnswer("60"), LoginScript("0", "1"), "p", "发送登录校验失败：不允许", false, nullptr},
        {"NoKeys", TokenAnswer("60"), LoginScript("0", "0", false), "p", "登录校验失败：下载密钥内容为空！", false, nullptr},
        {"NotVerified", TokenAnswer("60"), LoginScript("1"), "p", "登录银行失败:验签失败", true, nullptr},
        {"PasswordTooLong", TokenAnswer("60"), LoginScript(), std::string(33, 'p'), "登录校验失败：私钥AES加密失败！",
         false, nullptr},
        {"PublicKeyUnwritable", TokenAnswer("60"), LoginScript(), "p", "发送登录校验失败：写入公钥文件失败！", false,
         "public.cer"},
        {"PrivateKeyUnwritable", TokenAnswer("60"), LoginScript(), "p", "发送登录校验失败：写入私钥文件失败！", false,
         "private.pem"},
    };
    for (const auto& row : rows) {
        BankDriver driver;
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started());
        bank.RouteWhen(IsLogin, {HttpBankPeer::Ok(row.tokenAnswer)});
        bank.Route("POST", "/szr", {HttpBankPeer::Ok("<ok/>")});
        // The script is given twice, once for the login that fails and once for the one the
        // business request starts.
        driver.ScriptBackEnd(row.script + row.script);
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("SZR", "N", bank.Port(), "CMDSTR=/szr ;LGNPWD=" + row.password))
                         .result);
        const std::string keys = driver.Dir() + "/root/JKS/SZR";
        if (row.blockedFile) {
            // The inner folder x keeps the blocking folder from being empty, so a plain delete
            // cannot clear the way. It has to exist before Login, which is when the keys are
            // written.
            ASSERT_TRUE(CreateDirectories((keys + "/" + row.blockedFile + "/x").c_str())) << row.name;
        }
        const BankRun login = driver.Login(LoginText(bank));
        EXPECT_EQ(1, login.result) << row.name;
        EXPECT_EQ(row.error, login.error) << row.name;
        EXPECT_EQ(row.keysKept, FileExists(keys + "/private.pem")) << row.name;
        if (row.blockedFile) {
            EXPECT_FALSE(FileExists(keys + "/" + row.blockedFile)) << row.name;
        }
        // No token was kept: a business request logs in again.
        const std::size_t before = bank.RequestCount();
        driver.Request("TRSCOD=PAY", kBusiness);
        // The check needs a further request at the index before, whose kind is then looked at.
        // Rows that fail before the keys are stored are left out of it.
        if (row.keysKept) {
            EXPECT_TRUE(IsLogin(bank.Requests().at(before))) << row.name;
        }
    }
}

TEST_F(SzrBankTest, WrongPasswordAndUnsignableMessagesFail) {
    Start();
    // Logging in first means that a token is there, so the failures below come from signing and
    // not from the login.
    ASSERT_EQ(0, driver.Login(LoginText(bank)).result);
    // The search for the signed part is textual: id='Envelope' in single quotes is equal XML and
    // still refused. In the third row the digest succeeds, but the blank before </BHpay> breaks
    // the exact text </Envelope></BHpay> where the signature goes in.
    const struct {
        std::string message;
        std::string error;
    } rows[] = {
        {"<BHpay><Pay/></BHpay>", "预处理业务报文失败:对业务请求报文签名失败！错误原因：计算SHA1值失败！"},
        {"<BHpay><Envelope id='Envelope'><a/></Envelope></BHpay>",
         "预处理业务报文失败:对业务请求报文签名失败！错误原因：计算SHA1值失败！"},
        {"<BHpay><Envelope id=\"Envelope\"><a/></Envelope> </BHpay>",
         "预处理业务报文失败:对业务请求报文签名失败！错误原因：签名位置</Envelope></BHpay>不存在"},
    };
    const std::size_t sent = bank.RequestCount();
    for (const auto& row : rows) {
        const BankRun run = driver.Request("TRSCOD=PAY", row.message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(row.error, run.error);
    }
    EXPECT_EQ(sent, bank.RequestCount());
    // Keys written with one password do not open with another.
    driver.Release();
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("SZR", "N", bank.Port(), "CMDSTR=/szr ;LGNPWD=other")).result);
    const BankRun login = driver.Login(LoginText(bank));
    EXPECT_EQ(1, login.result);
    EXPECT_EQ("登录校验失败：登录密码错误！", login.error);
}

}  // namespace

// LZC's two adapters through the exports against a loopback bank: version A (URLPARAM and
// HEADER from the block, receipt files) and version N (a session key, then enciphered business).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/QVString.h"
#include "norvabank.h"
#include "peers/LoopbackHttpServer.h"
#include "support/BankDriver.h"
#include "support/ClosedPort.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Takes the text by value because AnsiToUtf8 rewrites its argument in place; the caller gets the
// converted copy back.
std::string Utf8(std::string text) {
    AnsiToUtf8(text);
    return text;
}
using testsupport::BodyOf;
using testsupport::FirstLine;

class LzcBankTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_bank.Started()) << m_bank.StartError(); }
    void TearDown() override { m_driver.reset(); }

    // The old driver is reset before the new one is made, because assigning the make_unique result
    // alone would build the second while the first still lived. Port 0 stands for m_bank's port;
    // the closed-port case passes its own. The fatal assertion leaves just this helper, so the
    // calling test goes on to its own checks after a failed Init.
    void Start(const char* version, const std::string& more, int port = 0) {
        m_driver.reset();
        m_driver = std::make_unique<testsupport::BankDriver>();
        const testsupport::BankRun init =
            m_driver->Init(testsupport::BankDriver::InitText("LZC", version, port ? port : m_bank.Port(), more));
        ASSERT_EQ(0, init.result) << init.error;
    }
    bool Logged(const std::string& part) const { return !m_driver->LogsWith(part).empty(); }

    LoopbackHttpServer m_bank;
    std::unique_ptr<testsupport::BankDriver> m_driver;
};

// ---- LZCA ----

TEST_F(LzcBankTest, LzcaTakesPathAndHeaderFromTheBlock) {
    m_bank.Script({LoopbackHttpServer::Reply(200, Utf8("<ok>答</ok>"))});
    Start("A", "CMDSTR=/configured");
    const std::string message = Utf8(
        "<r><KPXDATA><URLPARAM>/api/pay?a=1</URLPARAM><HEADER>X-Token: CANARY-tok&amp;1\r\nX-Trace: 7</HEADER>"
        "</KPXDATA><b>中文</b></r>");
    testsupport::BankRun run = m_driver->Request("TRSCOD=P1", message);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(Utf8("<ok>答</ok>"), run.answer);
    std::string request = m_bank.LastRequest();
    EXPECT_EQ("POST /api/pay?a=1 HTTP/1.1", FirstLine(request));
    // The CRLF on both sides pins the pair as whole header lines, next to each other and in the
    // order of the block. The escaped ampersand has to arrive as a plain one.
    EXPECT_THAT(request, HasSubstr("\r\nX-Token: CANARY-tok&1\r\nX-Trace: 7\r\n"));
    EXPECT_EQ(Utf8("<r><b>中文</b></r>"), BodyOf(request));
    // The log keeps the header names and masks the value of both lines, so X-Trace is starred as
    // well as the token.
    EXPECT_TRUE(Logged("【PreRequestParmHandle】请求HEADER:X-Token: ******\r\nX-Trace: ******"));
    EXPECT_FALSE(Logged("CANARY-tok"));

    // Without URLPARAM the configured path; without a block the message as it is.
    run = m_driver->Request("TRSCOD=P1", "<r><b>1</b></r>");
    ASSERT_EQ(0, run.result) << run.error;
    request = m_bank.LastRequest();
    EXPECT_EQ("POST /configured HTTP/1.1", FirstLine(request));
    EXPECT_EQ("<r><b>1</b></r>", BodyOf(request));
    // The driver is the one of the first request, so headers taken from one block must not carry
    // over to the next message.
    EXPECT_THAT(request, ::testing::Not(HasSubstr("X-Token")));
    EXPECT_TRUE(Logged("【PreRequestParmHandle】请求URL:/configured"));
}

TEST_F(LzcBankTest, LzcaReceiptFiles) {
    // The explicit length is needed because the text holds a NUL, where the plain constructor
    // would stop: 4 + 1 + 16 + 1 + 2 = 24 bytes.
    const std::string file = std::string("PK\x03\x04 CANARY-lzca-file \0\xff", 24);
    const std::string message = "<r><KPXDATA><FILEFLAG>2</FILEFLAG></KPXDATA></r>";
    struct Case {
        const char* name;
        LoopbackHttpServer::Answer reply;
        std::string answer;
    } const cases[] = {
        {"file", LoopbackHttpServer::Reply(200, file),
         "<KPXDATA><RETCOD>0</RETCOD><FILCET>" + Base64Encode(file) + "</FILCET></KPXDATA>"},
        {"empty", LoopbackHttpServer::Reply(200, ""),
         Utf8("<KPXDATA><RETCOD>1</RETCOD><ERRMSG>下载回单文件失败，返回文件大小为0</ERRMSG></KPXDATA>")},
        {"xml page", LoopbackHttpServer::Reply(200, "<?xml version=\"1.0\"?><err/>"),
         Utf8("<KPXDATA><RETCOD>1</RETCOD><ERRMSG>下载回单文件失败，银行返回内容格式非法</ERRMSG></KPXDATA>")},
        {"status 404", LoopbackHttpServer::Reply(404, "gone"),
         Utf8("<KPXDATA><RETCOD>1</RETCOD><ERRMSG>下载回单文件失败:对端返回失败，状态码404: Not Found</ERRMSG>"
              "</KPXDATA>")},
    };
    Start("A", "CMDSTR=/r");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bank.Script({c.reply});
        const testsupport::BankRun run = m_driver->Request("TRSCOD=R", message);
        // What goes wrong at the bank still counts as a completed request: the result is 0 even
        // for the 404, and RETCOD 1 inside the envelope tells the caller. The failed send further
        // down differs in giving result 1.
        EXPECT_EQ(0, run.result) << run.error;
        EXPECT_EQ(c.answer, run.answer);
    }
    EXPECT_FALSE(Logged("CANARY-lzca-file"));
    EXPECT_FALSE(Logged(Base64Encode(file)));
    EXPECT_TRUE(Logged(Utf8("回单内容日志中不显示")) || Logged("回单内容日志中不显示"));

    // A failed send: result 1, the send's text, and the failure envelope too.
    const unsigned short closedPort = testsupport::ClosedPort();
    Start("A", "CMDSTR=/r", closedPort);
    const testsupport::BankRun run = m_driver->Request("TRSCOD=R", message);
    EXPECT_EQ(1, run.result);
    EXPECT_FALSE(run.error.empty());
    // Built from run.error, so the test does not fix the wording of the send's failure. That text
    // is in the host's code page while the answer is UTF-8, hence the conversion around the whole.
    EXPECT_EQ(Utf8("<KPXDATA><RETCOD>1</RETCOD><ERRMSG>下载回单文件失败:" + run.error + "</ERRMSG></KPXDATA>"),
              run.answer);
}

// ---- LZC ----

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The enterprise's key pair, made once for the program.
EVP_PKEY* EnterpriseKey() {
    // Made on the first call and freed at program exit; the pointer handed out stays owned here
    // and must not be freed. 1024 bits give 128-byte blocks, of which PKCS#1 v1.5 padding leaves
    // 117 for data, enough for the 44 Base64 characters of a 32-byte key.
    static Pkey key(EVP_RSA_gen(1024), EVP_PKEY_free);
    return key.get();
}
// PRJPRI: the bare Base64 body of the PKCS#8 private key.
std::string Prjpri() {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(EnterpriseKey());
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself, so it has to go back through
    // OPENSSL_free once its bytes are copied into the string.
    const int length = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
    std::string body = Base64Encode(std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    PKCS8_PRIV_KEY_INFO_free(info);
    return body;
}
// The bank's Key element: Base64(RSA_pub(Base64(session key))).
std::string EncipheredKey(const std::string& sessionKey) {
    // The session key is Base64 text before RSA as well as after it, so the reader has to decode
    // twice. The padding is random: two calls with the same key give different results, so a test
    // must compare with the stored reply and not with a second call.
    const std::string plain = Base64Encode(sessionKey);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(EnterpriseKey(), nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY_encrypt_init(ctx.get());
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    std::size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
    // The first call has no output buffer and just reports the size needed; the second writes the
    // block and sets length to the bytes produced, which resize then applies.
    EVP_PKEY_encrypt(ctx.get(), nullptr, &length, in, plain.size());
    std::string out(length, '\0');
    EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &length, in, plain.size());
    out.resize(length);
    return Base64Encode(out);
}
std::string AesEcbDecipher(const std::string& cipher, const std::string& key) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const EVP_CIPHER* type = key.size() == 32 ? EVP_aes_256_ecb() : EVP_aes_128_ecb();
    EVP_DecryptInit_ex(ctx.get(), type, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
    // The slack gives DecryptUpdate its working room and keeps index n inside the string for the
    // final call.
    std::string out(cipher.size() + 32, '\0');
    int n = 0, tail = 0;
    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &n,
                      reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
    // Finalising checks the padding, so a wrong key nearly always ends here; the marker then fails
    // the caller's comparison.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(&out[n]), &tail) != 1) return "<bad>";
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

// Version N makes two posts for one request, so the bank answers by path rather than from a
// script. The responder reads m_session and m_business under m_mutex while the test thread sets
// them.
class LzcSessionTest : public LzcBankTest {
protected:
    void SetUp() override {
        LzcBankTest::SetUp();
        m_bank.SetResponder([this](const std::string& request) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (request.rfind("POST /session", 0) == 0) return LoopbackHttpServer::Reply(200, m_session);
            return LoopbackHttpServer::Reply(200, m_business);
        });
    }
    void LoggedIn() {
        Start("N", "CONURL=/session ;BIZURL=/biz");
        // The scripted LGNCHECK answer must be in place before Login asks for it. Its PRJPRI is
        // the private key that later opens the session key.
        m_driver->ScriptBackEnd("[LGNCHECK]\nSYCOMRETZ.ERRCOD=0000000\nLGNCHECKZ.RETCOD=0\nLGNCHECKZ.PRJPRI=" + Prjpri() +
                                "\n");
        const testsupport::BankRun login = m_driver->Login("BNKTYP=LZC ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(m_bank.Port()) + " ;LGNPWD=CANARY-lzc-pwd");
        ASSERT_EQ(0, login.result) << login.error;
    }
    // Takes m_mutex itself, so a caller must not hold it: std::mutex is not recursive.
    void Session(const std::string& rspCode, const std::string& key) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_session = "<r><RspCode>" + rspCode + "</RspCode><KeyId>K9</KeyId><Key>" + EncipheredKey(key) + "</Key></r>";
    }
    std::vector<std::string> BankRequestsTo(const std::string& path) const {
        std::vector<std::string> found;
        for (const std::string& r : m_bank.Requests()) {
            // The space after the path closes the match, so /biz does not also pick up a longer
            // path that starts the same way. The order of Requests() is kept, which lets callers
            // take the latest with back().
            if (r.rfind("POST " + path + " ", 0) == 0) found.push_back(r);
        }
        return found;
    }

    std::mutex m_mutex;
    std::string m_session;
    std::string m_business = "<ans>ok</ans>";
};

std::string LzcMessage(const std::string& plain) {
    // SESSIONREQ becomes the body of the session post, PLAINDATA the text to encipher, and REQDATA
    // the frame of the business post, whose empty KeyId and old Data have to be replaced.
    return "<r><KPXDATA><SESSIONREQ><s>1</s></SESSIONREQ><PLAINDATA>" + plain +
           "</PLAINDATA><REQDATA><req><KeyId></KeyId><Data>old</Data></req></REQDATA></KPXDATA></r>";
}

TEST_F(LzcSessionTest, SessionThenEncipheredBusiness) {
    LoggedIn();
    // 16 and 32 bytes lead to AES-128 and AES-256. The second pass also shows that a new session
    // key takes the place of the one before.
    for (const std::string& key : {std::string("0123456789abcdef"), std::string("0123456789abcdef0123456789ABCDEF")}) {
        SCOPED_TRACE(key.size());
        Session("00", key);
        // Read back from the stored reply, because enciphering the key again would give other
        // bytes.
        const std::string enciphered = GetStringBetween(m_session, "<Key>", "</Key>", false);
        const testsupport::BankRun run = m_driver->Request("TRSCOD=PAY", LzcMessage("中文"));
        ASSERT_EQ(0, run.result) << run.error;
        EXPECT_EQ("<KPXDATA>\r\n<RESPDATA>" + Base64Encode("<ans>ok</ans>") + "</RESPDATA>\r\n<SESSIONKEY>" +
                      enciphered + "</SESSIONKEY>\r\n</KPXDATA>",
                  run.answer);
        const std::vector<std::string> sessions = BankRequestsTo("/session");
        ASSERT_FALSE(sessions.empty());
        EXPECT_EQ("<s>1</s>", BodyOf(sessions.back()));
        const std::vector<std::string> business = BankRequestsTo("/biz");
        ASSERT_FALSE(business.empty());
        const std::string body = BodyOf(business.back());
        EXPECT_THAT(body, StartsWith("<req><KeyId>K9</KeyId><Data>"));
        const std::string data = GetStringBetween(body, "<Data>", "</Data>", false);
        // The plain text is turned into UTF-8 before it is enciphered, so 中文 grows from 4 bytes to
        // 6 and fills one padded 16-byte block.
        EXPECT_EQ(Utf8("中文"), AesEcbDecipher(Base64Decode(data), key));
        EXPECT_FALSE(Logged(enciphered));
        EXPECT_FALSE(Logged(key));
    }
    EXPECT_TRUE(Logged("会话请求响应报文"));
    EXPECT_FALSE(Logged(Prjpri()));
    EXPECT_FALSE(Logged(Prjpri().substr(0, 40)));
    EXPECT_FALSE(Logged("CANARY-lzc-pwd"));
}

TEST_F(LzcSessionTest, FailuresAndTheKeyEmptiedOnEveryPath) {
    LoggedIn();
    struct Case {
        const char* name;
        std::string rspCode;
        std::string key;
        std::string business;
        int result;
        std::string error;
    } const cases[] = {
        {"20-byte key", "00", std::string(20, 'k'), "<ans/>", 1, "AES加密失败！"},
        {"refused session", "01", "0123456789abcdef", "<ans/>", 0, ""},
        {"blank business answer", "00", "0123456789abcdef", "   ", 1,
         "返回业务报文处理失败,原因： 银行返回的报文为空"},
    };
    // The order of the rows matters: the refused session comes right after a request that failed
    // with its key already opened, so a key left behind would show there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session(c.rspCode, c.key);
        {
            // The lock ends with this block; held across the request, it would block the responder
            // and the request could not get its answer.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_business = c.business;
        }
        const std::size_t business = BankRequestsTo("/biz").size();
        const testsupport::BankRun run = m_driver->Request("TRSCOD=PAY", LzcMessage("x"));
        EXPECT_EQ(c.result, run.result);
        EXPECT_EQ(c.error, run.error);
        // A refusal is passed on rather than reported as an error: result 0, with the whole
        // session reply in Base64 and no SESSIONKEY.
        if (c.rspCode == "01") {
            // No key is left from the failed request before it, and no business request goes.
            EXPECT_EQ("<KPXDATA>\r\n<RESPDATA>" + Base64Encode(m_session) + "</RESPDATA>\r\n</KPXDATA>", run.answer);
            EXPECT_EQ(business, BankRequestsTo("/biz").size());
        }
    }
}

TEST_F(LzcSessionTest, LoginAndKeyFailures) {
    // Before any login the key is missing.
    Start("N", "CONURL=/session ;BIZURL=/biz");
    // The session reply is a good one, so the missing private key is what makes the request fail.
    Session("00", "0123456789abcdef");
    testsupport::BankRun run = m_driver->Request("TRSCOD=PAY", LzcMessage("x"));
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("RSA解密失败！", run.error);
    // ERRCOD in zeros with RETCOD 1 is a back end that answered and refused; its ERRMSG is
    // appended to the login error.
    m_driver->ScriptBackEnd("[LGNCHECK]\nSYCOMRETZ.ERRCOD=0000000\nLGNCHECKZ.RETCOD=1\nLGNCHECKZ.ERRMSG=未开通\n");
    run = m_driver->Login("BNKTYP=LZC");
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("登录校验失败：未开通", run.error);
}

TEST_F(LzcSessionTest, TwoThreadsShareTheKeyOfOneLogin) {
    m_bank.ServeConcurrently(true);
    LoggedIn();
    Session("00", "0123456789abcdef");
    const std::string init = testsupport::BankDriver::InitText("LZC", "N", m_bank.Port(), "CONURL=/session ;BIZURL=/biz");
    // Stays -1 when the worker's Init fails, so the assertion after the join stops with the Init
    // error.
    int otherResult = -1;
    std::string otherError, otherAnswer;
    // The lambda writes locals by reference; they are read after join(), which orders the
    // accesses, so no lock is needed.
    std::thread worker([&] {
        char err[512] = {};
        char* out = nullptr;
        // This thread never logged in: the key of the bank type serves it.
        if (::Init(init.c_str(), nullptr, 0, 0, err, sizeof err) == 0) {
            otherResult = ::Request("TRSCOD=PAY", LzcMessage("甲").c_str(), &out, err, sizeof err);
            if (out) otherAnswer = out;
            ::FreeBuffer(out);
        }
        otherError = err;
        ::Release();
    });
    const testsupport::BankRun run = m_driver->Request("TRSCOD=PAY", LzcMessage("乙"));
    // Joined before the first assertion that can return, because destroying a joinable std::thread
    // ends the program.
    worker.join();
    EXPECT_EQ(0, run.result) << run.error;
    ASSERT_EQ(0, otherResult) << otherError;
    // The answers match although the messages differ: both carry the fixed business answer and the
    // one enciphered key that Session stored.
    EXPECT_EQ(run.answer, otherAnswer);
    // What the threads share is the login's private key, not the session: both requests open their
    // own.
    EXPECT_EQ(2u, BankRequestsTo("/session").size());
    EXPECT_EQ(2u, BankRequestsTo("/biz").size());
}

}  // namespace

// The draft adapter (ECD, version N) through the exported functions: the loopback HTTP server
// plays the signing service, the fake MQCom.so records every message it is handed (parameter
// text, flag, body), and the host's FEPECDPGK answers are compared byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "peers/LoopbackHttpServer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using testsupport::BankDriver;
using testsupport::BankRun;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;

// Judges the adapter by what reaches its far ends: the requests the loopback service received and
// the sends the fake plug-in wrote to a file. Init probes the service with type=Test; a request is
// signed there when its text calls for it and then goes to one of two queues; login and logout
// also talk to a scripted back end. Tests choose the service's replies through SetTest and
// SetSign, which share a lock with the responder. Two environment variables tell where the plug-in
// is and which file it writes.
const std::string kInstallDir = NORVABANK_TEST_INSTALL_DIR;
const char kUtf8Signature[] = "1111SIG\xe7\xad\xbe\xe5\x90\x8d";  // "1111SIG签名" in UTF-8

// Two lower-case hexadecimal digits per byte turn the 16 byte digest into the 32 characters that
// the field in the message head holds.
std::string Md5Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The errmsg text goes in as given, so a caller expecting markup characters passes them already
// escaped.
std::string Answer(const std::string& retcod, const std::string& errmsg) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<FEPECDPGK>\r\n    <INFO>\r\n        <ERRMSG>" + errmsg +
           "</ERRMSG>\r\n        <RETCOD>" + retcod + "</RETCOD>\r\n    </INFO>\r\n</FEPECDPGK>";
}

// What the fake plug-in was handed, one send a record.
struct Sent {
    std::string params;
    std::string flag;
    std::string body;
};

class EcdBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_signService.Started()) << m_signService.StartError();
        // Anything but type=Test gets the signing reply, which covers the certificate query at
        // login as well as signatures. The lock keeps a reply whole when a test changes it while a
        // request is being served.
        m_signService.SetResponder([this](const std::string& request) {
            const std::string body = request.substr(request.find("\r\n\r\n") + 4);
            std::lock_guard<std::mutex> lock(m_lock);
            if (body == "type=Test") return m_test;
            return m_sign;
        });
    }
    void SetTest(LoopbackHttpServer::Answer answer) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_test = std::move(answer);
    }
    void SetSign(LoopbackHttpServer::Answer answer) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sign = std::move(answer);
    }
    // SENDRQ names the queue for flag 1 and SENDNQ the one for flag 0. HTTPOT=1 keeps the wait
    // short when the service stalls.
    std::string InitText(const std::string& more = "") const {
        std::string text = "BNKTYP=ECD ;BNKVER=N ;SERVIP=10.1.2.3 ;SENDPT=1414 ;QUEMGR=QM1 ;CHLNAM=CH1 ;SIGSVR=127.0.0.1 "
                           ";SIGNPT=" +
                           std::to_string(m_signService.Port()) + " ;SENDRQ=RQ.OUT ;SENDNQ=NQ.OUT ;HTTPOT=1";
        if (!more.empty()) text += " ;" + more;
        return text;
    }
    void Start() {
        const BankRun init = m_driver.Init(InitText());
        ASSERT_EQ(0, init.result) << init.error;
    }
    std::vector<Sent> SentMessages() const {
        std::vector<Sent> sent;
        // The fake writes three lines for each send: parameters, flag and body. A line break
        // inside a body would shift everything after it, so the test messages have none. An
        // incomplete group of lines at the end is dropped.
        const std::string all = ReadFileBytes(m_sentFile);
        std::size_t at = 0;
        std::vector<std::string> lines;
        while (at < all.size()) {
            const std::size_t end = all.find('\n', at);
            lines.push_back(all.substr(at, end - at));
            at = end == std::string::npos ? all.size() : end + 1;
        }
        for (std::size_t i = 0; i + 2 < lines.size(); i += 3) {
            sent.push_back({lines[i], lines[i + 1], lines[i + 2]});
        }
        return sent;
    }
    std::vector<std::string> SignBodies() const {
        std::vector<std::string> bodies;
        // The first body is the start-up probe, so a test's own signing request is at index 1.
        for (const std::string& request : m_signService.Requests()) {
            bodies.push_back(request.substr(request.find("\r\n\r\n") + 4));
        }
        return bodies;
    }

    ScopedEnv m_install{"NORVABANK_INSTALL_PATH", kInstallDir.c_str()};
    BankDriver m_driver;
    // The declaration order matters: this path is built from the driver's folder, and m_sent below
    // takes its value from this string, so each has to follow what it uses.
    const std::string m_sentFile = m_driver.Dir() + "/mq.sent";
    ScopedEnv m_sent{"NORVABANK_FAKE_MQ_SENT", m_sentFile.c_str()};
    LoopbackHttpServer m_signService;
    std::mutex m_lock;
    LoopbackHttpServer::Answer m_test = LoopbackHttpServer::Reply(200, "1111");
    LoopbackHttpServer::Answer m_sign = LoopbackHttpServer::Reply(200, kUtf8Signature);
};

// ---- start-up

TEST_F(EcdBankTest, InitNeedsEveryKeyAndAnAnsweringSignService) {
    LoopbackHttpServer::Answer closed;
    closed.closeWithoutAnswer = true;
    LoopbackHttpServer::Answer stalled = LoopbackHttpServer::Reply(200, "1111");
    stalled.delayMs = 60000;  // past HTTPOT; ends early when the service goes
    // The verdict comes from the code at the start of the body, with 1111 for ready; the HTTP
    // status plays no part, so a 500 that starts with 1111 passes. A blank parameter is refused
    // with the same wording as a missing one.
    const struct {
        const char* name;
        std::string init;
        LoopbackHttpServer::Answer test;
        int result;
        std::string error;  // whole text, or the start of it when it ends in "..."
    } cases[] = {
        {"ready", InitText(), LoopbackHttpServer::Reply(200, "1111"), 0, ""},
        {"status does not count", InitText(), LoopbackHttpServer::Reply(500, "1111 down"), 0, ""},
        {"refused", InitText(), LoopbackHttpServer::Reply(200, "0000bad"), 1, "签名服务未启动：0000bad"},
        {"unknown answer", InitText(), LoopbackHttpServer::Reply(200, "OK"), 1, "签名服务未启动：OK"},
        {"closed without answer", InitText(), closed, 1, "签名服务未启动：..."},
        {"stalled", InitText(), stalled, 1, "签名服务未启动：..."},
        {"no SIGNPT", "BNKTYP=ECD ;BNKVER=N ;SERVIP=h ;SENDPT=1 ;QUEMGR=Q ;CHLNAM=C ;SIGSVR=s", m_test, 1,
         "初始化异常：银行接口参数SIGNPT为空,请到交换中心增加!"},
        {"blank SENDPT", "BNKTYP=ECD ;BNKVER=N ;SERVIP=h ;SENDPT=  ;QUEMGR=Q ;CHLNAM=C ;SIGSVR=s ;SIGNPT=1", m_test,
         1, "初始化异常：银行接口参数SENDPT为空,请到交换中心增加!"},
        {"no CHLNAM", "BNKTYP=ECD ;BNKVER=N ;SERVIP=h ;SENDPT=1 ;QUEMGR=Q ;SIGSVR=s ;SIGNPT=1", m_test, 1,
         "初始化异常：银行接口参数CHLNAM为空,请到交换中心增加!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetTest(c.test);
        const BankRun init = m_driver.Init(c.init);
        EXPECT_EQ(c.result, init.result) << init.error;
        // An expected text that ends in three dots gives only the beginning, and the real text has
        // to go on beyond it, so a failure without a stated cause doesn't pass.
        if (c.error.size() > 3 && c.error.compare(c.error.size() - 3, 3, "...") == 0) {
            EXPECT_EQ(c.error.substr(0, c.error.size() - 3), init.error.substr(0, c.error.size() - 3));
            EXPECT_GT(init.error.size(), c.error.size() - 3);
        } else {
            EXPECT_EQ(c.error, init.error);
        }
        m_driver.Release();
    }
    EXPECT_TRUE(SentMessages().empty());
}

TEST_F(EcdBankTest, InitFailsWithoutThePlugin) {
    // Overrides the fixture's setting until the end of the test with a folder that holds no
    // plug-in. That the service gets no request shows that the plug-in is loaded before the probe.
    ScopedEnv elsewhere{"NORVABANK_INSTALL_PATH", m_driver.Dir().c_str()};
    const BankRun init = m_driver.Init(InitText());
    EXPECT_EQ(1, init.result);
    EXPECT_THAT(init.error, HasSubstr("MQCom"));
    EXPECT_TRUE(m_signService.Requests().empty());
}

// ---- requests

const std::string kHead(200, 'H');

TEST_F(EcdBankTest, SignedRequestGetsItsSignatureLengthAndDigest) {
    Start();
    // The content of PtcptSgntr names the element to sign, here N, and is replaced by the
    // signature afterwards. The value holds a Chinese character, a blank, an ampersand and an
    // equals sign, which the form encoding has to change.
    const std::string body = "<Doc><PtcptSgntr>N</PtcptSgntr><N>张 a&=</N></Doc>";
    const BankRun run = m_driver.Request("TRSCOD=ECDS001", "1" + kHead + body);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(Answer("0", ""), run.answer);

    // The signed element's GBK bytes, form-encoded.
    const std::vector<std::string> bodies = SignBodies();
    ASSERT_EQ(2u, bodies.size());
    EXPECT_EQ("type=Sign&sign_data=%3CN%3E%D5%C5+a%26%3D%3C%2FN%3E", bodies[1]);

    const std::string signedBody = "<Doc><PtcptSgntr>SIG签名</PtcptSgntr><N>张 a&=</N></Doc>";
    std::string expected = kHead + signedBody;
    char length[9];
    // Length and digest cover the body with the signature already in it, without the 200 byte
    // head. In UTF-8 that body has 59 bytes, so bytes 149 to 156 become 00000059 and bytes 157 to
    // 188 the digest.
    std::snprintf(length, sizeof length, "%08zu", signedBody.size());
    expected.replace(149, 8, length);
    expected.replace(157, 32, Md5Hex(signedBody));
    const std::vector<Sent> sent = SentMessages();
    ASSERT_EQ(1u, sent.size());
    // The leading flag is cut off the text and handed over separately. It also picks the queue,
    // and SERVIP and SENDPT are joined into CONNAM.
    EXPECT_EQ("1", sent[0].flag);
    EXPECT_EQ(expected, sent[0].body);
    EXPECT_THAT(sent[0].params, HasSubstr("CONNAM=10.1.2.3 (1414)"));
    EXPECT_THAT(sent[0].params, HasSubstr("SEDQUE=RQ.OUT"));
    EXPECT_THAT(sent[0].params, HasSubstr("QUEMGR=QM1"));
    EXPECT_THAT(sent[0].params, HasSubstr("CHLNAM=CH1"));
}

TEST_F(EcdBankTest, UnsignedTextsGoOutAsTheHostGaveThem) {
    Start();
    // Without a signature the head stays unchanged too: the length and digest positions keep their
    // H bytes. The 200 byte minimum applies to signed texts, so the short one goes out.
    const std::string texts[] = {
        kHead + "<Doc><N>x</N></Doc>",                                // no marker
        kHead + "<Doc><PtcptSgntr>Absent</PtcptSgntr><N>x</N></Doc>",  // names nothing
        kHead + "<Doc><PtcptSgntr>N</PtcptSgntr></N>x<N></Doc>",      // end tag first
        "short<PtcptSgntr>Q</PtcptSgntr>",                            // nothing to sign, any length
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(Answer("0", ""), m_driver.Request("TRSCOD=ECDS002", "0" + text).answer);
    }
    const std::vector<Sent> sent = SentMessages();
    ASSERT_EQ(4u, sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(texts[i], sent[i].body);
        EXPECT_EQ("0", sent[i].flag);
        EXPECT_THAT(sent[i].params, HasSubstr("SEDQUE=NQ.OUT"));
    }
    EXPECT_EQ(1u, m_signService.Requests().size());  // the start-up test only
}

TEST_F(EcdBankTest, RefusedRequestsSendNothing) {
    Start();
    LoopbackHttpServer::Answer closed;
    closed.closeWithoutAnswer = true;
    const std::string marked = kHead + "<Doc><PtcptSgntr>N</PtcptSgntr><N>x</N></Doc>";
    // A bad flag, a failed signature and a queue that refuses end alike: result 1, no answer and
    // nothing recorded. The short text is signed first and refused by its length afterwards. A
    // 0000 reply passes its reason on without the code, and 1111 with nothing behind it counts as
    // no signature.
    const struct {
        const char* name;
        std::string message;
        LoopbackHttpServer::Answer sign;
        std::string error;  // the start of the text
    } cases[] = {
        {"empty", "", m_sign, "发送标志非法，应为0或1"},
        {"flag 2", "2" + marked, m_sign, "发送标志非法，应为0或1"},
        {"signed text under 200 bytes", "1<PtcptSgntr>N</PtcptSgntr><N>x</N>", m_sign, "签名后报文长度不足200字节"},
        {"empty signature", "1" + marked, LoopbackHttpServer::Reply(200, "1111"), "签名失败：签名服务返回的签名为空"},
        {"refused", "1" + marked, LoopbackHttpServer::Reply(200, "0000bad key"), "签名失败，bad key"},
        {"unknown", "1" + marked, LoopbackHttpServer::Reply(200, "OK"), "签名结果未知"},
        {"500 with a code alone", "1" + marked, LoopbackHttpServer::Reply(500, "1111"),
         "签名失败：签名服务返回的签名为空"},
        {"closed", "1" + marked, closed, "签名失败："},
        {"queue refuses", "1" + kHead + "@@REFUSE@@", m_sign, "发送MQ失败,原因： MQ测试拒绝"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSign(c.sign);
        const BankRun run = m_driver.Request("TRSCOD=ECDS003", c.message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ("(null)", run.answer);
        EXPECT_EQ(c.error, run.error.substr(0, c.error.size()));
    }
    EXPECT_TRUE(SentMessages().empty());
}

TEST_F(EcdBankTest, QueueFailureTwoIsAnsweredWithItsTextEscaped) {
    Start();
    // Unlike a refusal by the queue, this failure is an answered request: result 0, with RETCOD 2
    // and the reason in ERRMSG. Angle brackets and ampersands in the reason have to be escaped, or
    // the answer would not be well-formed XML.
    const BankRun plain = m_driver.Request("TRSCOD=ECDS004", "1" + kHead + "@@ERROR@@");
    EXPECT_EQ(0, plain.result) << plain.error;
    EXPECT_EQ(Answer("2", "发送MQ失败,原因： MQ测试发送失败"), plain.answer);
    const BankRun marked = m_driver.Request("TRSCOD=ECDS004", "1" + kHead + "@@MARKUP@@");
    EXPECT_EQ(0, marked.result) << marked.error;
    EXPECT_EQ(Answer("2", "发送MQ失败,原因： MQ&lt;测试&gt;&amp;失败"), marked.answer);
}

TEST_F(EcdBankTest, SignFailureTextIsCutToTheSigningLength) {
    Start();
    SetSign(LoopbackHttpServer::Reply(200, "0000" + std::string(400, 'r')));
    const BankRun run = m_driver.Request("TRSCOD=ECDS005", "1" + kHead + "<PtcptSgntr>N</PtcptSgntr><N>x</N>");
    EXPECT_EQ(1, run.result);
    // The reply alone carries 400 characters of reason, so an error of 198 bytes shows the cut.
    EXPECT_EQ(198u, run.error.size());
}

// ---- the access point's login and logout, with no listener: the fake clock runs the wait

std::string Block(const std::string& code, const std::string& lines) {
    // Each block ends in a line break, so blocks can be joined into one script with the next
    // bracket at the start of a line. The ERRCOD line stands for a successful exchange; the fields
    // after it set the outcome.
    return "[" + code + "]\nSYCOMRETZ.ERRCOD=0000000\n" + lines;
}

const std::string kPoint = Block("DCECDBRD", "DCECDBRDZ.ACPTCD=AP01\n");
// The packed message has the shape of a host request, a flag and 200 bytes of text, 201 bytes in
// all. It has no PtcptSgntr marker, so the text reaches the queue unchanged.
const std::string kPack = Block("DCLGNPCK", "DCLGNPCKZ.MSGDAT=" + Base64Encode("1" + std::string(200, 'L')) + "\n");
const std::string kCertAccepted = Block("DCECDCRT", "DCECDCRTZ.RESCOD=S\n");
const char kLoginText[] = "CROPID=P0001 ;BRDNBR= ;BNKTYP=ECD ;BNKVER=N ;LGNNAM=u1 ;LGNPWD=Secret1 ;ICCPWD=Card2";

TEST_F(EcdBankTest, AccessPointStateDecidesWhatLoginAndLogoutDo) {
    // State N means logged in and leads on to the certificate report, F lets a login pack and send
    // its message, D and X stop it. The codes list fixes both the order and the end of the
    // exchanges, so a step taken after a failure would show.
    const struct {
        const char* name;
        bool login;
        std::string more;     // init text items
        std::string backEnd;  // the answers beyond the access point
        int result;
        std::string error;
        std::vector<std::string> codes;  // back-end exchanges, in order
        bool sent;
    } cases[] = {
        {"login, logged in already", true, "", Block("DCECDEAP", "DCECDEAPZ.LGNSTS=N\n") + kCertAccepted, 0, "",
         {"DCECDBRD", "DCECDEAP", "DCECDCRT"}, false},
        {"login, state D", true, "", Block("DCECDEAP", "DCECDEAPZ.LGNSTS=D\n"), 1, "接入点登录状态异常，请联系运维维护！",
         {"DCECDBRD", "DCECDEAP"}, false},
        {"login, state X", true, "", Block("DCECDEAP", "DCECDEAPZ.LGNSTS=X\n"), 1, "接入点登录状态异常，请联系运维维护！",
         {"DCECDBRD", "DCECDEAP"}, false},
        {"login, no verdict", true, "", Block("DCECDEAP", "DCECDEAPZ.LGNSTS=F\n") + kPack, 1,
         "等待10分钟人行无响应，请与人行确认登录状态！", {"DCECDBRD", "DCECDEAP", "DCLGNPCK"}, true},
        {"login, no state record", true, "", Block("DCECDEAP", "!section=DCECDEAPZ\n"), 1,
         "查询不到接入点登录状态，不允许登录登出！", {"DCECDBRD", "DCECDEAP"}, false},
        {"login, no login message", true, "", Block("DCECDEAP", "DCECDEAPZ.LGNSTS=F\n") + Block("DCLGNPCK", ""), 1,
         "组登录/登出报文为空！", {"DCECDBRD", "DCECDEAP", "DCLGNPCK"}, false},
        {"logout, not the marked thread", false, "OUTFRM=ECDS", "", 0, "", {}, false},
        {"logout, logged out already", false, "OUTFRM=ECDSMGN", Block("DCECDEAP", "DCECDEAPZ.LGNSTS=D\n"), 0, "",
         {"DCECDBRD", "DCECDEAP"}, false},
        {"logout, state F", false, "OUTFRM=ECDSMGN", Block("DCECDEAP", "DCECDEAPZ.LGNSTS=F\n"), 0, "",
         {"DCECDBRD", "DCECDEAP"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_driver.ScriptBackEnd(kPoint + c.backEnd);
        ASSERT_EQ(0, m_driver.Init(InitText(c.more)).result);
        // Only the difference counts, because the clock may already have advanced in earlier
        // cases.
        const std::int64_t slept = m_driver.Clock().Slept();
        const BankRun run = c.login ? m_driver.Login(kLoginText) : m_driver.Logout();
        EXPECT_EQ(c.result, run.result) << run.error;
        EXPECT_EQ(c.error, run.error);
        std::vector<std::string> codes;
        for (const auto& e : m_driver.BackEndExchanges()) codes.push_back(e.code);
        EXPECT_EQ(c.codes, codes);
        EXPECT_EQ(c.sent ? 1u : 0u, SentMessages().size());
        // After 120 waits exactly 600 s have gone, which is not yet more than 600, so another
        // follows: 121 * 5 = 605 s. The looks make no back-end exchange, as the list of codes ends
        // with DCLGNPCK.
        if (c.sent) {
            // Looks every 5 s until more than 600 s have gone.
            EXPECT_EQ(605000, m_driver.Clock().Slept() - slept);
            EXPECT_EQ(std::string(200, 'L'), SentMessages()[0].body);
            EXPECT_EQ("1", SentMessages()[0].flag);
        }
        m_driver.Release();
        // The fake adds to this file, so it is removed to let the next case count only its own
        // sends.
        std::remove(m_sentFile.c_str());
    }
    EXPECT_TRUE(m_driver.LogsWith("Secret1").empty());
    EXPECT_TRUE(m_driver.LogsWith("Card2").empty());
    // The packed login message shows only its size.
    EXPECT_TRUE(m_driver.LogsWith(std::string(200, 'L')).empty());
    EXPECT_FALSE(m_driver.LogsWith("[Request]:LOGIN\r\n登录报文日志中不显示(201字节)").empty());
}

TEST_F(EcdBankTest, CertificateReportFailuresStillLogIn) {
    // State N takes the login straight to the certificate report, the step under test, without a
    // login message or a wait.
    const std::string loggedIn = kPoint + Block("DCECDEAP", "DCECDEAPZ.LGNSTS=N\n");
    // A failed report leaves the result at 0 and fills only the error text, so success has to be
    // judged by the result and not by an empty text.
    const struct {
        const char* name;
        std::string cert;     // the signing service's answer
        std::string backEnd;  // DCECDCRT's answer
        std::string error;
        std::string sentDatEnd;  // DATEND as the back end got it; "-" when nothing was sent
    } cases[] = {
        {"accepted without DATEND", "1111SUBJCT=a=b ;ISSUER=CA", kCertAccepted, "", ""},
        {"refused by the back end", "1111SUBJCT=a ;DATEND=20271231",
         Block("DCECDCRT", "DCECDCRTZ.RESCOD=F\nDCECDCRTZ.MSGINF=证书不符\n"), "上送证书信息失败", "20271231"},
        {"refused by the service", "0000no cert", kCertAccepted, "上送证书信息失败", "-"},
        {"unknown answer", "OK", kCertAccepted, "上送证书信息失败", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetSign(LoopbackHttpServer::Reply(200, c.cert));
        m_driver.SetConfig("BaseInfo.MainThread", "77");
        m_driver.ScriptBackEnd(loggedIn + c.backEnd);
        ASSERT_EQ(0, m_driver.Init(InitText()).result);
        const BankRun run = m_driver.Login(kLoginText);
        EXPECT_EQ(0, run.result);
        EXPECT_EQ(c.error, run.error);
        // Three outcomes are kept apart: a dash when DCECDCRT was not called, a question mark when
        // its document has no DATEND, otherwise the value. An empty value shows that the field is
        // sent even when the service gave no date.
        std::string sent = "-";
        for (const auto& e : m_driver.BackEndExchanges()) {
            if (e.code != "DCECDCRT") continue;
            const std::string key = "key=\"DATEND\" value=\"";
            const std::size_t at = e.document.find(key);
            const std::size_t from = at + key.size();
            sent = at == std::string::npos ? "?" : e.document.substr(from, e.document.find('"', from) - from);
            if (c.sentDatEnd.empty()) {
                // The service gave SUBJCT=a=b, so the item has to be split at its first equals
                // sign only, or the value would lose its second half.
                EXPECT_NE(std::string::npos, e.document.find("value=\"a=b\""));
            }
        }
        EXPECT_EQ(c.sentDatEnd, sent);
        m_driver.Release();
    }
}

}  // namespace

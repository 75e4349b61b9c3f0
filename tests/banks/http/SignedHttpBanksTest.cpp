// The signing HTTP adapters through the exported functions against loopback peers: the bank
// is a loopback HTTP server, the signer a loopback HTTP server, the socket signing server or
// the INFOSEC front.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "banks/http/CCdrBank.h"
#include "banks/http/CCzcBank.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "peers/LoopbackHttpServer.h"
#include "peers/SignServerPeer.h"
#include "security/RsaSha.h"
#include "support/BankDriver.h"
#include "support/ClosedPort.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Mode = SignServerPeer::Mode;

// Takes its argument by value and converts that copy in place, so call sites can wrap a literal
// directly. The literals here hold two bytes per Chinese character (the 17-byte length in the CRC
// test counts on it), so expected UTF-8 text has to pass through here first.
std::string Utf8(std::string text) {
    AnsiToUtf8(text);
    return text;
}

using testsupport::BodyOf;

// The message a zlib and Base64 body carries.
std::string Unpack(const std::string& body) {
    // Undoes the two layers in reverse order: Base64 outside, zlib inside.
    const std::string packed = Base64Decode(body);
    // The buffer caps an unpacked message at 1 MiB (1 << 20 bytes); uncompress reports anything
    // longer as an error, which ends in the marker text below.
    std::string out(1 << 20, '\0');
    uLongf length = out.size();
    // length goes in as the capacity of out and comes back as the real size.
    if (uncompress(reinterpret_cast<Bytef*>(&out[0]), &length, reinterpret_cast<const Bytef*>(packed.data()),
                   packed.size()) != Z_OK) {
        // A readable marker instead of an empty string, so a comparison with the expected message
        // fails and shows why.
        return "<not zlib>";
    }
    // Cuts the zero filling behind the message; without it no comparison with an expected text
    // could match.
    out.resize(length);
    return out;
}

// The CZC test uses this to work out for itself the digest that the signer must be sent.
std::string Sha1Hex(const std::string& text) {
    std::string digest;
    Sha1Digest(text, digest, true);
    return digest;
}

// What one request gave back. rc starts at -1, which is neither the 0 of a success nor the 1 that
// the failure tests expect, so a Run that stops in Init cannot pass for a refused request.
struct Outcome {
    int rc = -1;
    std::string answer;
    std::string error;
};

// Holds the three peers and the driver that loads the library under test. A test scripts the
// peers, calls Run for Init plus a first request, may call Again for more on the same driver, and
// then looks at what the peers received. GoogleTest builds a new fixture for each test, so scripts
// and recorded requests do not carry over.
class SignedBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ASSERT rather than EXPECT: a fatal failure in SetUp keeps the test body from running
        // against a peer that has no port.
        ASSERT_TRUE(m_bankPeer.Started()) << m_bankPeer.StartError();
        ASSERT_TRUE(m_signer.Started()) << m_signer.StartError();
        ASSERT_NE(0, m_socketSigner.Port()) << m_socketSigner.Error();
        // The default bank answer, for tests that care about the request alone. Several tests send
        // more than one request on a single scripted reply, so they count on the peer continuing
        // to give it.
        m_bankPeer.Script({LoopbackHttpServer::Reply(200, "<ok/>")});
    }
    // Drops the driver while the peers and the install path are still in place.
    void TearDown() override { m_driver.reset(); }

    // The bank on loopback, the HTTP signer at SIGNPT unless more says otherwise.
    std::string Init(const char* bankType, const char* version, const std::string& more) const {
        // The text in more goes last. Tests for the socket signer name SIGNPT there a second time
        // and count on that later value replacing the HTTP signer's port.
        return testsupport::BankDriver::InitText(bankType, version, m_bankPeer.Port(),
                                                 "CMDSTR=/bank ;SIGNPT=" + std::to_string(m_signer.Port()) +
                                                     " ;SIGNCT=text/sign ;" + more);
    }
    std::string SocketSignerPort() const { return std::to_string(m_socketSigner.Port()); }

    // Init and one request through the exports, on a fresh library.
    Outcome Run(const char* bankType, const char* version, const std::string& more, const std::string& message) {
        // The reset has to come first: make_unique alone would build the new driver while the old
        // one still existed, and the library would not start fresh.
        m_driver.reset();
        m_driver = std::make_unique<testsupport::BankDriver>();
        const testsupport::BankRun init = m_driver->Init(Init(bankType, version, more));
        // An Init failure comes back with rc still -1 and its text marked "Init: ", so it can be
        // told from an error of the request itself.
        if (init.result != 0) {
            Outcome failed;
            failed.error = "Init: " + init.error;
            return failed;
        }
        return Again(message);
    }
    // A further request on the same thread.
    Outcome Again(const std::string& message) {
        // Works on the current m_driver, so Run, or a test that builds the driver itself, must
        // come first.
        const testsupport::BankRun run = m_driver->Request("TRSCOD=T1", message);
        Outcome result;
        result.rc = run.result;
        result.error = run.error;
        // The driver's "(null)" becomes an empty string, so a test can check for a missing answer
        // by comparing with "".
        result.answer = run.answer == "(null)" ? std::string() : run.answer;
        return result;
    }
    // Sets the HTTP signer's script; the socket signer is scripted separately through
    // m_socketSigner.
    void SignerAnswers(int status, const std::string& body) {
        m_signer.Script({LoopbackHttpServer::Reply(status, body)});
    }
    // Shows the last request to reach the bank. After a request that sent nothing it would still
    // hold the earlier body, so such tests compare the number of requests instead.
    std::string BankGot() const { return BodyOf(m_bankPeer.LastRequest()); }
    // Searches the logs of the current driver; entries of a driver that Run has replaced are out
    // of reach.
    bool LogsHold(const std::string& part) const { return !m_driver->LogsWith(part).empty(); }
    std::string Dir() const { return m_tmp.Path(); }

    testsupport::ScopedTempDir m_tmp{"signedbanks"};
    // Declared before m_driver, so the variable is set before a driver can exist and is restored
    // after the driver is gone.
    testsupport::ScopedEnv m_install{"NORVABANK_INSTALL_PATH", NORVABANK_TEST_INSTALL_DIR};
    LoopbackHttpServer m_bankPeer;
    LoopbackHttpServer m_signer;
    SignServerPeer m_socketSigner;
    // Declared last and therefore destroyed first, even where TearDown has not run.
    std::unique_ptr<testsupport::BankDriver> m_driver;
};

// ---- HTTP signing server ----

TEST_F(SignedBankTest, HbcSignsHeadToBodyAndPutsTheSignElement) {
    SignerAnswers(500, "<result>0</result><sign>S1</sign>");  // any status: the body counts
    const std::string message = "<r><head>H</head><body>B</body><sign></sign></r>";
    const Outcome o = Run("HBC", "N", "", message);
    ASSERT_EQ(0, o.rc) << o.error;
    EXPECT_EQ("<ok/>", o.answer);
    // The signed text runs from <head> through </body>, both tags included; the sign element that
    // takes the result lies outside it.
    EXPECT_EQ("<head>H</head><body>B</body>", BodyOf(m_signer.LastRequest()));
    // The content type is the SIGNCT value from the init text.
    EXPECT_THAT(m_signer.LastRequest(), HasSubstr("Content-Type: text/sign\r\n"));
    EXPECT_EQ("<r><head>H</head><body>B</body><sign>S1</sign></r>", BankGot());
}

TEST_F(SignedBankTest, GwbSendsUtf8WithTheDeclarationChanged) {
    SignerAnswers(200, "<result>0</result><sign>S2</sign>");
    const std::string message = "<?xml version=\"1.0\" encoding=\"GBK\"?><r><head>中</head><body>B</body><sign></sign></r>";
    const std::string expected =
        Utf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><head>中</head><body>B</body><sign>S2</sign></r>");
    // NEWCOM false: the bank through the host's back end, the signer still over our HTTP.
    for (const char* newcom : {"true", "false"}) {
        SCOPED_TRACE(newcom);
        const Outcome o = Run("GWB", "N", std::string("NEWCOM=") + newcom, message);
        ASSERT_EQ(0, o.rc) << o.error;
        // The signer gets the text as the host passed it, still two bytes for the character, while
        // the bank gets UTF-8: for GWB the signing comes before the conversion. HRB and CDB below
        // do it the other way round.
        EXPECT_EQ("<head>中</head><body>B</body>", BodyOf(m_signer.LastRequest()));
        EXPECT_EQ(expected, BankGot());
    }
}

TEST_F(SignedBankTest, BsbAndHrbSendSignedMessagesCompressed) {
    SignerAnswers(200, "<result>0</result><sign>S3</sign>");
    // BSB signs the content of signOriData without its tags, so the signer sees just "D".
    Outcome o = Run("BSB", "N", "",
                    "<r><signOriData>D</signOriData><signData></signData></r>");
    ASSERT_EQ(0, o.rc) << o.error;
    EXPECT_EQ("D", BodyOf(m_signer.LastRequest()));
    EXPECT_EQ("<r><signOriData>D</signOriData><signData>S3</signData></r>", Unpack(BankGot()));

    // The connection count before the next request; an unchanged count afterwards shows that the
    // signer was not asked.
    const int asked = m_signer.Connections();
    o = Again("<r><KPXDATA>k</KPXDATA><x/></r>");  // nothing to sign: sent as it is
    ASSERT_EQ(0, o.rc) << o.error;
    EXPECT_EQ(asked, m_signer.Connections());
    EXPECT_EQ("<r><KPXDATA>k</KPXDATA><x/></r>", Unpack(BankGot()));

    // SIGNIP is required for HRB: the HrbNoSignIp row further down leaves it out and is refused.
    const std::string hrb = "SIGNIP=127.0.0.1 ;SERVIP=127.0.0.1";
    o = Run("HRB", "A", hrb,
            "<r><KPXDATA><SIGNFLAG>1</SIGNFLAG></KPXDATA><signDataField>中</signDataField></r>");
    ASSERT_EQ(0, o.rc) << o.error;
    // HRB uses its own content type although the init text says SIGNCT=text/sign.
    EXPECT_THAT(m_signer.LastRequest(), HasSubstr("Content-Type: INFOSEC_SIGN/1.0\r\n"));
    // HRB converts to UTF-8 first and signs the converted bytes.
    EXPECT_EQ(Utf8("中"), BodyOf(m_signer.LastRequest()));
    // The KPXDATA block with the SIGNFLAG is taken out before sending, and a signData element is
    // added straight after signDataField.
    EXPECT_EQ("<r><signDataField>中</signDataField><signData>S3</signData></r>", Unpack(BankGot()));

    // Here the message already has a signData element: its old value must be replaced, not joined
    // by a second element.
    o = Again("<r><KPXDATA><SIGNFLAG>1</SIGNFLAG></KPXDATA><signDataField>d</signDataField><signData>old</signData></r>");
    ASSERT_EQ(0, o.rc) << o.error;
    EXPECT_EQ("<r><signDataField>d</signDataField><signData>S3</signData></r>", Unpack(BankGot()));
}

TEST_F(SignedBankTest, CdrAppendsTheSignatureAndTurnsAFileIntoItsAnswer) {
    SignerAnswers(200, "<result>0</result><sign>ZZ</sign>");
    const std::string folder = Dir() + "/receipts";
    // The explicit length keeps the zero byte, at which a plain C string would end: 25 characters
    // of text and 3 binary bytes make 28, the size the log line below reports.
    const std::string pdf = std::string("%PDF-1.4 canary-PDF-bytes\0\x01\xff", 28);
    // Two answers for two requests: a plain text that must pass through unchanged, then a PDF that
    // must be wrapped and saved.
    m_bankPeer.Script({LoopbackHttpServer::Reply(200, "SUCCESS|x"), LoopbackHttpServer::Reply(200, pdf)});
    Outcome o = Run("CDR", "N", "DLPATH=" + folder, "<r>x</r>");
    ASSERT_EQ(0, o.rc) << o.error;
    EXPECT_EQ("<r>x</r>", BodyOf(m_signer.LastRequest()));
    // The signature follows the message directly, with no separator or element around it.
    EXPECT_EQ("<r>x</r>ZZ", BankGot());
    EXPECT_EQ("SUCCESS|x", o.answer);

    o = Again("<r>x</r>");
    ASSERT_EQ(0, o.rc) << o.error;
    EXPECT_EQ("00000000|<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<FILECONT>" + Base64Encode(pdf) +
                  "</FILECONT>\r\n<ERRMSG>Download Success</ERRMSG>\r\n</KPXDATA>",
              o.answer);
    // DLPATH became FLPATH; the file is written whole under its own name.
    EXPECT_EQ(pdf, testsupport::ReadFileBytes(folder + "/test.pdf"));
    // An empty read stands for no temporary file being left behind under this name.
    EXPECT_FALSE(testsupport::ReadFileBytes(folder + "/test.pdf.part").size());
    // The log gives the size of the file in place of its content. The two checks after it look for
    // the content in both forms, raw and Base64; 16 Base64 characters cover the first 12 bytes,
    // "%PDF-1.4 can".
    EXPECT_TRUE(LogsHold("文件内容日志中不显示(28字节)"));
    EXPECT_FALSE(LogsHold("canary-PDF"));
    EXPECT_FALSE(LogsHold(Base64Encode(pdf).substr(0, 16)));
}

// The receipt's temporary file is this request's own: a link planted under the old fixed name
// is never written through.
TEST_F(SignedBankTest, CdrNeverWritesThroughALinkPlantedInTheFolder) {
    SignerAnswers(200, "<result>0</result><sign>ZZ</sign>");
    const std::string folder = Dir() + "/receipts";
    // The folder must exist before the link can be put into it. The test above does not create its
    // folder and still finds the file there.
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    const std::string outside = Dir() + "/outside.txt";
    testsupport::WriteFileBytes(outside, "outside");
    ASSERT_EQ(0, symlink(outside.c_str(), (folder + "/test.pdf.part").c_str()));
    m_bankPeer.Script({LoopbackHttpServer::Reply(200, "%PDF-1.4 whole")});
    const Outcome o = Run("CDR", "N", "FLPATH=" + folder, "<r>x</r>");
    ASSERT_EQ(0, o.rc) << o.error;
    EXPECT_EQ(Norvabank::CdrFileAnswer("%PDF-1.4 whole"), o.answer);
    // The receipt must still arrive whole under its final name, so having the .part name occupied
    // does not stop the saving.
    EXPECT_EQ("%PDF-1.4 whole", testsupport::ReadFileBytes(folder + "/test.pdf"));
    // The target of the link keeps its content, which shows that the temporary file was not opened
    // through it.
    EXPECT_EQ("outside", testsupport::ReadFileBytes(outside));
}

TEST_F(SignedBankTest, CdrWithoutAFolderStillAnswersTheFile) {
    SignerAnswers(200, "<result>0</result><sign>ZZ</sign>");
    m_bankPeer.Script({LoopbackHttpServer::Reply(200, "%PDF-1.4")});
    const Outcome o = Run("CDR", "N", "", "<r>x</r>");
    ASSERT_EQ(0, o.rc) << o.error;
    // The host gets the same answer with or without a folder; the missing setting costs the saved
    // copy and leaves a log line.
    EXPECT_EQ(Norvabank::CdrFileAnswer("%PDF-1.4"), o.answer);
    EXPECT_TRUE(LogsHold("电子回单-未配置FLPATH,不保存test.pdf"));
}

TEST_F(SignedBankTest, CdrAfterAFailedSendWritesNothing) {
    SignerAnswers(200, "<result>0</result><sign>ZZ</sign>");
    const std::string folder = Dir() + "/none";
    m_bankPeer.Script({{"", 0, true}});  // the bank hangs up
    const Outcome o = Run("CDR", "N", "FLPATH=" + folder, "<r>x</r>");
    EXPECT_EQ(1, o.rc);
    EXPECT_THAT(o.error, HasSubstr("HTTP"));
    // The read gives an empty string where no file was written; the folder is not created by the
    // test either.
    EXPECT_EQ("", testsupport::ReadFileBytes(folder + "/test.pdf"));
}

TEST_F(SignedBankTest, CdbnSignsWithoutTheBlockOnNedsig) {
    // The CDB signer answers with the bare DN text, without result or sign elements. The & in it
    // is there to check the escaping to &amp; when the DN is put into the XML.
    SignerAnswers(200, Utf8("CN=企业,O=测试&1"));
    const std::string message =
        "<?xml version=\"1.0\" encoding=\"GBK\"?><Msg><KPXDATA><NEDSIG>1</NEDSIG></KPXDATA><a>中</a></Msg>";
    m_bankPeer.Script({LoopbackHttpServer::Reply(200, Utf8("<ans>好</ans>"))});
    // SIGPRM and URLPRM set the request paths of the signer and of the bank; URLPRM is used here
    // in place of the CMDSTR path from Init.
    Outcome o = Run("CDB", "N", "SIGPRM=/sign/dn ;URLPRM=/bank/cdb", message);
    ASSERT_EQ(0, o.rc) << o.error;
    // The bank's UTF-8 answer comes back to the host in the host's own encoding.
    EXPECT_EQ("<ans>好</ans>", o.answer);
    EXPECT_THAT(m_signer.LastRequest(), StartsWith("POST /sign/dn HTTP/1.1\r\n"));
    // The KPXDATA block is removed, the declaration changed and the text converted before signing,
    // so the signer sees the bank's message without the Signature element.
    EXPECT_EQ(Utf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Msg><a>中</a></Msg>"), BodyOf(m_signer.LastRequest()));
    EXPECT_THAT(m_bankPeer.LastRequest(), StartsWith("POST /bank/cdb HTTP/1.1\r\n"));
    EXPECT_EQ(Utf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Msg><a>中</a><Signature><DN>CN=企业,O=测试&amp;1</DN>"
                   "</Signature></Msg>"),
              BankGot());

    // With NEDSIG 0 the signer is left alone and the KPXDATA block stays in the message, but the
    // conversion to UTF-8 still takes place.
    const int asked = m_signer.Connections();
    o = Again("<Msg><KPXDATA><NEDSIG>0</NEDSIG></KPXDATA><a>中</a></Msg>");
    ASSERT_EQ(0, o.rc) << o.error;
    EXPECT_EQ(asked, m_signer.Connections());
    EXPECT_EQ(Utf8("<Msg><KPXDATA><NEDSIG>0</NEDSIG></KPXDATA><a>中</a></Msg>"), BankGot());

    // An empty message never sends the previous body again.
    const std::size_t sent = m_bankPeer.Requests().size();
    // The refusal comes before sending, so the number of bank requests must stay as it was.
    o = Again("");
    EXPECT_EQ(1, o.rc);
    EXPECT_EQ("预处理业务报文失败:请求报文为空！", o.error);
    EXPECT_EQ(sent, m_bankPeer.Requests().size());
}

// ---- socket signing server ----

TEST_F(SignedBankTest, CrcAndGxnSignTheNodeOnTheBankHost) {
    m_socketSigner.Answer(Mode::kWhole, "<msg><signed_data>SOCK</signed_data></msg>");
    // SIGNIP names another host: the signer is looked for on SERVIP.
    const std::string init = "SIGNIP=10.255.255.1 ;SIGNOD=<body>|</body> ;LABNOD=true ;RESNOD=<sign>|</sign>";
    for (const auto& [bankType, version] : {std::pair<const char*, const char*>{"CRC", "N"}, {"GXN", "A"}}) {
        SCOPED_TRACE(bankType);
        const Outcome o =
            Run(bankType, version, init + " ;SIGNPT=" + SocketSignerPort(), "<r><body>中文</body><sign/></r>");
        ASSERT_EQ(0, o.rc) << o.error;
        // The length counts bytes and includes the tags: 6 for <body>, 4 for the two characters
        // and 7 for </body> make 17.
        EXPECT_THAT(m_socketSigner.Requests().back(), HasSubstr("<origin_data_len>17</origin_data_len>"));
        // The empty element <sign/> is opened up to take the signature between the RESNOD tags.
        EXPECT_EQ("<r><body>中文</body><sign>SOCK</sign></r>", BankGot());
    }
}

// CZC asks the signer twice per request: once to sign the outgoing message and once to check the
// signature in the bank's answer.
TEST_F(SignedBankTest, CzcFramesTheSignedMessageAndChecksTheAnswer) {
    const std::string init = "SIGNIP=127.0.0.1 ;SIGNPT=" + SocketSignerPort() +
                             " ;SIGNOD=<body>|</body> ;RESNOD=<signData>|</signData>";
    // The order matters: the first reply signs the request, the second settles the check of the
    // bank's answer, where an empty error_no counts as success.
    m_socketSigner.Answers({{Mode::kWhole, "<msg><signed_data>SG</signed_data></msg>"},
                            {Mode::kWhole, "<msg><error_no></error_no></msg>"}});
    // The filler is sized so that the message reaches 1234 bytes after signing: the 2 stands for
    // the signature "SG" and the 8 for the closing "</p></r>".
    const std::string head = "<r><userName>abc123</userName><body>B</body><signData></signData><p>";
    // 1234 bytes once signed.
    const std::string message = head + std::string(1234 - head.size() - 2 - 8, 'x') + "</p></r>";
    const std::string signedXml = ReplaceAll(message, "<signData></signData>", "<signData>SG</signData>");
    // Guards the arithmetic above: if the head is edited wrongly, this fails before the frame
    // check can mislead.
    ASSERT_EQ(1234u, signedXml.size());
    const std::string reply = "<a><body>R</body><signData>BANKSIG</signData></a>";
    m_bankPeer.Script({LoopbackHttpServer::Reply(200, reply)});
    const Outcome o = Run("CZC", "A", init, message);
    ASSERT_EQ(0, o.rc) << o.error;
    EXPECT_EQ(reply, o.answer);
    // The frame is 20 characters: the length in 8 digits with leading zeros, then the user name
    // filled up with blanks to 12. The length is that of the signed message, without the frame.
    EXPECT_EQ("00001234abc123      " + signedXml, BankGot());
    const std::vector<std::string> asked = m_socketSigner.Requests();
    // Fatal, because the checks below index both entries.
    ASSERT_EQ(2u, asked.size());
    EXPECT_THAT(asked[0], HasSubstr("<msg_id>1005</msg_id>"));
    // What gets signed is the digest of the text inside <body>, without the tags, unlike the CRC
    // case above where LABNOD=true is set.
    EXPECT_THAT(asked[0], HasSubstr("<origin_data>" + Sha1Hex("B") + "</origin_data>"));
    EXPECT_THAT(asked[1], HasSubstr("<msg_id>1006</msg_id>"));
    // The second exchange carries the digest of the bank's own body "R" together with the bank's
    // signature, so it is the answer that gets checked and not the request again.
    EXPECT_THAT(asked[1], HasSubstr("<origin_data>" + Sha1Hex("R") + "</origin_data>"));
    EXPECT_THAT(asked[1], HasSubstr("<signed_data>BANKSIG</signed_data>"));
}

TEST(CzcFrameTest, LengthAndUserName) {
    // The user name element takes 27 characters (10 + 6 + 11), so the filler brings the whole to
    // 1234.
    const std::string xml1234 = "<userName>abc123</userName>" + std::string(1234 - 27, 'x');
    EXPECT_EQ("00001234abc123      ", Norvabank::CzcFrame(xml1234));
    // Without a userName element the 12 places stay blank and nothing is thrown.
    EXPECT_EQ("00000003            ", Norvabank::CzcFrame("<a>"));
    // Thirteen letters, one more than the 12 places: the name is refused, not cut.
    EXPECT_THROW(Norvabank::CzcFrame("<userName>abcdefghijklm</userName>"), TException);
}

// ---- plug-in ----

TEST_F(SignedBankTest, CupInsertsThePluginSignatureOnItsPath) {
    const std::string message = "<r><INFO>a</INFO><KPXDATA><URLPARAM>?x=1</URLPARAM></KPXDATA><INFO>b</INFO></r>";
    const Outcome o = Run("CUP", "N", "URLCFG=/cup/gw ;PRIKEY=canary-key ;ICCPWD=canary-icc", message);
    ASSERT_EQ(0, o.rc) << o.error;
    // The path is URLCFG alone; the URLPARAM in the message is not added to it.
    EXPECT_THAT(m_bankPeer.LastRequest(), StartsWith("POST /cup/gw HTTP/1.1\r\n"));
    const std::string got = BankGot();
    const std::size_t at = got.find("<SIGNED_MSG>");
    // Fatal, because at is used as a position in the substr calls below.
    ASSERT_NE(std::string::npos, at);
    // With two INFO elements in the message, the signature goes to the end of the first one.
    EXPECT_EQ(0u, got.find("<r><INFO>a<SIGNED_MSG>"));
    // Cuts out the signature element, including the 13 characters of its closing tag, and expects
    // the original message back, so the KPXDATA block must still be in it.
    EXPECT_EQ(ReplaceAll(got.substr(0, at) + got.substr(got.find("</SIGNED_MSG>") + 13), "", ""), message);
    EXPECT_FALSE(LogsHold("canary-key"));
    EXPECT_FALSE(LogsHold("canary-icc"));
}

TEST_F(SignedBankTest, CupLogsInWithSaveAndKeepsSecretsOutOfTheLog) {
    // The driver is built here and not by Run, because the back end's answer has to be scripted
    // before Login and Run would replace the driver.
    m_driver = std::make_unique<testsupport::BankDriver>();
    m_driver->ScriptBackEnd("[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=\nDCLGNPCKZ.INSSEQ=1\n");
    const std::string secrets = "LGNPWD=canary-lgn ;EYTPWD=canary-eyt ;ICCPWD=canary-icc ;PRIKEY=canary-key";
    ASSERT_EQ(0, m_driver->Init(Init("CUP", "N", "URLCFG=/cup ;" + secrets)).result);
    const testsupport::BankRun login =
        m_driver->Login("BNKTYP=CUP ;BNKVER=N ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(m_bankPeer.Port()) +
                        " ;LGNNAM=op ;LGNPWD=canary-lgn ;ICCPWD=canary-icc");
    ASSERT_EQ(0, login.result) << login.error;
    const std::vector<testsupport::BackEndExchange> exchanges = m_driver->BackEndExchanges();
    ASSERT_EQ(1u, exchanges.size());
    EXPECT_EQ("DCLGNPCK", exchanges[0].code);
    EXPECT_THAT(exchanges[0].document, HasSubstr("SAVE"));
    // Sends a request on the logged-in driver, so the log search below covers Init, login and
    // request together.
    ASSERT_EQ(0, Again("<r><INFO>x</INFO></r>").rc);
    // Without any log entries the searches below would pass without proving anything.
    ASSERT_FALSE(m_driver->Logs().empty());
    for (const char* canary : {"canary-lgn", "canary-eyt", "canary-icc", "canary-key"}) {
        EXPECT_FALSE(LogsHold(canary)) << canary;
    }

    // A closed front fails the login after the SAVE request.
    const unsigned short closed = testsupport::ClosedPort();
    // A second driver with its own back-end script, so the refused login does not build on the
    // session above.
    m_driver.reset();
    m_driver = std::make_unique<testsupport::BankDriver>();
    m_driver->ScriptBackEnd("[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=\nDCLGNPCKZ.INSSEQ=1\n");
    ASSERT_EQ(0, m_driver->Init(testsupport::BankDriver::InitText("CUP", "N", closed)).result);
    const testsupport::BankRun refused = m_driver->Login("BNKTYP=CUP ;BNKVER=N ;SERVIP=127.0.0.1 ;SENDPT=" +
                                                         std::to_string(closed) + " ;LGNNAM=op ;LGNPWD=p");
    EXPECT_EQ(1, refused.result);
    EXPECT_THAT(refused.error, StartsWith("检测与银行[CUP]的前置机连接异常"));
}

// ---- INFOSEC front ----

TEST_F(SignedBankTest, CqbHasTheBodySignedByTheFront) {
    // The CQB request is HTTP and does not end in </msg>, so the peer needs another rule for when
    // the request is complete and the answer is due.
    m_socketSigner.SetRequestEnd(SignServerPeer::HttpRequestEnd());
    m_socketSigner.Answer(Mode::kWhole, "HTTP/1.1 200 OK\r\n\r\n<result>0</result><sign>S</sign>");
    const Outcome o = Run("CQB", "N", "SIGNPT=" + SocketSignerPort(),
                          "<r><body> X </body></r>");
    ASSERT_EQ(0, o.rc) << o.error;
    // The blanks around X are trimmed before signing while the body tags are kept: 6 + 1 + 7 gives
    // the Content-Length of 14.
    EXPECT_EQ("POST / HTTP/1.1\r\nContent-Type: INFOSEC_SIGN/1.0\r\nContent-Length: 14\r\nExpect: 100-continue\r\n"
              "Connection: Keep-Alive\r\nHost: 127.0.0.1\r\n\r\n<body>X</body>",
              m_socketSigner.Requests().at(0));
    // The signature takes the place of the body text, and the blanks around it are gone as well.
    EXPECT_EQ("<r><body><signature>S</signature></body></r>", BankGot());

    // Every occurrence of the body text takes the signature.
    ASSERT_EQ(0, Again("<r><body>X</body><copy>X</copy></r>").rc);
    EXPECT_EQ("<r><body><signature>S</signature></body><copy><signature>S</signature></copy></r>", BankGot());
}

TEST_F(SignedBankTest, CupWithoutItsPluginSendsNothing) {
    // Points the install path at the empty test folder until the end of this body. It must come
    // before Run, which creates the driver. The message contains </INFO>, so the refusal cannot be
    // the one for a missing </INFO>.
    testsupport::ScopedEnv noPlugin("NORVABANK_INSTALL_PATH", Dir().c_str());
    const Outcome o = Run("CUP", "N", "URLCFG=/cup", "<r></INFO></r>");
    EXPECT_EQ(1, o.rc);
    EXPECT_THAT(o.error, StartsWith("预处理业务报文失败:调用SHA.dll错误 加载SHA.dll失败,原因:"));
    EXPECT_TRUE(m_bankPeer.Requests().empty());
}

// ---- failures: the host's text, result 1, nothing sent ----

struct FailureRow {
    // Shown in the trace when a row fails, since the rows share one test.
    const char* name;
    const char* bankType;
    const char* version;
    std::string init;       // beyond Init(); "@SOCK" stands for the socket signer's port
    std::string signer;     // the HTTP signer's 200 answer; "@CLOSE" drops the connection
    // Replies for the socket signer in order; an empty list leaves its script as it is.
    std::vector<SignServerPeer::Reply> socketSigner;
    std::string message;
    // Only the start is compared, because some texts go on with details such as a system error
    // code.
    std::string error;      // the host's text starts with this
};

// A signer answer that succeeds, so in rows using it the fault lies in the message or the init
// text.
const std::string kOk = "<result>0</result><sign>S</sign>";
// A message that is complete for both HBC and GWB, so in rows using it the fault lies in the
// signer's answer.
const std::string kHbcMsg = "<r><head>H</head><body>B</body><sign></sign></r>";

std::vector<FailureRow> FailureRows() {
    std::vector<FailureRow> rows;
    // Takes the row by value and moves it into the list.
    auto add = [&rows](FailureRow row) { rows.push_back(std::move(row)); };
    add({"HbcNoHead", "HBC", "N", "", kOk, {}, "<r><body>B</body><sign></sign></r>",
         "预处理业务报文失败:KPX后台的请求报文格式不正确"});
    // Both marks are present but in the wrong order, so finding them is not enough to have a range
    // to sign.
    add({"HbcBodyEndFirst", "HBC", "N", "", kOk, {}, "<r></body><head>H</head></r>",
         "预处理业务报文失败:KPX后台的请求报文格式不正确"});
    add({"HbcNoSignPlace", "HBC", "N", "", kOk, {}, "<r><head>H</head><body>B</body></r>",
         "预处理业务报文失败:签名位置<sign></sign>不存在"});
    // The result is compared exactly: " 0" with a leading blank is not taken as 0.
    add({"HbcResultWithBlank", "HBC", "N", "", "<result> 0</result><sign>S</sign>", {}, kHbcMsg,
         "预处理业务报文失败:签名失败"});
    add({"HbcResultZeroNoSign", "HBC", "N", "", "<result>0</result>", {}, kHbcMsg,
         "预处理业务报文失败:签名失败，签名数据为空！"});
    add({"HbcSignerCloses", "HBC", "N", "", "@CLOSE", {}, kHbcMsg, "预处理业务报文失败:"});
    add({"GwbNoSignPlace", "GWB", "N", "", kOk, {}, "<r><head>H</head></r>",
         "预处理业务报文失败:签名位置<sign></sign>不存在"});
    add({"GwbEmptySign", "GWB", "N", "", "<result>0</result><sign></sign>", {}, kHbcMsg,
         "预处理业务报文失败:签名返回的结构为空"});
    add({"BsbNoSignPlace", "BSB", "N", "", kOk, {}, "<r><signOriData>D</signOriData></r>",
         "预处理业务报文失败:签名位置<signData></signData>不存在"});
    add({"BsbRefused", "BSB", "N", "", "<result>1</result>", {},
         "<r><signOriData>D</signOriData><signData></signData></r>", "预处理业务报文失败:签名失败!"});
    add({"HrbNoPlace", "HRB", "A", "SIGNIP=127.0.0.1", kOk, {},
         "<r><KPXDATA><SIGNFLAG>1</SIGNFLAG></KPXDATA></r>", "预处理业务报文失败:签名位置</signDataField>不存在"});
    add({"HrbEmptySign", "HRB", "A", "SIGNIP=127.0.0.1", "<result>0</result><sign></sign>", {},
         "<r><KPXDATA><SIGNFLAG>1</SIGNFLAG></KPXDATA><signDataField>d</signDataField></r>",
         "预处理业务报文失败:签名返回失败"});
    // Same message as the row above but without SIGNIP; the host's text names SERVIP all the same.
    add({"HrbNoSignIp", "HRB", "A", "", kOk, {},
         "<r><KPXDATA><SIGNFLAG>1</SIGNFLAG></KPXDATA><signDataField>d</signDataField></r>",
         "预处理业务报文失败:设置通讯参数异常：参数SERVIP为空,请检查通讯参数预处理"});
    add({"CdrRefused", "CDR", "N", "", "<result>1</result>", {}, "<r/>",
         "预处理业务报文失败:签名失败：签名响应报文中result不为0"});
    add({"CdrEmptySign", "CDR", "N", "", "<result>0</result><sign></sign>", {}, "<r/>",
         "预处理业务报文失败:签名失败，签名数据为空！"});
    add({"CdbnNotXml", "CDB", "N", "", kOk, {}, "<a>", "预处理业务报文失败:加载XML数据失败"});
    add({"CdbnSignerSilent", "CDB", "N", "SIGPRM=/s", "", {},
         "<M><KPXDATA><NEDSIG>1</NEDSIG></KPXDATA></M>", "预处理业务报文失败:签名错误:签名失败，签名数据为空！"});
    // SIGNOD needs an opening and a closing tag with | between them; a single tag is refused.
    add({"CrcBadSignod", "CRC", "N", "SIGNPT=@SOCK ;SIGNOD=<body> ;RESNOD=<sign>|</sign>", kOk,
         {}, "<r><body>B</body><sign/></r>", "预处理业务报文失败:SIGNOD参数格式不正确！"});
    add({"CrcNoPlace", "CRC", "N", "SIGNPT=@SOCK ;SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign>",
         kOk, {}, "<r><body>B</body></r>", "预处理业务报文失败:签名位置<sign>不存在"});
    // SIGNTM=1 keeps the wait for the stalled signer short.
    add({"CrcSignerStalls", "CRC", "N",
         "SIGNPT=@SOCK ;SIGNTM=1 ;SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign>", kOk, {{Mode::kStall, ""}},
         "<r><body>B</body><sign/></r>", "预处理业务报文失败:从签名服务器获取数据失败(recv), "});
    // The signer does answer here, so the refusal comes from the 13-letter name that does not fit
    // the frame.
    add({"CzcLongUserName", "CZC", "A",
         "SIGNIP=127.0.0.1 ;SIGNPT=@SOCK ;SIGNOD=<body>|</body> ;RESNOD=<signData>|</signData>", kOk,
         {{Mode::kWhole, "<signed_data>SG</signed_data>"}},
         "<r><userName>abcdefghijklm</userName><body>B</body><signData></signData></r>",
         "预处理业务报文失败:企业机构标识过长！"});
    add({"CzcNoSignData", "CZC", "A",
         "SIGNIP=127.0.0.1 ;SIGNPT=@SOCK ;SIGNOD=<body>|</body> ;RESNOD=<signData>|</signData>", kOk,
         {{Mode::kWhole, "<signed_data>SG</signed_data>"}}, "<r><body>B</body></r>",
         "预处理业务报文失败:请求报文格式错误！"});
    add({"CupNoInfoEnd", "CUP", "N", "", kOk, {}, "<r>a</r>", "预处理业务报文失败:发送报文缺少</INFO>"});
    // The @@ERROR@@ and @@NULL@@ texts in this row and the next make the test plug-in fail in its
    // two ways: with an error text, and without any signature.
    add({"CupPluginError", "CUP", "N", "", kOk, {}, "<r>@@ERROR@@</INFO></r>",
         "预处理业务报文失败:签名报文时发生错误 @@@@####签名失败:测试错误"});
    add({"CupPluginNull", "CUP", "N", "", kOk, {}, "<r>@@NULL@@</INFO></r>",
         "预处理业务报文失败:签名失败，签名数据为空！"});
    // A body of blanks counts as no body, because the text is trimmed before it is looked at.
    add({"CqbNoBody", "CQB", "N", "SIGNPT=@SOCK", kOk, {}, "<r><body> </body></r>",
         "预处理业务报文失败:签名失败 签名位置<body>不存在"});
    // When the front refuses, its TITLE text is passed on to the host behind the fixed prefix.
    add({"CqbRefused", "CQB", "N", "SIGNPT=@SOCK", kOk,
         {{Mode::kWhole, "<result>1</result><TITLE>无权限</TITLE>"}}, "<r><body>X</body></r>",
         "预处理业务报文失败:签名失败  签名结果错误:无权限"});
    add({"CqbSilent", "CQB", "N", "SIGNPT=@SOCK", kOk, {{Mode::kWhole, ""}}, "<r><body>X</body></r>",
         "预处理业务报文失败:签名失败  签名结果错误:"});
    // The answer is complete, yet the request fails when TIMOUT runs out, because the front keeps
    // the connection open.
    add({"CqbHoldsOpen", "CQB", "N", "SIGNPT=@SOCK ;TIMOUT=1", kOk,
         {{Mode::kAnswerThenHold, "<result>0</result><sign>S</sign>"}}, "<r><body>X</body></r>",
         "预处理业务报文失败:签名失败 从签名服务器接收数据失败(recv)[错误码:"});
    return rows;
}

TEST_F(SignedBankTest, FailuresSendNothing) {
    for (FailureRow& row : FailureRows()) {
        SCOPED_TRACE(row.name);
        // A table row holds plain text, so "@CLOSE" is turned here into the scripted reply that
        // drops the connection.
        if (row.signer == "@CLOSE") {
            m_signer.Script({{"", 0, true}});
        } else {
            SignerAnswers(200, row.signer);
        }
        if (std::string(row.bankType) == "CQB") m_socketSigner.SetRequestEnd(SignServerPeer::HttpRequestEnd());
        if (!row.socketSigner.empty()) m_socketSigner.Answers(row.socketSigner);
        // The bank peer lives through all rows, so the count is taken before each row and must be
        // the same after it.
        const std::size_t before = m_bankPeer.Requests().size();
        // The signer's port is not known until the fixture runs, so @SOCK is filled in here and
        // not in the table.
        const Outcome o =
            Run(row.bankType, row.version, ReplaceAll(row.init, "@SOCK", SocketSignerPort()), row.message);
        // Exactly 1, not merely non-zero: an Init that failed would give -1 and must not count as
        // the expected refusal.
        EXPECT_EQ(1, o.rc);
        EXPECT_THAT(o.error, StartsWith(row.error));
        EXPECT_EQ(before, m_bankPeer.Requests().size());
        // Puts back the rule that a request ends with the 6 characters of </msg>; otherwise the
        // HTTP rule of a CQB row would stay in force for the rows after it.
        m_socketSigner.SetRequestEnd([](const std::string& r) { return r.size() >= 6 && r.substr(r.size() - 6) == "</msg>"; });
    }
}

// Unlike the table above, these requests do reach the bank; it is the bank's answer that makes
// them fail.
TEST_F(SignedBankTest, AnswerChecksFailTheRequest) {
    // CZC: a reply without signData is not handed to the host.
    m_socketSigner.Answer(Mode::kWhole, "<signed_data>SG</signed_data>");
    m_bankPeer.Script({LoopbackHttpServer::Reply(200, "<a><body>R</body></a>")});
    const std::string czc = "SIGNIP=127.0.0.1 ;SIGNPT=" + SocketSignerPort() +
                            " ;SIGNOD=<body>|</body> ;RESNOD=<signData>|</signData>";
    Outcome o = Run("CZC", "A", czc,
                    "<r><body>B</body><signData></signData></r>");
    EXPECT_EQ(1, o.rc);
    // The prefix speaks of handling the returned message, which sets these errors apart from those
    // raised before sending.
    EXPECT_EQ("返回业务报文处理失败,原因： 银行返回报文签名内容为空！", o.error);
    // The rejected reply must not reach the host next to the error.
    EXPECT_EQ("", o.answer);

    // A blank answer of the bank.
    SignerAnswers(200, kOk);
    // An answer made up of blanks is treated like an empty one, although the HTTP status is 200.
    m_bankPeer.Script({LoopbackHttpServer::Reply(200, "   ")});
    o = Run("HBC", "N", "", kHbcMsg);
    EXPECT_EQ(1, o.rc);
    EXPECT_THAT(o.error, HasSubstr("银行返回的报文为空"));
}

}  // namespace

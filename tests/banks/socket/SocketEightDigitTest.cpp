// The eight-digit-head adapters (ZJR, GDB, SXN) through the exports against the bank simulator:
// frames, the ZJR file steps and the failures, each with its text.
#include <gmock/gmock.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "LoginKeysFixture.h"
#include "SocketBankRows.h"
#include "banks/socket/CZjrBank.h"
#include "foundation/Base64.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::FailureRow;
using sockettest::FrameRow;
using sockettest::kCheckOk;
using sockettest::kSm4KeyBytes;
using sockettest::kSm4Prjpri;
using sockettest::LoginKeysTest;

// 9 bytes of opening tag, 104 of filler and 10 of closing tag make 123. Three different digits in
// the head would show a wrong digit order or a count that includes the control block.
const std::string k123 = "<service>" + std::string(104, 'x') + "</service>";  // 123 bytes
const std::string kNoFileBlock = "<KPXDATA><FILEFLAG>0</FILEFLAG></KPXDATA>";
// 24 characters of Base64 ending in "==" stand for 16 bytes, one SM4 block. A 16-byte message
// therefore gains no padding block.
const std::string kSm4Cipher = "aB7fNNIGll6Gs+lPU25CRg==";  // Base64 of the test key under itself
const std::string kPre = "预处理业务报文失败:";
const std::string kPost = "返回业务报文处理失败,原因： ";

class EightDigitTest : public LoginKeysTest {
protected:
    // SXN needs the key its login stores.
    void LoginSxn() {
        // The key arrives in the PRJPRI field of the check's answer. The adapter has to keep it
        // from here on, as later requests do not carry it.
        ScriptBackEnd(std::string(kCheckOk) + "LGNCHECKZ.RETCOD=0\nLGNCHECKZ.PRJPRI=" + kSm4Prjpri + "\n");
        // A failed ASSERT leaves only this helper; the calling test goes on and then fails at its
        // request.
        ASSERT_EQ(0, LoginWith("BNKTYP=SXN")) << Err();
    }
};

// The columns after the version are the host's request, the bytes the bank must get, the bank's
// answer and the text the host must get. ZJR counts after cutting its control block, even when the
// block occurs twice. An offer with FileFlg 2 changes nothing unless the request asked for a
// download. GDB adds no head and cuts no block, yet its answer's head is read and removed. SXN
// gets its own cipher text back, so one constant serves both directions.
const FrameRow kFrames[] = {
    {"ZjrHeadCountsTheMessageAfterTheCut", "ZJR", "N", kNoFileBlock + k123, "00000123" + k123,
     "00000010<service/>", "<service/>"},
    {"ZjrRepeatedBlockGoesEntirely", "ZJR", "N", kNoFileBlock + "<a/>" + kNoFileBlock, "00000004<a/>",
     "00000004<b/>", "<b/>"},
    {"ZjrFileOfferWithoutDownloadRequestUnchanged", "ZJR", "N", kNoFileBlock + "<a/>", "00000004<a/>",
     "00000039<service><FileFlg>2</FileFlg></service>", "<service><FileFlg>2</FileFlg></service>"},
    {"GdbSendsTheHostTextUnchanged", "GDB", "N", kNoFileBlock + "abc", kNoFileBlock + "abc", "00000004<a/>",
     "<a/>"},
    {"SxnEnciphersTheWholeMessage", "SXN", "A", kSm4KeyBytes, "00000024" + kSm4Cipher, "00000024" + kSm4Cipher,
     kSm4KeyBytes},
};

class EightDigitFramesTest : public sockettest::SocketRowsTest<EightDigitTest>,
                             public ::testing::WithParamInterface<FrameRow> {};

TEST_P(EightDigitFramesTest, BankGetsTheFrameAndHostTheAnswer) {
    const FrameRow& row = GetParam();
    // The login runs as a callback, because the row helper does the starting and the asking
    // itself. The ZJR and GDB rows need no login.
    RunFrameRow(row, [&] {
        if (std::string(row.bank) == "SXN") LoginSxn();
    });
}

INSTANTIATE_TEST_SUITE_P(, EightDigitFramesTest, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// The flag comes last with a default, so a row that needs no login simply omits it.
// SxnBeforeAnyLogin depends on that default: its failure is the missing key.
struct LoginFailureRow {
    FailureRow row;
    bool login = false;  // SXN logs in first
};

// Hands over to the wrapped row's printer, so that a failing test shows a readable row and not a
// dump of bytes.
void PrintTo(const LoginFailureRow& row, std::ostream* os) { PrintTo(row.row, os); }

// Rows with an empty step list must fail before the bank is reached, the others while reading or
// handling the answer. Two blanks under a correct head 00000002 count as an empty answer.
// "0000x004" has the right width but is no number, so it fails as a head error, like a head cut
// short. ZjrDownloadedFileMissing meets both conditions for a download, request flag 2 and answer
// flag 2, and fails only for want of the file. In SxnAnswerNotBase64 the frame is correct and
// decoding the body fails.
const LoginFailureRow kFailures[] = {
    {{"ZjrWithoutControlBlock", "ZJR", "N", "", k123, {},
      kPre + "[PreRequestSendDataHandle]: 请求报文格式不对!"}},
    {{"ZjrUploadNameNotPlain", "ZJR", "N", "",
      "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>../x</FILENAME><FILECONT>eA==</FILECONT></KPXDATA><a/>", {}, kPre}},
    {{"ZjrDownloadNameNotPlain", "ZJR", "N", "",
      "<KPXDATA><FILEFLAG>2</FILEFLAG><FILENAME>a/b</FILENAME></KPXDATA><a/>", {}, kPre}},
    {{"ZjrBlankAnswer", "ZJR", "N", "", kNoFileBlock + "<a/>", {Expect("00000004<a/>"), peers::Send("00000002  ")},
      kPost + "响应报文为空"}},
    {{"ZjrEarlyClose", "ZJR", "N", "", kNoFileBlock + "<a/>", {Expect("00000004<a/>"), peers::Close()},
      "接收报文头出错:"}},
    {{"ZjrShortHead", "ZJR", "N", "", kNoFileBlock + "<a/>",
      {Expect("00000004<a/>"), peers::Send("0000"), peers::Close()}, "接收报文头出错:"}},
    {{"ZjrLengthNotDigits", "ZJR", "N", "", kNoFileBlock + "<a/>",
      {Expect("00000004<a/>"), peers::Send("0000x004<a/>"), peers::Close()}, "接收报文头出错:"}},
    {{"ZjrDownloadedFileMissing", "ZJR", "N", "",
      "<KPXDATA><FILEFLAG>2</FILEFLAG><FILENAME>none.txt</FILENAME></KPXDATA><a/>",
      {Expect("00000004<a/>"), peers::Send("00000039<service><FileFlg>2</FileFlg></service>")}, kPost}},
    {{"GdbEmptyBody", "GDB", "N", "", "abc", {Expect("abc"), peers::Send("00000000")},
      "返回业务报文处理失败"}},
    {{"SxnBeforeAnyLogin", "SXN", "A", "", "abc", {}, kPre + "对业务请求报文加密失败！错误原因："}},
    {{"SxnAnswerOfEightBytes", "SXN", "A", "", kSm4KeyBytes,
      {Expect("00000024" + kSm4Cipher), peers::Send("00000000")}, kPost + "银行返回报文长度有误！"}, true},
    {{"SxnAnswerNotBase64", "SXN", "A", "", kSm4KeyBytes,
      {Expect("00000024" + kSm4Cipher), peers::Send("00000004!!!!")}, kPost}, true},
};

class EightDigitFailuresTest : public sockettest::SocketRowsTest<EightDigitTest>,
                               public ::testing::WithParamInterface<LoginFailureRow> {};

TEST_P(EightDigitFailuresTest, FailsWithItsText) {
    const LoginFailureRow& row = GetParam();
    // The login flag is read from the wrapper; the helper itself sees only the inner row.
    RunFailureRow(row.row, [&] {
        if (row.login) LoginSxn();
    });
}

INSTANTIATE_TEST_SUITE_P(, EightDigitFailuresTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.row.name); });

// The content travels as Base64 inside the control block and must lie decoded in the FLPATH
// folder. The bank gets only the four bytes left once the block is cut.
TEST_F(EightDigitTest, ZjrUploadGoesToFlpathBeforeTheMessage) {
    TcpBankSimulator bank;
    bank.Script({Expect("00000004<a/>"), peers::Send("00000004<b/>")});
    ASSERT_EQ(0, Start("ZJR", "N", bank.Port())) << Err();
    const std::string request = "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>pay.txt</FILENAME><FILECONT>" +
                                Base64Encode("CANARY-UPLOAD") + "</FILECONT></KPXDATA><a/>";
    std::string answer;
    ASSERT_EQ(0, Ask(request, &answer)) << Err();
    EXPECT_EQ("CANARY-UPLOAD", testsupport::ReadFileBytes(Fl() + "/pay.txt"));
    EXPECT_EQ("", bank.Mismatch());
}

// With UPPATH set, the upload lands there and not under FLPATH. "eA==" is Base64 for the single
// byte "x".
TEST_F(EightDigitTest, ZjrUploadWithUppathGoesUnderIt) {
    TcpBankSimulator bank;
    bank.Script({Expect("00000004<a/>"), peers::Send("00000004<b/>")});
    ASSERT_EQ(0, Start("ZJR", "N", bank.Port(), "UPPATH=" + Up())) << Err();
    const std::string request =
        "<KPXDATA><FILEFLAG>1</FILEFLAG><FILENAME>pay.txt</FILENAME><FILECONT>eA==</FILECONT></KPXDATA><a/>";
    std::string answer;
    ASSERT_EQ(0, Ask(request, &answer)) << Err();
    EXPECT_EQ("x", testsupport::ReadFileBytes(Up() + "/pay.txt"));
}

// The request names the file and the answer only confirms it with FileFlg 2, so the name has to be
// remembered between sending and receiving. The file block is then put in front of the closing
// service tag.
TEST_F(EightDigitTest, ZjrDownloadGoesBeforeTheServiceEndAndStaysOutOfTheLog) {
    testsupport::WriteFileBytes(Dl() + "/d.txt", "CANARY-FILE");
    const std::string offer = "<service><FileFlg>2</FileFlg></service>";
    TcpBankSimulator bank;
    bank.Script({Expect("00000004<a/>"), peers::Send("00000039" + offer)});
    ASSERT_EQ(0, Start("ZJR", "N", bank.Port())) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<KPXDATA><FILEFLAG>2</FILEFLAG><FILENAME>d.txt</FILENAME></KPXDATA><a/>", &answer)) << Err();
    // The host's text carries no eight-digit head and is longer than the 39 bytes the bank
    // announced, since the block is added after the frame has been read.
    EXPECT_EQ("<service><FileFlg>2</FileFlg>" + Norvabank::CZjrBank::BuildFileAnswer(0, "CANARY-FILE", "") +
                  "\r\n</service>",
              answer);
    // The block is spelled out here in full because the check above builds its expected text with
    // the adapter's own function and would not notice a change of layout.
    EXPECT_EQ("\r\n<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<ERRMSG></ERRMSG>\r\n<FILECONT>" + Base64Encode("CANARY-FILE") +
                  "</FILECONT>\r\n</KPXDATA>",
              Norvabank::CZjrBank::BuildFileAnswer(0, "CANARY-FILE", ""));
    EXPECT_EQ("CANARY-FILE", testsupport::ReadFileBytes(Fl() + "/d.txt"));  // the copy stays
    const std::string logs = AllLogs();
    EXPECT_EQ(std::string::npos, logs.find(Base64Encode("CANARY-FILE")));
    // Shows that the answer was logged at all; otherwise the missing content would prove nothing.
    EXPECT_NE(std::string::npos, logs.find("[PostRev Response]"));
}

// The first request asks for d.txt and loses its connection, so the remembered name is never used
// up. The second asks for no file but gets an offer: a name left over would fetch d.txt, which
// lies ready in the download folder. The offer must come back unchanged and no copy may appear
// under FLPATH.
TEST_F(EightDigitTest, ZjrFailedRequestLeavesNoDownloadForTheNext) {
    testsupport::WriteFileBytes(Dl() + "/d.txt", "data");
    const std::string offer = "<service><FileFlg>2</FileFlg></service>";
    TcpBankSimulator bank;
    // One script per connection, in the order of the requests: the first ends without an answer,
    // the second offers a file.
    bank.Script({Expect("00000004<a/>"), peers::Close()});
    bank.Script({Expect("00000004<a/>"), peers::Send("00000039" + offer)});
    ASSERT_EQ(0, Start("ZJR", "N", bank.Port())) << Err();
    std::string answer;
    EXPECT_NE(0, Ask("<KPXDATA><FILEFLAG>2</FILEFLAG><FILENAME>d.txt</FILENAME></KPXDATA><a/>", &answer));
    ASSERT_EQ(0, Ask(kNoFileBlock + "<a/>", &answer)) << Err();
    EXPECT_EQ(offer, answer);
    EXPECT_NE(0, ::access((Fl() + "/d.txt").c_str(), F_OK));
}

}  // namespace

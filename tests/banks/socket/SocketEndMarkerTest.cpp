// The end-marker adapters (JHB, HXB, BHB; the set-up of CCB N and MZH) through the exports
// against the bank simulator: frames, receipts from a second port or a local folder, failures.
#include <gmock/gmock.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "SocketBankRows.h"
#include "banks/socket/CBhbBank.h"
#include "banks/socket/CCcbnBank.h"
#include "banks/socket/CHxbBank.h"
#include "banks/socket/CJhbBank.h"
#include "banks/socket/CMzhBank.h"
#include "channels/CSocketConnect.h"
#include "foundation/Base64.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::FailureRow;
using sockettest::FrameRow;
using sockettest::SocketBanksTest;
using ::testing::HasSubstr;

const std::string kPre = "预处理业务报文失败:";

// JHB sends the content of CIPHEDAT as it stands: "QUJD" is valid Base64 but is not decoded. HXB
// hands the closing "@@@@" on to the host as part of the answer. The BHB row has a KPXDATA block
// without ELREFLAG, which must be treated as business text and not as a receipt request.
const FrameRow kFrames[] = {
    {"JhbSendsOnlyTheCipherText", "JHB", "N", "<KPXDATA><CIPHEDAT>QUJD</CIPHEDAT></KPXDATA><x/>", "QUJD",
     "<root>ok</root>", "<root>ok</root>"},
    {"HxbUnchangedBothWays", "HXB", "N", "<a>1</a>", "<a>1</a>", "<b>2</b>@@@@", "<b>2</b>@@@@"},
    {"BhbBusinessUnchanged", "BHB", "A", "<KPXDATA><X>1</X></KPXDATA><CBHB>q</CBHB>",
     "<KPXDATA><X>1</X></KPXDATA><CBHB>q</CBHB>", "<CBHB>a</CBHB>", "<CBHB>a</CBHB>"},
};

class EndMarkerFramesTest : public sockettest::SocketRowsTest<SocketBanksTest>,
                            public ::testing::WithParamInterface<FrameRow> {};

TEST_P(EndMarkerFramesTest, BankGetsTheTextAndHostTheAnswer) { RunFrameRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, EndMarkerFramesTest, ::testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// The HXB bank stays on the line after "<b/>", so only the timeout can end the read; the JHB and
// BHB banks close instead. The receipt rows have no bank steps because they fail on the request or
// on the local folder. BhbReceiptWithoutName sets FILEPT so that it gets past the check that
// BhbReceiptWithoutFilept fails. A row with an empty text names no particular message.
const FailureRow kFailures[] = {
    {"JhbWithoutCipherText", "JHB", "N", "", "<KPXDATA><CIPHEDAT></CIPHEDAT></KPXDATA>", {},
     kPre + "处理发送报文错误 请求报文中无请求密文数据"},
    {"JhbAnswerWithoutEndMarker", "JHB", "N", "", "<KPXDATA><CIPHEDAT>x</CIPHEDAT></KPXDATA>",
     {Expect("x"), peers::Send("<root>"), peers::Close()}, ""},
    {"HxbAnswerWithoutEndMarkerTimesOut", "HXB", "N", "TIMOUT=200", "<a/>", {Expect("<a/>"), peers::Send("<b/>"),
     peers::Delay(120000)}, ""},
    {"HxbReceiptWithoutName", "HXB", "N", "", "<BUSTYP>DOWNLOADFILE</BUSTYP>", {}, "请求报文中FILNAM为空"},
    {"HxbReceiptMissingLocally", "HXB", "N", "", "<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>r.pdf</FILNAM>", {},
     "电子回单-r.pdf不存在"},
    {"HxbReceiptNameNotPlain", "HXB", "N", "", "<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>../r.pdf</FILNAM>", {}, ""},
    {"BhbReceiptWithoutFilept", "BHB", "A", "", "<KPXDATA><ELREFLAG>1</ELREFLAG><FILENAME>r.pdf</FILENAME></KPXDATA>",
     {}, "发送到对方银行失败,原因:参数FILEPT为空,请检查"},
    {"BhbReceiptWithoutName", "BHB", "A", "FILEPT=1", "<KPXDATA><ELREFLAG>1</ELREFLAG></KPXDATA>", {},
     kPre + "电子回单下载请求文件名不能为空！"},
    {"BhbAnswerWithoutEndMarker", "BHB", "A", "", "<CBHB>q</CBHB>",
     {Expect("<CBHB>q</CBHB>"), peers::Send("<CBHB>"), peers::Close()}, ""},
};

class EndMarkerFailuresTest : public sockettest::SocketRowsTest<SocketBanksTest>,
                              public ::testing::WithParamInterface<FailureRow> {};

TEST_P(EndMarkerFailuresTest, FailsWithItsText) { RunFailureRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(, EndMarkerFailuresTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// Returns the receive buffer size set on the bank's socket, or 0 when the connection is no socket
// or carries no options. It looks at the first option only, so an adapter that puts another option
// in front fails the checks here.
int ReceiveBufferOption(CBaseBank& bank) {
    auto* socket = dynamic_cast<CSocketConnect*>(bank.GetConnect());
    if (!socket || socket->GetSocketOptions().empty()) return 0;
    const SocketOption& option = socket->GetSocketOptions().front();
    EXPECT_EQ(SOL_SOCKET, option.level);
    EXPECT_EQ(SO_RCVBUF, option.optionName);
    EXPECT_EQ(4, option.valueLength);
    int value = 0;
    // The value is held as raw bytes, so it is copied into an int instead of being read through a
    // cast pointer.
    std::memcpy(&value, option.value, sizeof value);
    return value;
}

// The banks are only constructed, never started: the options must be in place from the constructor
// on. JHB sets none, which the helper reports as 0.
TEST_F(SocketBanksTest, ReceiveBufferOptionsOfTheEndMarkerAdapters) {
    Norvabank::CCcbnBank ccbn(2);
    CHxbBank hxb(2);
    Norvabank::CMzhBank mzh(2);
    Norvabank::CJhbBank jhb(2);
    EXPECT_EQ(30720, ReceiveBufferOption(ccbn));
    EXPECT_EQ(10240, ReceiveBufferOption(hxb));
    EXPECT_EQ(10240, ReceiveBufferOption(mzh));
    EXPECT_EQ(0, ReceiveBufferOption(jhb));
}

const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"GBK\"?>";

// Builds the full expected answer, with its line breaks and tabs, because the tests compare the
// whole text. Unlike the BHB answer, the root follows the XML head with no line break.
std::string HxbAnswer(const std::string& name, const std::string& content) {
    return kXmlHead + "<root>\r\n\t<KPXDATA>\r\n\t\t<RETCOD>0</RETCOD>\r\n\t\t<ERRMSG></ERRMSG>\r\n\t\t<FILNAM>" + name +
           "</FILNAM>\r\n\t\t<FILCOT>" + Base64Encode(content) + "</FILCOT>\r\n\t</KPXDATA>\r\n</root>";
}

// The folder holds R.pdf and the host asks for r.pdf: the name is matched without regard to case,
// and the answer gives the name as it is on disk.
TEST_F(SocketBanksTest, HxbReceiptFromTheFolderWithoutTheBank) {
    testsupport::WriteFileBytes(Fl() + "/R.pdf", "CANARY-RECEIPT");
    // No simulator stands behind port 1, so a request that tried to reach the bank would fail.
    ASSERT_EQ(0, Start("HXB", "N", 1)) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>r.pdf</FILNAM>", &answer)) << Err();
    EXPECT_EQ(HxbAnswer("R.pdf", "CANARY-RECEIPT"), answer);
    for (const auto& entry : Logs()) EXPECT_THAT(entry.text, ::testing::Not(HasSubstr(Base64Encode("CANARY-RECEIPT"))));
}

// The receipt lies only in the download folder. With FLPATH blank it must still be found, so the
// lookup has to use DLPATH instead.
TEST_F(SocketBanksTest, HxbWithoutFlpathMovesDlpathThere) {
    testsupport::WriteFileBytes(Dl() + "/r.pdf", "x");
    ASSERT_EQ(0, Start("HXB", "N", 1, "FLPATH=")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<BUSTYP>DOWNLOADFILE</BUSTYP><FILNAM>r.pdf</FILNAM>", &answer)) << Err();
    EXPECT_EQ(HxbAnswer("r.pdf", "x"), answer);
}

// With empty content the FILECONT element is left out entirely, not written empty. The failure
// answers have this form.
std::string BhbAnswer(int rc, const std::string& msg, const std::string& name, const std::string& content) {
    std::string text = kXmlHead + "\r\n<KPXDATA>\r\n<RETCOD>" + std::to_string(rc) + "</RETCOD>\r\n<ERRMSG>" + msg +
                       "</ERRMSG>\r\n<FILENAME>" + name + "</FILENAME>";
    if (!content.empty()) text += "\r\n<FILECONT>" + Base64Encode(content) + "</FILECONT>";
    return text + "\r\n</KPXDATA>";
}

// Gives BHB two peers: the receipt port that FILEPT names and the business port. A request that
// takes the wrong way meets a simulator with no script for it.
class BhbReceiptTest : public SocketBanksTest {
protected:
    // The base set-up runs first because m_dir is needed for the download folder. The simulators
    // are members and so have their ports before this runs.
    void SetUp() override {
        SocketBanksTest::SetUp();
        ::mkdir((m_dir + "/dow").c_str(), 0700);
        ASSERT_EQ(0, Start("BHB", "A", m_business.Port(),
                           "FILEPT=" + std::to_string(m_receipts.Port()) + " ;DOWPTH=" + m_dir + "/dow"))
            << Err();
    }
    // Expects result 0 even when the receipt cannot be had, since such failures are reported
    // inside the answer's RETCOD. The receipt port gets only the REQDATA text, here R01.
    std::string Receipt(const std::string& name) {
        std::string answer;
        EXPECT_EQ(0, Ask("<KPXDATA><ELREFLAG>1</ELREFLAG><FILENAME>" + name +
                             "</FILENAME><REQDATA>R01</REQDATA></KPXDATA>",
                         &answer))
            << Err();
        return answer;
    }
    TcpBankSimulator m_business;
    TcpBankSimulator m_receipts;
};

// The last six of the twelve status characters are the code, and 000000 means the file is ready.
// It is then taken from the download folder of the fixture and kept under DOWPTH.
TEST_F(BhbReceiptTest, StatusOkFetchesIntoTheDatedFolderThenBusinessGoesToSendpt) {
    testsupport::WriteFileBytes(Dl() + "/r.pdf", "CANARY-RECEIPT");
    m_receipts.Script({Expect("R01"), peers::Send("ABCDEF000000")});
    m_business.Script({Expect("<CBHB>q</CBHB>"), peers::Send("<CBHB>a</CBHB>")});
    EXPECT_EQ(BhbAnswer(0, "", "r.pdf", "CANARY-RECEIPT"), Receipt("r.pdf"));
    // The day in this path is a constant, so the test needs the fixture to run the adapter on a
    // fixed day.
    EXPECT_EQ("CANARY-RECEIPT", testsupport::ReadFileBytes(m_dir + "/dow/20261221/download/r.pdf"));
    std::string answer;
    // A business request after a receipt goes to the business port again: the switch to FILEPT
    // lasts for one request.
    ASSERT_EQ(0, Ask("<CBHB>q</CBHB>", &answer)) << Err();
    EXPECT_EQ("<CBHB>a</CBHB>", answer);
    EXPECT_EQ("", m_receipts.Mismatch());
    EXPECT_EQ("", m_business.Mismatch());
    for (const auto& entry : Logs()) EXPECT_THAT(entry.text, ::testing::Not(HasSubstr(Base64Encode("CANARY-RECEIPT"))));
}

// Three connections, three reasons: a code other than 000000, which becomes ERRMSG; a status of
// eleven characters; and a good status whose file, none.pdf, is not there to fetch.
TEST_F(BhbReceiptTest, StatusFailuresAreAnsweredNotRaised) {
    m_receipts.Script({Expect("R01"), peers::Send("ABCDEF000001")});
    m_receipts.Script({Expect("R01"), peers::Send("ABCDE000000")});
    m_receipts.Script({Expect("R01"), peers::Send("ABCDEF000000")});
    EXPECT_EQ(BhbAnswer(1, "000001", "r.pdf", ""), Receipt("r.pdf"));
    // A status shorter than twelve characters holds no code: ERRMSG stays empty.
    EXPECT_EQ(BhbAnswer(1, "", "r.pdf", ""), Receipt("r.pdf"));
    EXPECT_THAT(Receipt("none.pdf"), HasSubstr("<RETCOD>1</RETCOD>"));
    EXPECT_EQ("", m_receipts.Mismatch());
    // A failed receipt must not be sent on to the business port as if it were ordinary text.
    EXPECT_EQ(0, m_business.Accepted());
}

}  // namespace

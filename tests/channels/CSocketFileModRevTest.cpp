/*
 * Checks the fixed 111-byte packet head by itself, then runs the two file strategies through a
 * connector against a scripted bank. The first packet's head tells whether files follow: kind F
 * with a count above zero announces them, kind M does not. The strategy answers packets of a file
 * transfer, and the script compares those answers. The two strategies differ in what the reply
 * holds, and the keep setting changes it again.
 */
#include "channels/CSocketFileModRev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SocketTestSupport.h"
#include "channels/CSocketFileFlagRev.h"
#include "channels/FilePacketHead.h"

namespace {

using peers::Close;
using peers::Expect;
using peers::ExpectClose;
using peers::FileHead;
using peers::FilePacket;
using peers::Send;
using peers::SendChunks;
using peers::Step;
using sockettest::Outcome;
using testing::StartsWith;

const std::string kRequest = "CCB REQUEST";

// The differing texts and numbers expose a parser that mixes up offsets. The length stays at its
// default here, so tests that need a certain length on the wire set it themselves.
FileHead Head(const std::string& kind, const std::string& count, const std::string& third = "T001") {
    FileHead h;
    h.code = "P0000001";
    h.second = "2";
    h.third = third;
    h.result = "999";
    h.kind = kind;
    h.count = count;
    h.number2 = "7";
    h.number4 = "9";
    h.flag = "Y";
    h.text = "payroll.txt";
    return h;
}

// n must be a single digit: FILE000 and one digit fill the eight characters of the code, as in
// FILE0001 with F001 for n = 1.
FileHead FileHeadNo(int n) {
    FileHead h = Head("F", "0", "F00" + std::to_string(n));
    h.code = "FILE000" + std::to_string(n);
    return h;
}

// FilePacketHead on its own.

TEST(FilePacketHeadTest, NewHeadBuildsDefaults) {
    const std::string head = FilePacketHead().Build();
    ASSERT_EQ(111u, head.size());
    // A number field is nine bytes wide, here a 0 and eight blanks. The whole adds up as 20 + 2 +
    // 4 * 9 + 2 + 51 = 111.
    const std::string zero = "0" + std::string(8, ' ');
    EXPECT_EQ(std::string(20, ' ') + "M " + zero + zero + zero + zero + "N " + std::string(51, ' '), head);
}

TEST(FilePacketHeadTest, ParseReadsTheLeadingPartOfEachField) {
    FileHead wire = Head("F", "2");
    wire.length = "000000010";  // nine digits: only the first eight count
    // The X sits in the ninth byte and is therefore ignored, giving 2. The length is read from
    // 00000001 and becomes 1, not 10.
    wire.count = "00000002X";
    FilePacketHead head;
    head.Parse(wire.Build());
    EXPECT_EQ("P0000001", head.GetCode());
    EXPECT_EQ("2", head.GetSecondField());
    EXPECT_EQ("T001", head.GetThirdField());
    EXPECT_EQ("999", head.GetResultCode());
    EXPECT_EQ("F", head.GetKind());
    EXPECT_EQ(2, head.GetPacketCount());
    EXPECT_EQ(7, head.GetNumber2());
    EXPECT_EQ(1, head.GetBodyLength());
    EXPECT_EQ(9, head.GetNumber4());
    EXPECT_EQ("Y", head.GetFlag());
    // The text keeps its padding, 11 characters and 39 blanks, whereas the short fields above come
    // back trimmed.
    EXPECT_EQ("payroll.txt" + std::string(39, ' '), head.GetText());
}

TEST(FilePacketHeadTest, ShortTextFillsOnlyTheFieldsItReaches) {
    FilePacketHead head;
    head.SetFlag("Q");
    // These 13 characters end inside the third field. Fields behind it keep what they had: the
    // kind its default M, the flag the Q set before parsing.
    head.Parse("ABCDEFGH 1 TT");
    EXPECT_EQ("ABCDEFGH", head.GetCode());
    EXPECT_EQ("1", head.GetSecondField());
    EXPECT_EQ("TT", head.GetThirdField());
    EXPECT_EQ("M", head.GetKind());
    EXPECT_EQ("Q", head.GetFlag());
}

TEST(FilePacketHeadTest, SettersCutAndNumbersStayInRange) {
    FilePacketHead head;
    head.SetCode("123456789");
    head.SetText(std::string(60, 't'));
    EXPECT_EQ("12345678", head.GetCode());
    EXPECT_EQ(50u, head.GetText().size());
    // The setter returns the value it stored. Nine digits are the most that fit the field, so
    // 999999999 is kept, while 1000000000 and negative numbers are stored as 0.
    EXPECT_EQ(999999999, head.SetBodyLength(999999999));
    EXPECT_EQ(999999999, head.GetBodyLength());
    EXPECT_EQ(0, head.SetBodyLength(1000000000));
    EXPECT_EQ(0, head.SetPacketCount(-1));
    EXPECT_EQ(0, head.GetBodyLength());
    // Offset 40 is where the body length starts: 20 + 2 for the fields in front and two numbers of
    // nine bytes.
    EXPECT_EQ("0        ", head.Build().substr(40, 9));
}

// The name arrives from the other side, so it may not contain a slash, a backslash or a drive
// colon, nor be empty or the parent directory. Surrounding blanks are accepted and removed, since
// the field is padded.
TEST(FilePacketHeadTest, FileNameMustBeOnePlainComponent) {
    const struct { const char* text; bool ok; } cases[] = {
        {"payroll.txt", true}, {"  pay.dat  ", true}, {"../etc/passwd", false}, {"a/b.txt", false},
        {"a\\b.txt", false},   {"C:boot.ini", false}, {"..", false},            {"", false},
    };
    for (const auto& c : cases) {
        FilePacketHead head;
        head.SetText(c.text);
        std::string name;
        std::string error;
        EXPECT_EQ(c.ok, head.GetFileName(&name, &error)) << c.text;
        if (c.ok) {
            EXPECT_EQ(Trim(c.text), name);
        } else {
            EXPECT_THAT(error, StartsWith("文件名[")) << c.text;
        }
    }
}

// Both strategies through the connector against a file-mode bank.

struct FileCase {
    const char* name;
    // True runs CSocketFileFlagRev, false CSocketFileModRev.
    bool flagStyle;
    bool keep;
    FileHead first;
    std::string firstBody;
    std::vector<std::pair<FileHead, std::string>> files;
    std::string reply;  // "" with keep: built in the test
};
void PrintTo(const FileCase& row, std::ostream* os) { *os << row.name; }

const std::vector<std::pair<FileHead, std::string>> kTwoFiles{{FileHeadNo(1), "line 1\r\n"}, {FileHeadNo(2), "line 2\r\n"}};

// Kind M ends after the first body even with a count of 3, so the count matters only for kind F.
// When files follow, the flag strategy without keep returns only their contents, and keep puts the
// first body back in front. The other strategy has that body in the reply without keep.
const FileCase kCases[] = {
    {"ModMessageOnly", false, false, Head("M", "0"), "<ans>ok</ans>", {}, "<ans>ok</ans>"},
    {"ModAnnouncesNoFile", false, false, Head("F", "0"), "<ans>none</ans>", {}, "<ans>none</ans>"},
    {"ModTwoFiles", false, false, Head("F", "2"), "<ans>two</ans>", kTwoFiles, "<ans>two</ans>line 1\r\nline 2\r\n"},
    {"FlagMessageOnly", true, false, Head("M", "3"), "<ans>ok</ans>", {}, "<ans>ok</ans>"},
    {"FlagAnnouncesNoFile", true, true, Head("F", "0"), "<ans>none</ans>", {}, "<ans>none</ans>"},
    {"FlagTwoFiles", true, false, Head("F", "2"), "<ans>two</ans>", kTwoFiles, "line 1\r\nline 2\r\n"},
    {"FlagTwoFilesKeep", true, true, Head("F", "2"), "<ans>two</ans>", kTwoFiles, "<ans>two</ans>line 1\r\nline 2\r\n"},
};

class FileModeTest : public testing::TestWithParam<FileCase> {
protected:
    sockettest::ThreadParameters m_params;
    sockettest::PauseCountingClock m_clock;
    peers::TcpBankSimulator m_bank;
    CSocketConnect m_connector;
};

TEST_P(FileModeTest, AcknowledgesEveryFilePacket) {
    const FileCase& c = GetParam();
    std::vector<Step> steps{Expect(kRequest)};
    // The steps contain both the packets the bank sends and the answers it expects between them,
    // and the flag style changes them to suit the strategy under test.
    const std::vector<Step> transfer = peers::FileTransferSteps(c.first, c.firstBody, c.files, c.flagStyle);
    steps.insert(steps.end(), transfer.begin(), transfer.end());
    m_bank.Script(steps);
    // 111 is the head size, the same value that FilePacketHeadTest requires from Build().
    const FileModRevParam param{"TIMOUT", 111, 5, c.keep};
    if (c.flagStyle) {
        m_connector.SetSocketRev(std::make_unique<CSocketFileFlagRev>(param));
    } else {
        m_connector.SetSocketRev(std::make_unique<CSocketFileModRev>(param));
    }
    const Outcome out = sockettest::Exchange(m_connector, m_bank.Port(), kRequest, 5000);
    EXPECT_EQ(0, out.rc) << out.error;
    EXPECT_EQ(c.reply, out.reply);
    // A wrong or missing acknowledgement shows up here, even where the reply happens to be right.
    EXPECT_EQ("", m_bank.Mismatch());
}

INSTANTIATE_TEST_SUITE_P(, FileModeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

TEST(FileModeKeepTest, ModKeepPutsTheLastHeadRebuiltInFront) {
    sockettest::ThreadParameters params;
    peers::TcpBankSimulator bank;
    std::vector<Step> steps{Expect(kRequest)};
    for (const Step& s : peers::FileTransferSteps(Head("F", "2"), "<a/>", kTwoFiles, false)) steps.push_back(s);
    bank.Script(steps);
    CSocketConnect connector;
    connector.SetSocketRev(std::make_unique<CSocketFileModRev>(FileModRevParam{"TIMOUT", 111, 5, true}));
    const Outcome out = sockettest::Exchange(connector, bank.Port(), kRequest, 5000);
    ASSERT_EQ(0, out.rc) << out.error;
    FileHead last = FileHeadNo(2);
    last.length = "8";
    // The strategy parses the head and builds it anew, so the expected head goes through Reread()
    // as well instead of being compared as sent.
    EXPECT_EQ(last.Reread().Build() + "<a/>line 1\r\nline 2\r\n", out.reply);
    EXPECT_EQ("", bank.Mismatch());
}

TEST(FileModeAnswerTest, ClosingAnswerCarriesTheReceivedText) {
    const std::string closing = peers::FileModeClosingAnswer(FileHeadNo(1), "T001");
    // The body of 262 bytes is made of 6 for the code with its blank, 246 blanks and five
    // characters of two bytes each.
    ASSERT_EQ(111u + 262u, closing.size());
    EXPECT_EQ("262      ", closing.substr(40, 9));
    EXPECT_EQ("M0032 " + std::string(246, ' ') + "文件已收到", closing.substr(111));
}

struct FailureCase {
    const char* name;
    std::vector<Step> bank;
    std::string error;
    int timeoutMillis = 5000;
};
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

// The cuts follow from the head size: 116 bytes are a whole head and 5 of 10 body bytes, 113 a
// head and 2 body bytes, and 60 stop within the head. Length and count must be pure digits, so 12X
// and -1 fail, and the message shows the eight bytes that were read. The announced file's row must
// first see the answer to the one-byte body, then the close.
const FailureCase kFailures[] = {
    {"ShortHead", {Send(Head("M", "0").Build().substr(0, 60)), Close()}, "接收报文头出错:"},
    {"ShortBody", {Send(FilePacket(Head("M", "0"), "0123456789").substr(0, 116)), Close()},
     "接收报文数据出错:[对端已关闭连接，应收10字节，实收5字节]"},
    {"LengthNotDigits", {Send([] { FileHead h = Head("M", "0"); h.length = "12X"; return h.Build(); }())},
     "接收报文头出错:报文长度域[12X" + std::string(5, ' ') + "]不是数字"},
    {"CountNotDigits", {Send([] { FileHead h = Head("F", "-1"); return h.Build(); }())},
     "接收报文头出错:报文包数域[-1" + std::string(6, ' ') + "]不是数字"},
    {"ClosedBeforeAnnouncedFile",
     {Send(FilePacket(Head("F", "1"), "x")), Expect(peers::FileModeAnswer([] { FileHead h = Head("F", "1"); h.length = "1"; return h; }())),
      Close()},
     "接收报文头出错:"},
    {"SilentBank", {ExpectClose()}, "接收数据超时(recv)[", 300},
    {"SilentInBody", {Send(FilePacket(Head("M", "0"), "0123456789").substr(0, 113)), ExpectClose()},
     "接收数据超时(recv)[", 300},
};

class FileModeFailureTest : public testing::TestWithParam<FailureCase> {
protected:
    sockettest::ThreadParameters m_params;
    sockettest::PauseCountingClock m_clock;
    peers::TcpBankSimulator m_bank;
    CSocketConnect m_connector;
};

TEST_P(FileModeFailureTest, FailsWithTheStepsText) {
    const FailureCase& c = GetParam();
    std::vector<Step> steps{Expect(kRequest)};
    steps.insert(steps.end(), c.bank.begin(), c.bank.end());
    m_bank.Script(steps);
    m_connector.SetSocketRev(std::make_unique<CSocketFileModRev>(FileModRevParam{"TIMOUT", 111, 5, false}));
    const Outcome out = sockettest::Exchange(m_connector, m_bank.Port(), kRequest, c.timeoutMillis);
    EXPECT_EQ(1, out.rc);
    // Only the start is compared, because several of these texts end in details that the table
    // leaves open.
    EXPECT_THAT(out.error, StartsWith(c.error));
    EXPECT_EQ("", m_bank.Mismatch());
}

INSTANTIATE_TEST_SUITE_P(, FileModeFailureTest, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

TEST(FileModeBodyTest, NulBytesArriveAsBlanksAndPiecesAreJoined) {
    sockettest::ThreadParameters params;
    peers::TcpBankSimulator bank;
    // The explicit length is needed because the literal holds NULs; without it the string would
    // end after ab.
    const std::string body("ab\0cd\0", 6);
    // The packet has 117 bytes. The first piece of 50 ends within the head, the second reaches 113
    // and so ends two bytes into the body, which makes both head and body arrive in parts.
    bank.Script({Expect(kRequest), SendChunks(FilePacket(Head("M", "0"), body), {50, 63, 2})});
    CSocketConnect connector;
    connector.SetSocketRev(std::make_unique<CSocketFileFlagRev>(FileModRevParam{"TIMOUT", 111, 5, false}));
    const Outcome out = sockettest::Exchange(connector, bank.Port(), kRequest, 5000);
    ASSERT_EQ(0, out.rc) << out.error;
    // Each NUL is replaced rather than dropped, so the body keeps its six bytes.
    EXPECT_EQ("ab cd ", out.reply);
    EXPECT_EQ("", bank.Mismatch());
}

}  // namespace

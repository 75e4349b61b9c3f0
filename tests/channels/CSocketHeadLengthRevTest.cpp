/*
 * Checks the receive strategy for answers whose fixed-size head states how long the body is. The
 * strategy reads the head, takes the length from a configured place in it and then reads exactly
 * that much. Table rows vary the head layout and the ways an answer can break off, and one further
 * test sends a large body.
 */
#include "channels/CSocketHeadLengthRev.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SocketTestSupport.h"

namespace {

using peers::Close;
using peers::Expect;
using peers::ExpectClose;
using peers::Framing;
using peers::Send;
using peers::SendChunks;
using peers::Step;
using sockettest::Outcome;
using testing::HasSubstr;
using testing::StartsWith;

const std::string kRequest = "0000000004PING";
const std::string kBody123(123, 'b');

// Repeats the alphabet, so that a piece lost, doubled or out of place changes the text, which a
// body of one letter would not show unless its size changed.
std::string Body(std::size_t n) {
    std::string body;
    for (std::size_t i = 0; i < n; ++i) body += static_cast<char>('a' + i % 26);
    return body;
}

struct HeadLengthCase {
    const char* name;
    HeadLengthRevParam param;
    std::vector<Step> bank;  // after it got the request
    int rc;
    std::string result;      // the reply for 0, the start of the error for 1
    int timeoutMillis = 5000;
};
void PrintTo(const HeadLengthCase& row, std::ostream* os) { *os << row.name; }

// The three numbers after the name are head size, offset of the length and its number of digits.
// The first switch keeps the head in the reply, the second says that the length includes the head.
const HeadLengthRevParam kTenKept{"TIMOUT", 10, 0, 10, 5, true, false};
const HeadLengthRevParam kTenBody{"TIMOUT", 10, 0, 10, 5, false, false};
const Framing kTen = Framing::LengthHead(10, 0, 10);

// With the length counting the head, 000106 means 6 + 100 bytes. Blank or zero lengths give no
// body and still succeed. The literal with NULs is split before the 3, because \03 would be read
// as one octal character. A length of 9999999999 must be refused from the head alone, above the
// limit of 268435456. A sign is not a digit and fails as well.
const HeadLengthCase kCases[] = {
    {"TenDigitsKept", kTenKept, {Send(kTen.Frame(kBody123))}, 0, "0000000123" + kBody123},
    {"TenDigitsBodyOnly", kTenBody, {Send(kTen.Frame(kBody123))}, 0, kBody123},
    {"ZerosGiveNoBody", kTenKept, {Send("0000000000")}, 0, "0000000000"},
    {"BlanksGiveNoBody", kTenBody, {Send("          ")}, 0, ""},
    {"BlankPaddedLength", kTenBody, {Send("5         hello")}, 0, "hello"},
    {"LengthCountsHead", {"TIMOUT", 6, 0, 6, 5, false, true}, {Send("000106" + Body(100))}, 0, Body(100)},
    {"LengthInTheMiddle", {"TIMOUT", 30, 24, 6, 5, true, false},
     {Send(Framing::LengthHead(30, 24, 6).Frame("xyz"))}, 0, Framing::LengthHead(30, 24, 6).Frame("xyz")},
    {"FlagThenLength", {"TIMOUT", 7, 1, 6, 5, false, false}, {Send("A000004abcd")}, 0, "abcd"},
    {"NulsInHeadAreBlanks", kTenKept, {Send(std::string("\0\0\0\0\0\0\0\0\0" "3", 10) + "abc")}, 0, "         3abc"},
    {"BodyInChunks", kTenBody, {SendChunks(kTen.Frame(Body(300)), {4, 50, 7})}, 0, Body(300)},
    {"BytesAfterTheBodyStayUnread", kTenBody, {Send("0000000005helloEXTRA")}, 0, "hello"},
    {"StrayCharacterInLength", kTenBody, {Send("00000001x5ab")}, 1, "接收报文头出错:报文长度域[00000001x5]不是数字"},
    {"SignedLength", kTenBody, {Send("-000000005hello")}, 1, "接收报文头出错:报文长度域[-000000005]不是数字"},
    {"HostileLength", kTenBody, {Send("9999999999abc")}, 1, "接收报文头出错:报文长度9999999999超过上限268435456"},
    {"ShortHead", kTenBody, {Send("00001"), Close()}, 1, "接收报文头出错:"},
    {"ClosedBeforeHead", kTenBody, {Close()}, 1, "接收报文头出错:"},
    {"ShortBody", kTenBody, {Send("0000000100" + Body(40)), Close()}, 1,
     "接收报文数据失败(recv)[对端已关闭连接，应收100字节，实收40字节]"},
    {"SilentBank", kTenBody, {ExpectClose()}, 1, "接收数据超时(recv)[", 300},
    {"SilentAfterHead", kTenBody, {Send("0000000010"), ExpectClose()}, 1, "接收数据超时(recv)[", 300},
};

class HeadLengthRevTest : public testing::TestWithParam<HeadLengthCase> {
protected:
    sockettest::ThreadParameters m_params;
    sockettest::PauseCountingClock m_clock;
    peers::TcpBankSimulator m_bank;
    CSocketConnect m_connector;
};

TEST_P(HeadLengthRevTest, ReadsWhereTheHeadSaysTheAnswerEnds) {
    const HeadLengthCase& c = GetParam();
    // The strategy is created anew for the row and handed over; the helper makes the comparisons
    // of return code and text.
    sockettest::ExpectScriptedExchange(m_connector, m_bank, std::make_unique<CSocketHeadLengthRev>(c.param), kRequest, c.bank, c.rc,
                                       c.result, c.timeoutMillis);
}

INSTANTIATE_TEST_SUITE_P(, HeadLengthRevTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HeadLengthCase>& i) { return std::string(i.param.name); });

TEST(HeadLengthRevLargeTest, OneMebibyteBodyArrivesWhole) {
    sockettest::ThreadParameters params;
    // The bank gets the framing here, so Reply puts the ten-digit length, 0001048576, in front of
    // the body.
    peers::TcpBankSimulator bank(kTen);
    const std::string body = Body(1 << 20);
    bank.Script({Expect(kRequest), bank.Reply(body)});
    CSocketConnect connector;
    connector.SetSocketRev(std::make_unique<CSocketHeadLengthRev>(kTenBody));
    const Outcome out = sockettest::Exchange(connector, bank.Port(), kRequest, 10000);
    ASSERT_EQ(0, out.rc) << out.error;
    // Compared as a plain condition, so that a failure prints the size and not a mebibyte of text.
    EXPECT_TRUE(out.reply == body) << "reply of " << out.reply.size() << " bytes differs";
    EXPECT_EQ("", bank.Mismatch());
}

}  // namespace

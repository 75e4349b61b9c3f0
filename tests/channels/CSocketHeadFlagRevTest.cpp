/*
 * Checks the receive strategy for answers that come as a chain of packets, each with a head
 * holding a length and a continuation flag. It reads head and body in turn and joins the bodies
 * while the flag equals the configured text. The table runs each row through a scripted bank; a
 * separate test counts the pauses taken when a body stops short.
 */
#include "channels/CSocketHeadFlagRev.h"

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
using testing::StartsWith;

const std::string kRequest = "00004REQ1";
// Builds chains with the same layout as the parameters below, putting 1 in the flag while packets
// follow and 0 in the last.
const Framing kChain = Framing::HeadFlag(10, 0, 5, 5, 1, "1", "0");
// The head has 10 bytes: the length in 5 from offset 0, the flag in 1 at offset 5. So 000051 and
// four blanks mean 5 body bytes and another packet. The last number limits the empty reads.
const HeadFlagRevParam kInUse{"TIMOUT", "1", {10, 0, 5, 5, 1, 100}, false};
const HeadFlagRevParam kKeepHead{"TIMOUT", "1", {10, 0, 5, 5, 1, 100}, true};

struct HeadFlagCase {
    const char* name;
    HeadFlagRevParam param;
    std::vector<Step> bank;  // after it got the request
    int rc;
    std::string result;      // the reply for 0, the start of the error for 1
    int timeoutMillis = 5000;
};
void PrintTo(const HeadFlagCase& row, std::ostream* os) { *os << row.name; }

// Any flag other than the configured text ends the chain, a blank included. With 11 configured,
// the one-byte flag cannot match, and reading stops after hello. An empty body does not end the
// chain if its flag is 1. Keeping the head puts only the last one in front of the joined bodies.
const HeadFlagCase kCases[] = {
    {"TwoPackets", kInUse, {Send("000051    hello" "000030    abc")}, 0, "helloabc"},
    {"KeepHeadGivesLastHead", kKeepHead, {Send("000051    hello" "000030    abc")}, 0, "000030    helloabc"},
    {"ChainOfThree", kInUse, {Send(kChain.FrameChain({"one", "two", "three"}))}, 0, "onetwothree"},
    {"EmptyPacketThenMore", kInUse, {Send("000001    " "000030    abc")}, 0, "abc"},
    {"BlankFlagEndsTheChain", kInUse, {Send("00002     ab")}, 0, "ab"},
    {"PacketsInChunks", kInUse, {SendChunks(kChain.FrameChain({"first", "second"}), {3, 9, 4})}, 0, "firstsecond"},
    {"ContinuationLongerThanFlagNeverMatches", {"TIMOUT", "11", {10, 0, 5, 5, 1, 100}, false},
     {Send("000051    hello" "000030    abc")}, 0, "hello"},
    {"ClosedAfterAPacketAskingForMore", kInUse, {Send("000051    hello"), Close()}, 1, "接收报文头出错:"},
    {"ShortBody", kInUse, {Send("000101    abc"), Close()}, 1,
     "接收报文数据失败(recv)[对端已关闭连接，应收10字节，实收3字节]"},
    {"LengthNotDigits", kInUse, {Send("00x051    hello")}, 1, "接收报文头出错:报文长度域[00x05]不是数字"},
    {"SilentBank", kInUse, {ExpectClose()}, 1, "接收数据超时(recv)[", 300},
    {"SilentBeforeSecondPacket", kInUse, {Send("000011    a"), ExpectClose()}, 1, "接收数据超时(recv)[", 300},
};

class HeadFlagRevTest : public testing::TestWithParam<HeadFlagCase> {
protected:
    sockettest::ThreadParameters m_params;
    sockettest::PauseCountingClock m_clock;
    peers::TcpBankSimulator m_bank;
    CSocketConnect m_connector;
};

TEST_P(HeadFlagRevTest, JoinsBodiesWhileTheFlagAsksForMore) {
    const HeadFlagCase& c = GetParam();
    sockettest::ExpectScriptedExchange(m_connector, m_bank, std::make_unique<CSocketHeadFlagRev>(c.param), kRequest, c.bank, c.rc,
                                       c.result, c.timeoutMillis);
}

INSTANTIATE_TEST_SUITE_P(, HeadFlagRevTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HeadFlagCase>& i) { return std::string(i.param.name); });

TEST(HeadFlagRevEmptyReadsTest, ShortBodyGivesUpAfterPacedEmptyReads) {
    sockettest::ThreadParameters params;
    sockettest::PauseCountingClock clock;
    peers::TcpBankSimulator bank;
    bank.Script({Expect(kRequest), Send("000101    abc"), Close()});
    CSocketConnect connector;
    // The limit is 4 here. After the close every read is empty, so the fourth one gives up, with
    // three pauses of 500 in between.
    connector.SetSocketRev(std::make_unique<CSocketHeadFlagRev>(HeadFlagRevParam{"TIMOUT", "1", {10, 0, 5, 5, 1, 4}, false}));
    const Outcome out = sockettest::Exchange(connector, bank.Port(), kRequest, 5000);
    EXPECT_EQ(1, out.rc);
    EXPECT_EQ(3 * 500, clock.Paused());  // a pause after each empty read but the last
    EXPECT_EQ("", bank.Mismatch());
}

}  // namespace

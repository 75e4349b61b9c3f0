/*
 * Checks the receive strategy that has no length to go by and reads blocks until an end mark
 * appears in what it has collected. Each row gives the block size, mark and limit on reads, and
 * the test compares the outcome and the pauses recorded by the clock.
 */
#include "channels/CSocketMaxBufferRev.h"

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
using peers::Send;
using peers::SendChunks;
using peers::Step;
using sockettest::Outcome;
using testing::StartsWith;

const std::string kRequest = "<TX><REQ/></TX>";

struct MaxBufferCase {
    const char* name;
    MaxBufferRevParam param;
    std::vector<Step> bank;  // after it got the request
    int rc;
    std::string result;      // the reply for 0, the start of the error for 1
    std::int64_t paused = 0; // pauses the strategy takes on the clock seam
    int timeoutMillis = 5000;
};
void PrintTo(const MaxBufferCase& row, std::ostream* os) { *os << row.name; }

// Blocks of up to 30720 bytes, the mark, and at most 10 attempts to find it.
const MaxBufferRevParam kTx{30720, "</TX>", 10, "TIMOUT"};

// The piece of 15 bytes cuts the mark into "</T" and "X>", so the search must cover the joined
// text. Bytes received along with the mark stay in the reply. An empty mark is met by the first
// block, which gives 12 of the 30 bytes sent. The closed connection uses up the limit of 10 and
// pauses on the way, while a limit of 1 fails without a pause. A limit of 0 still allows one read.
const MaxBufferCase kCases[] = {
    {"MarkInOneChunk", kTx, {Send("<TX><A>1</A></TX>")}, 0, "<TX><A>1</A></TX>"},
    {"MarkSplitAcrossChunks", kTx, {SendChunks("<TX><A>1</A></TX>", {15})}, 0, "<TX><A>1</A></TX>"},
    {"MarkInSmallChunks", {4, "</TX>", 10, "TIMOUT"}, {Send("<TX><A>1</A></TX>")}, 0, "<TX><A>1</A></TX>"},
    {"BytesAfterTheMarkStay", kTx, {Send("<TX></TX>tail")}, 0, "<TX></TX>tail"},
    {"EmptyMarkEndsAfterFirstChunk", {12, "", 5, "TIMOUT"}, {Send(std::string(30, 'r'))}, 0, std::string(12, 'r')},
    {"ClosedWithoutMark", kTx, {Send(std::string(300, 'x')), Close()}, 1,
     "从银行返回报文出错，请检查网络环境,错误:对端已关闭连接，已收300字节，未见结束标志", 9000},
    {"LimitOfOneNeedsTheMarkAtOnce", {30720, "</TX>", 1, "TIMOUT"}, {Send("<TX>")}, 1,
     "从银行返回报文出错，请检查网络环境,错误:已收4字节，未见结束标志"},
    {"NoLimitIsLimitOne", {30720, "</TX>", 0, "TIMOUT"}, {Send("<TX></TX>")}, 0, "<TX></TX>"},
    {"SilentBank", kTx, {ExpectClose()}, 1, "从对端银行接收数据超时，请检查网络状态或者对端银行前置是否正常回应答", 0, 300},
    {"NoChunkSize", {0, "</TX>", 10, "TIMOUT"}, {ExpectClose()}, 1, "从银行返回报文出错，请检查网络环境,错误:接收块大小0无效"},
};

class MaxBufferRevTest : public testing::TestWithParam<MaxBufferCase> {
protected:
    sockettest::ThreadParameters m_params;
    sockettest::PauseCountingClock m_clock;
    peers::TcpBankSimulator m_bank;
    CSocketConnect m_connector;
};

TEST_P(MaxBufferRevTest, ReadsUntilTheEndMark) {
    const MaxBufferCase& c = GetParam();
    sockettest::ExpectScriptedExchange(m_connector, m_bank, std::make_unique<CSocketMaxBufferRev>(c.param), kRequest, c.bank, c.rc,
                                       c.result, c.timeoutMillis);
    // Also checked for rows that expect 0, so a pause in an exchange that should finish at once
    // counts as a failure.
    EXPECT_EQ(c.paused, m_clock.Paused());
}

INSTANTIATE_TEST_SUITE_P(, MaxBufferRevTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MaxBufferCase>& i) { return std::string(i.param.name); });

}  // namespace

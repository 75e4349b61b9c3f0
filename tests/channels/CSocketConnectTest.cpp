/*
 * Runs CSocketConnect against a scripted bank and checks parameter parsing, connecting, socket
 * options, the hand-over to a receive strategy or completeness check, and the connection probe. An
 * exchange test scripts the bank first, gives the connector its strategy or check, and then
 * compares return code, reply and error text. An empty mismatch text from the bank then shows that
 * both sides kept to the script. Tests for failures ahead of the connection script nothing and
 * require that the bank accepted no connection.
 */
#include "channels/CSocketConnect.h"

#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "SocketTestSupport.h"
#include "channels/CSocketHeadLengthRev.h"
#include "foundation/TException.h"
#include "platform/Socket.h"
#include "support/ClosedPort.h"

namespace {

using peers::Close;
using peers::Expect;
using peers::ExpectClose;
using peers::Send;
using peers::SendChunks;
using sockettest::Outcome;
using testing::HasSubstr;
using testing::StartsWith;

// The ten leading digits give the length of the text behind them, here 5 for HELLO. The scripts
// expect this same string at the bank, so the connector has to send it without adding a head of
// its own.
const std::string kRequest = "0000000005HELLO";

// Reads nothing; records what the socket it was handed looks like, then closes it.
class ProbeRev : public CSocketRev {
public:
    // Either pointer may be null. They are not owned, so the variables behind them must outlive
    // the strategy: RevData writes through the first and the destructor through the second.
    ProbeRev(int* receiveBuffer, int* destroyed) : m_receiveBuffer(receiveBuffer), m_destroyed(destroyed) {}
    ~ProbeRev() override {
        if (m_destroyed) ++*m_destroyed;
    }
    int RevData(int sock, std::string& reply, char*, int) override {
        platform::UniqueFd fd(sock);
        // sizeof does not evaluate its operand, so a null pointer is not dereferenced here. The
        // check on the next line guards the actual write.
        socklen_t len = sizeof *m_receiveBuffer;
        if (m_receiveBuffer) getsockopt(fd.Get(), SOL_SOCKET, SO_RCVBUF, m_receiveBuffer, &len);
        // Succeeds without reading a byte, so the exchange returns 0 whatever the bank does after
        // taking the request.
        reply = "probed";
        return 0;
    }

private:
    int* m_receiveBuffer;
    int* m_destroyed;
};

// Fails by exception once the request is out. The flag chooses between the library's TException
// and a standard exception, so that both ways out of RevData are tried.
class ThrowingRev : public CSocketRev {
public:
    explicit ThrowingRev(bool library) : m_library(library) {}
    int RevData(int sock, std::string&, char*, int) override {
        // The descriptor gets its owner before the throw, so unwinding closes it. Without this
        // line the bank would wait in vain for the close that its script expects.
        platform::UniqueFd fd(sock);
        if (m_library) throw TException("报文格式错误");
        throw std::runtime_error("bad things");
    }

private:
    bool m_library;
};

// One parameter string with the result of SetParam, the error text and the values the getters give
// afterwards. The getters are compared for failing rows too, which fixes how far parsing gets
// before it stops.
struct ParamCase {
    const char* name;
    const char* params;
    bool ok;
    const char* error;
    const char* host;
    int port;
    int timeoutMillis;
};
// GoogleTest finds this overload through the argument's namespace and prints the row's name in a
// failure message instead of its raw bytes.
void PrintTo(const ParamCase& row, std::ostream* os) { *os << row.name; }

// A missing or non-numeric TIMOUT gives 120000, and 0x50 is read as hexadecimal, giving 80. The
// failing rows show the order: without SERVIP the port stays 0 although SENDPT is 8080, and
// without SENDPT the host is kept but the given timeout of 5000 is not taken over.
const ParamCase kParamCases[] = {
    {"AllThree", "SERVIP=10.1.2.3 ;SENDPT=8080 ;TIMOUT=5000", true, "", "10.1.2.3", 8080, 5000},
    {"NoTimeout", "SERVIP=10.1.2.3 ;SENDPT=8080", true, "", "10.1.2.3", 8080, 120000},
    {"TimeoutNoNumber", "SERVIP=10.1.2.3 ;SENDPT=8080 ;TIMOUT=abc", true, "", "10.1.2.3", 8080, 120000},
    {"HexPort", "SERVIP=10.1.2.3 ;SENDPT=0x50", true, "", "10.1.2.3", 80, 120000},
    {"NoHost", "SENDPT=8080", false, "设置通讯参数异常：参数SERVIP为空,请检查通讯参数预处理", "", 0, 120000},
    {"NoPortKeepsHost", "SERVIP=10.1.2.3 ;TIMOUT=5000", false, "设置通讯参数异常：参数SENDPT为空,请检查通讯参数预处理",
     "10.1.2.3", 0, 120000},
};

class SetParamTest : public testing::TestWithParam<ParamCase> {};

TEST_P(SetParamTest, ReadsServerPortAndTimeout) {
    const ParamCase& c = GetParam();
    CSocketConnect connector;
    char err[256] = {};
    EXPECT_EQ(c.ok, connector.SetParam(QVProperty(c.params), err, sizeof err));
    EXPECT_STREQ(c.error, err);
    EXPECT_EQ(c.host, connector.GetHost());
    EXPECT_EQ(c.port, connector.GetPort());
    EXPECT_EQ(c.timeoutMillis, connector.GetTimeoutMillis());
}

// The generator makes each row's name part of the test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(, SetParamTest, testing::ValuesIn(kParamCases),
                         [](const testing::TestParamInfo<ParamCase>& i) { return std::string(i.param.name); });

TEST(SetParamTextTest, ShortBufferGetsWholeCharacters) {
    CSocketConnect connector;
    char err[10];
    // Filled with x so that the comparison below passes only if SetParam writes the terminator
    // itself.
    std::memset(err, 'x', sizeof err);
    EXPECT_FALSE(connector.SetParam(QVProperty("SENDPT=1"), err, sizeof err));
    // Four characters of two bytes each plus the terminator make 9 of the 10 bytes. The count
    // holds only when these texts are compiled to a two-byte encoding.
    EXPECT_STREQ("设置通讯", err);  // 9 bytes would split the fifth character
}

class SocketConnectTest : public testing::Test {
protected:
    sockettest::ThreadParameters m_params;
    peers::TcpBankSimulator m_bank;
    CSocketConnect m_connector;

    // Takes host and port as text and calls SetParam and Send directly, so that unusable values
    // can reach the connector. The other tests use Exchange, which gets the bank's real port.
    Outcome SendTo(const std::string& host, const std::string& port) {
        Outcome out;
        char err[512] = {};
        QVProperty params;
        params.Set("SERVIP", host);
        params.Set("SENDPT", port);
        params.Set("TIMOUT", "5000");
        // Parsing has to accept 70000 and abc as well. The port range and the address form are
        // judged later, in Send.
        EXPECT_TRUE(m_connector.SetParam(params, err, sizeof err)) << err;
        m_connector.SetSendData(kRequest);
        out.rc = m_connector.Send(out.reply, err, sizeof err);
        out.error = err;
        return out;
    }
};

TEST_F(SocketConnectTest, FailuresBeforeTheRequestLeaves) {
    m_connector.SetSocketRev(std::make_unique<CSocketHeadLengthRev>(HeadLengthRevParam{"TIMOUT", 10, 0, 10, 5, false, false}));
    const std::string closed = std::to_string(testsupport::ClosedPort());
    // Send accepts only IPv4 addresses in numbers, so localhost fails here although HasConnection
    // takes it. Port 70000 is above 65535 and would become 4464 if cut to 16 bits; abc is read as
    // 0. The first row leaves the end of the text open, since the reason follows there.
    const struct { const char* host; std::string port; std::string error; } cases[] = {
        {"127.0.0.1", closed, "与服务器建立连接失败: "},
        {"localhost", std::to_string(m_bank.Port()), "与服务器建立连接失败: 地址[localhost]不是有效的IPv4地址"},
        {"127.0.0.300", std::to_string(m_bank.Port()), "与服务器建立连接失败: 地址[127.0.0.300]不是有效的IPv4地址"},
        {"127.0.0.1", "70000", "与服务器建立连接失败: 端口70000无效"},
        {"127.0.0.1", "abc", "与服务器建立连接失败: 端口0无效"},
    };
    for (const auto& c : cases) {
        const Outcome out = SendTo(c.host, c.port);
        EXPECT_EQ(1, out.rc) << c.host << ":" << c.port;
        EXPECT_THAT(out.error, StartsWith(c.error)) << c.host << ":" << c.port;
    }
    EXPECT_EQ(0, m_bank.Accepted());  // never wrapped round to another host or port
}

TEST_F(SocketConnectTest, WithoutStrategyTheRequestLeavesButNothingIsRead) {
    // With no strategy to take over the descriptor, the connector has to close the connection
    // itself, and ExpectClose checks that it does.
    m_bank.Script({Expect(kRequest), ExpectClose()});
    const Outcome out = sockettest::Exchange(m_connector, m_bank.Port(), kRequest, 5000);
    EXPECT_EQ(1, out.rc);
    EXPECT_EQ("Socket接收对象为空", out.error);
    EXPECT_EQ("", m_bank.Mismatch());
}

TEST_F(SocketConnectTest, ExceptionsInTheExchangeGetThePrefix) {
    // Both kinds of exception must end as return code 1 with the same prefix before their own
    // text, and none may reach the caller.
    for (bool library : {true, false}) {
        m_bank.Script({Expect(kRequest), ExpectClose()});
        m_connector.SetSocketRev(std::make_unique<ThrowingRev>(library));
        const Outcome out = sockettest::Exchange(m_connector, m_bank.Port(), kRequest, 5000);
        EXPECT_EQ(1, out.rc);
        EXPECT_EQ(library ? "SOCKET客户端出错：报文格式错误" : "SOCKET客户端出错：bad things", out.error);
        EXPECT_EQ("", m_bank.Mismatch());
    }
}

TEST_F(SocketConnectTest, OptionsApplyInListOrderBeforeTheConnection) {
    // Linux doubles a receive buffer size it is given, so the last option wins visibly.
    const struct { int first; int second; int seen; } cases[] = {{4096, 16384, 32768}, {16384, 4096, 8192}};
    for (const auto& c : cases) {
        int seen = 0;
        m_bank.Script({Expect(kRequest)});
        m_connector.SetSocketRev(std::make_unique<ProbeRev>(&seen, nullptr));
        m_connector.SetSocketOptions({SocketOption::Int(SOL_SOCKET, SO_RCVBUF, c.first),
                                      SocketOption::Int(SOL_SOCKET, SO_RCVBUF, c.second)});
        const Outcome out = sockettest::Exchange(m_connector, m_bank.Port(), kRequest, 5000);
        EXPECT_EQ(0, out.rc) << out.error;
        EXPECT_EQ(c.seen, seen);
        EXPECT_EQ("", m_bank.Mismatch());
    }
}

TEST_F(SocketConnectTest, RefusedOptionSendsNothing) {
    SocketOption tooLong = SocketOption::Int(SOL_SOCKET, SO_RCVBUF, 4096);
    // Only the length is changed, so the connector must notice 65 by its own check. The expected
    // text accordingly carries no system error.
    tooLong.valueLength = 65;
    // The second row uses an option number the kernel does not know. setsockopt then fails with
    // ENOPROTOOPT, whose text is appended.
    const struct { SocketOption option; std::string error; } cases[] = {
        {tooLong, "设置套接字属性失败: 选项值长度65无效"},
        {SocketOption::Int(SOL_SOCKET, 9999, 1), "设置套接字属性失败: " + platform::ErrnoText(ENOPROTOOPT)},
    };
    for (const auto& c : cases) {
        m_connector.SetSocketRev(std::make_unique<ProbeRev>(nullptr, nullptr));
        // A valid option comes first, so a list that was already partly applied must still stop
        // the exchange.
        m_connector.SetSocketOptions({SocketOption::Int(SOL_SOCKET, SO_RCVBUF, 8192), c.option});
        const Outcome out = sockettest::Exchange(m_connector, m_bank.Port(), kRequest, 5000);
        EXPECT_EQ(1, out.rc);
        EXPECT_EQ(c.error, out.error);
    }
    // Options are set before connecting, so a refused one leaves the bank without even a
    // connection.
    EXPECT_EQ(0, m_bank.Accepted());
}

TEST_F(SocketConnectTest, NewStrategyReplacesAndDeletesTheOldOne) {
    int destroyed = 0;
    m_connector.SetSocketRev(std::make_unique<ProbeRev>(nullptr, &destroyed));
    m_connector.SetSocketRev(std::make_unique<ProbeRev>(nullptr, &destroyed));
    EXPECT_EQ(1, destroyed);
    // GetSocketRev reaches the connector's own pointer, so reset() deletes the second strategy and
    // leaves the connector without one. That brings the count from 1 to 2.
    m_connector.GetSocketRev().reset();
    EXPECT_EQ(2, destroyed);
    EXPECT_EQ(nullptr, m_connector.GetSocketRev());
}

struct CheckCase {
    const char* name;
    std::vector<peers::Step> bank;
    int verdictOnEnd;     // what the check answers once "END" has arrived
    int rc;
    std::string result;   // the reply for 0, the start of the error for 1
    // Rows in which the bank stays silent shorten this, because the test has to wait until the
    // time is up.
    int timeoutMillis = 5000;
};
void PrintTo(const CheckCase& row, std::ostream* os) { *os << row.name; }

// The check answers 0 for whole, 1 for more to come and 2 for broken. In the first row abc gives 1
// and reading goes on; abcEND gives 0 and ends it. A close or a timeout before END is an error,
// and the verdict is then not used.
const CheckCase kCheckCases[] = {
    {"WholeAfterTwoPieces", {SendChunks("abcEND", {3})}, 0, 0, "abcEND"},
    {"ClosedBeforeWhole", {Send("abc"), Close()}, 0, 1, "接收报文出错，从对端银行接收数据失败，错误原因：对端已关闭连接"},
    {"BrokenAnswer", {Send("abcEND")}, 2, 1, "接收报文出错，从对端银行接收数据失败，错误原因：接收的数据不符合约定的协议格式"},
    {"SilentBank", {ExpectClose()}, 0, 1, "接收报文出错，等待报文数据返回超时, 错误原因：", 300},
};

class CompletenessCheckTest : public testing::TestWithParam<CheckCase> {
protected:
    sockettest::ThreadParameters m_params;
    peers::TcpBankSimulator m_bank;
    CSocketConnect m_connector;
};

TEST_P(CompletenessCheckTest, ReadsUntilTheCheckSaysWhole) {
    const CheckCase& c = GetParam();
    std::vector<peers::Step> steps{Expect(kRequest)};
    steps.insert(steps.end(), c.bank.begin(), c.bank.end());
    m_bank.Script(steps);
    const int verdict = c.verdictOnEnd;
    // No strategy is set in this test: a completeness check alone is enough to make the connector
    // read the answer.
    m_connector.SetCompletenessCheck(
        [verdict](const std::string& received) { return received.find("END") == std::string::npos ? 1 : verdict; });
    const Outcome out = sockettest::Exchange(m_connector, m_bank.Port(), kRequest, c.timeoutMillis);
    EXPECT_EQ(c.rc, out.rc) << out.error;
    if (c.rc == 0) {
        EXPECT_EQ(c.result, out.reply);
    } else {
        EXPECT_THAT(out.error, StartsWith(c.result));
    }
    EXPECT_EQ("", m_bank.Mismatch());
}

INSTANTIATE_TEST_SUITE_P(, CompletenessCheckTest, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& i) { return std::string(i.param.name); });

TEST_F(SocketConnectTest, HasConnectionOpensAndClosesAConnection) {
    // The script has no Expect step, so the probe must connect and close without sending data.
    m_bank.Script({ExpectClose()});
    char err[256] = {};
    ASSERT_TRUE(m_connector.SetParam(QVProperty("SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(m_bank.Port())), err, sizeof err));
    EXPECT_TRUE(m_connector.HasConnection(err, sizeof err)) << err;
    EXPECT_EQ("", m_bank.Mismatch());

    const std::string closed = std::to_string(testsupport::ClosedPort());
    // The same connector gets new parameters, and the next probe must use them instead of the port
    // that worked before.
    ASSERT_TRUE(m_connector.SetParam(QVProperty("SERVIP=127.0.0.1 ;SENDPT=" + closed), err, sizeof err));
    EXPECT_FALSE(m_connector.HasConnection(err, sizeof err));
    EXPECT_THAT(std::string(err), StartsWith("对方地址：127.0.0.1:" + closed + "，错误原因:"));
}

TEST_F(SocketConnectTest, HasConnectionAcceptsAHostName) {
    m_bank.Script({ExpectClose()});
    char err[256] = {};
    ASSERT_TRUE(m_connector.SetParam(QVProperty("SERVIP=localhost ;SENDPT=" + std::to_string(m_bank.Port())), err, sizeof err));
    EXPECT_TRUE(m_connector.HasConnection(err, sizeof err)) << err;
    EXPECT_EQ("", m_bank.Mismatch());
}

}  // namespace

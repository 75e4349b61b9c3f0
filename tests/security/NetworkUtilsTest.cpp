/*
 * Runs the connection test and the network diagnostics against the real system: loopback, a
 * scripted bank peer, a closed port and a name that cannot resolve. The error texts are checked
 * because they tell which step failed: empty host, malformed address, name lookup, socket creation
 * or connect. The diagnostics return a bool and fill an output and an error string; the address
 * list and the adapter report are appended to, not replaced. Where the machine decides, as with a
 * default gateway or the right to open an ICMP socket, both outcomes pass, provided a failure
 * gives its text.
 */
#include "security/NetworkUtils.h"

#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "peers/TcpBankSimulator.h"
#include "platform/Socket.h"
#include "support/ClosedPort.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

TEST(TestTcpConnectTest, ReachablePeerSeesAConnectionClosedWithoutData) {
    peers::TcpBankSimulator bank;
    // One script for each connection: the second one serves the call that goes through localhost.
    bank.Script({peers::ExpectClose()});
    bank.Script({peers::ExpectClose()});
    char err[64];
    // Even an empty text would replace the first x with a terminator, so the check below catches
    // any write from the start of the buffer.
    std::memset(err, 'x', sizeof err);
    EXPECT_TRUE(TestTcpConnect("127.0.0.1", bank.Port(), err, sizeof err));
    EXPECT_EQ('x', err[0]);  // not written on success
    EXPECT_TRUE(TestTcpConnect("localhost", bank.Port(), err, sizeof err));
    EXPECT_EQ("", bank.Mismatch());
}

TEST(TestTcpConnectTest, RefusedConnectionNamesAddressAndPort) {
    const unsigned short port = testsupport::ClosedPort();
    char err[256] = {};
    EXPECT_FALSE(TestTcpConnect("127.0.0.1", port, err, sizeof err));
    EXPECT_THAT(std::string(err), StartsWith("对方地址：127.0.0.1:" + std::to_string(port) + "，错误原因:"));
    EXPECT_THAT(std::string(err), HasSubstr(platform::ErrnoText(ECONNREFUSED)));
}

// A process that has used up its descriptors cannot create the socket; tried in a child, so
// that the limit stays there.
TEST(TestTcpConnectTest, SocketThatCannotBeCreated) {
    // dup returns the lowest free descriptor number. With 0, 1 and 2 open that is 3, and a soft
    // limit of 3 allows only numbers below 3, which are all taken, so creating a socket fails with
    // EMFILE. _exit hands the verdict to the parent as the exit code.
    EXPECT_EXIT(
        {
            const int lowest = dup(0);
            close(lowest);
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = static_cast<rlim_t>(lowest);
            setrlimit(RLIMIT_NOFILE, &limit);
            char err[256] = {};
            const bool connected = TestTcpConnect("127.0.0.1", 80, err, sizeof err);
            const std::string expected = "创建网络环境错误,错误原因:" + platform::ErrnoText(EMFILE);
            _exit(!connected && expected == err ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TestTcpConnectTest, BadDottedAddressesAreRefusedNeverWrapped) {
    // 300 stored in one byte would wrap to 44 and reach another machine. Hexadecimal parts and a
    // trailing space, which some system parsers let through, are refused too.
    for (const char* host : {"1.2.3", "1.2.3.4.5", "192.168.1.300", "10..1.2.3", "0x7f.0.0.1", "1.2.3.4 "}) {
        char err[256] = {};
        EXPECT_FALSE(TestTcpConnect(host, 80, err, sizeof err)) << host;
        EXPECT_EQ(std::string("IP错误:") + host, err);
    }
}

TEST(TestTcpConnectTest, NameThatDoesNotResolve) {
    char err[256] = {};
    // The .invalid domain is reserved and never resolves, so this needs no particular network.
    EXPECT_FALSE(TestTcpConnect("no-such-host.invalid", 80, err, sizeof err));
    EXPECT_THAT(std::string(err), StartsWith("解析域名错误,错误原因:"));
}

TEST(TestTcpConnectTest, EmptyHostAndShortBuffer) {
    char err[256] = {};
    EXPECT_FALSE(TestTcpConnect("", 80, err, sizeof err));
    EXPECT_STREQ("对方地址为空", err);
    // "IP" takes two bytes, the next character three and the terminator one, which fills the six;
    // the character after that would need three more.
    char tiny[6];
    std::memset(tiny, 'x', sizeof tiny);
    EXPECT_FALSE(TestTcpConnect("1.2.3", 80, tiny, sizeof tiny));
    EXPECT_STREQ("IP错", tiny);  // cut to whole characters and terminated
}

TEST(NetworkDiagnosticsTest, ResolveAppendsDottedAddresses) {
    std::vector<std::string> addresses{"kept"};
    std::string error;
    ASSERT_TRUE(ResolveHostAddresses("127.0.0.1", addresses, error)) << error;
    // The count is exact, so an address listed more than once would fail here.
    ASSERT_EQ(2u, addresses.size());
    EXPECT_EQ("kept", addresses[0]);
    EXPECT_EQ("127.0.0.1", addresses[1]);
    EXPECT_FALSE(ResolveHostAddresses("no-such-host.invalid", addresses, error));
    EXPECT_THAT(error, StartsWith("getaddrinfo域名解析失败,原因:"));
}

TEST(NetworkDiagnosticsTest, AdapterReportListsTheLoopbackInterface) {
    std::string report = "before\r\n";
    std::string error;
    ASSERT_TRUE(ListNetworkAdapters(report, error)) << error;
    EXPECT_THAT(report, StartsWith("before\r\n名称:"));
    EXPECT_THAT(report, HasSubstr("名称:lo\r\n类型:LOOPBACK\r\n"));
    EXPECT_THAT(report, HasSubstr("IPV4地址:127.0.0.1/255.0.0.0\r\n"));
}

TEST(NetworkDiagnosticsTest, GatewayIsADottedAddressWhenThereIsOne) {
    std::string gateway;
    std::string error;
    // A machine without a default route is no failure of the test, but the call must then say why.
    if (GetDefaultGateway(gateway, error)) {
        EXPECT_TRUE(platform::ParseDottedIpv4(gateway, nullptr)) << gateway;
    } else {
        EXPECT_FALSE(error.empty());
    }
}

TEST(NetworkDiagnosticsTest, PingOfLoopbackReportsFiveRepliesOrWhyNot) {
    std::string report;
    // The old text must be gone after a success, so PingHost has to clear error itself.
    std::string error = "stale";
    if (PingHost("127.0.0.1", report, error)) {
        EXPECT_EQ("", error);
        std::size_t lines = 0;
        for (std::size_t at = report.find("Received from 127.0.0.1, Status = 0, RTT = "); at != std::string::npos;
             at = report.find("Received from 127.0.0.1", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(5u, lines) << report;
    } else {
        // A system that allows no ICMP socket to this user.
        EXPECT_THAT(error, StartsWith("调用IcmpCreateFile失败,原因:"));
    }
    // This holds on both branches: even where no ICMP socket is allowed, the lookup error is the
    // one reported, so the name is resolved first.
    EXPECT_FALSE(PingHost("no-such-host.invalid", report, error));
    EXPECT_THAT(error, StartsWith("getaddrinfo域名解析失败,原因:"));
}

}  // namespace

/*
 * Tests address parsing and the TCP helpers over real loopback sockets, with timeouts in
 * milliseconds. A listener on a system-chosen port plays the peer, either echoing from a second
 * thread or staying silent. The last test uses a socket pair and a clock that jumps backwards to
 * show that a wait is bounded even when its deadline is wrong.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "support/ClosedPort.h"

namespace {

TEST(SocketTest, DottedAddressesNeverWrap) {
    // An octet over 255 is refused, not reduced: 256 does not become 0. Four parts are required,
    // with nothing after them; a leading zero is accepted and vanishes from the canonical form.
    struct Case { const char* text; bool ok; const char* canonical; } cases[] = {
        {"127.0.0.1", true, "127.0.0.1"}, {"0.0.0.0", true, "0.0.0.0"}, {"255.255.255.255", true, "255.255.255.255"},
        {"256.1.1.1", false, ""},         {"1.2.3", false, ""},         {"1.2.3.4.5", false, ""},
        {"1.2.3.4 ", false, ""},          {"01.2.3.4", true, "1.2.3.4"}, {"1..3.4", false, ""},
        {"a.b.c.d", false, ""},           {"1.2.3.1000", false, ""},    {"", false, ""},
    };
    for (const Case& c : cases) {
        in_addr addr{};
        EXPECT_EQ(c.ok, platform::ParseDottedIpv4(c.text, &addr)) << c.text;
        if (c.ok) {
            char buf[INET_ADDRSTRLEN];
            EXPECT_STREQ(c.canonical, inet_ntop(AF_INET, &addr, buf, sizeof buf));
        }
    }
}

TEST(SocketTest, ConnectSendReceiveAndClose) {
    std::string error;
    unsigned short port = 0;
    // Port 0 lets the system pick a free port, which comes back through port for the client to
    // use.
    platform::UniqueFd listener = platform::ListenTcp("127.0.0.1", 0, &port, &error);
    ASSERT_TRUE(listener) << error;
    // Echoes one message. Its connection closes when conn goes out of scope at the end of the
    // thread.
    std::thread peer([&] {
        platform::UniqueFd conn = platform::AcceptTcp(listener.Get(), 5000, nullptr);
        char buf[16];
        long n = platform::ReceiveSome(conn.Get(), buf, sizeof buf, nullptr);
        platform::SendAll(conn.Get(), buf, static_cast<std::size_t>(n), 5000, nullptr);
    });
    platform::UniqueFd fd = platform::ConnectTcp("127.0.0.1", port, 5000, &error);
    ASSERT_TRUE(fd) << error;
    ASSERT_TRUE(platform::SendAll(fd.Get(), "ping", 4, 5000, &error)) << error;
    ASSERT_EQ(1, platform::WaitReadable(fd.Get(), 5000, &error));
    char buf[16];
    EXPECT_EQ(4, platform::ReceiveSome(fd.Get(), buf, sizeof buf, &error));
    peer.join();
    // The peer has been joined and its end is closed, so the socket counts as readable and the
    // next receive returns 0 instead of blocking.
    EXPECT_EQ(1, platform::WaitReadable(fd.Get(), 5000, &error));
    EXPECT_EQ(0, platform::ReceiveSome(fd.Get(), buf, sizeof buf, &error));  // orderly close
}

TEST(SocketTest, RefusedAndSilentPeers) {
    std::string error;
    unsigned short port = testsupport::ClosedPort();
    EXPECT_FALSE(platform::ConnectTcp("127.0.0.1", port, 2000, &error));
    EXPECT_FALSE(error.empty());
    platform::UniqueFd listener = platform::ListenTcp("127.0.0.1", 0, &port, &error);
    // Succeeds although nobody has called accept: the kernel completes the handshake for a
    // listening socket and queues the connection.
    platform::UniqueFd fd = platform::ConnectTcp("127.0.0.1", port, 2000, &error);
    ASSERT_TRUE(fd);
    // Zero means that the time ran out, as opposed to 1 for readable.
    EXPECT_EQ(0, platform::WaitReadable(fd.Get(), 50, &error));
    // The queued connection is already there, so even a zero timeout finds it.
    EXPECT_FALSE(platform::AcceptTcp(listener.Get(), 0, &error).Get() < 0);
    // Emptied so that the check below proves the failed lookup wrote its own message. The .invalid
    // domain is reserved and never resolves.
    error.clear();
    EXPECT_FALSE(platform::ConnectTcp("no-such-host.invalid", 80, 2000, &error));
    EXPECT_FALSE(error.empty());
}

// The clock seam swapped while a wait runs (a test installing its fake clock while a peer
// thread waits): the first reading is far ahead of the later ones.
class SwappedClock : public platform::Clock {
public:
    // A deadline taken from the first reading is 1000000000 + 50 ms, and later readings of 0 never
    // come near it.
    std::int64_t NowMillis() override { return m_calls++ == 0 ? 1000000000 : 0; }
    std::int64_t UnixMillis() override { return 0; }
    void SleepMillis(std::int64_t) override {}

private:
    std::atomic<int> m_calls{0};
};

TEST(SocketTest, AWaitNeverOutlastsItsTimeoutWhenTheClockIsSwapped) {
    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    SwappedClock clock;
    platform::SetClockForTesting(&clock);
    auto wait = std::async(std::launch::async, [&] { return platform::WaitReadable(fds[0], 50, nullptr); });
    // Without the bound the wait would last about eleven days.
    const bool ended = wait.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    platform::SetClockForTesting(nullptr);
    if (!ended) {
        // A byte makes fds[0] readable and frees the waiting thread. Otherwise the future from
        // std::async would block in its destructor.
        ASSERT_EQ(1, ::write(fds[1], "x", 1));  // lets the waiting thread end
    }
    EXPECT_TRUE(ended);
    // Gives 0 for a timeout, or 1 if the byte above ended the wait. Collecting the result also
    // ensures that the thread is done before the descriptors are closed.
    EXPECT_EQ(ended ? 0 : 1, wait.get());
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace

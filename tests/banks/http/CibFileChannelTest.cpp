// CIB's file channel on its own: which addresses it refuses, and that its socket is closed on
// every path (the accepted side sees the end of the stream).
#include "banks/http/CibFileChannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Socket.h"

namespace {

using Norvabank::CibFileChannel;

// Whether the peer end of a connection sees the end of the stream within tens of seconds.
bool SeesEnd(const platform::UniqueFd& accepted) {
    std::string error;
    if (platform::WaitReadable(accepted.Get(), 20000, &error) != 1) return false;
    char byte = 0;
    return platform::ReceiveSome(accepted.Get(), &byte, 1, &error) == 0;
}

class CibFileChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        m_listener = platform::ListenTcp("127.0.0.1", 0, &m_port, &error);
        ASSERT_TRUE(m_listener) << error;
    }
    void Connect(CibFileChannel& channel, platform::UniqueFd& accepted) {
        std::string error;
        ASSERT_TRUE(channel.Connect("127.0.0.1", std::to_string(m_port), &error)) << error;
        accepted = platform::AcceptTcp(m_listener.Get(), 20000, &error);
        ASSERT_TRUE(accepted) << error;
    }

    platform::UniqueFd m_listener;
    unsigned short m_port = 0;
};

TEST_F(CibFileChannelTest, RefusesWhatIsNoDottedAddressAndPort) {
    const struct {
        const char* host;
        const char* port;
    } rows[] = {
        {"localhost", "1"}, {"127.0.0", "1"}, {"127.0.0.1", ""},
        {"127.0.0.1", "0"}, {"127.0.0.1", "65536"}, {"127.0.0.1", "+80"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.host) + ":" + row.port);
        CibFileChannel channel;
        std::string error;
        EXPECT_FALSE(channel.Connect(row.host, row.port, &error));
        EXPECT_EQ(std::string("地址") + row.host + ":" + row.port + "无效", error);
        std::string sendError;
        EXPECT_FALSE(channel.Send("x", &sendError));
        EXPECT_EQ("", sendError);
    }
}

TEST_F(CibFileChannelTest, TheSocketClosesOnCloseOnTheNextConnectAndOnDestruction) {
    auto channel = std::make_unique<CibFileChannel>();
    platform::UniqueFd first;
    ASSERT_NO_FATAL_FAILURE(Connect(*channel, first));
    std::string error;
    ASSERT_TRUE(channel->Send("abc", &error)) << error;
    char got[3] = {};
    ASSERT_EQ(3, platform::ReceiveSome(first.Get(), got, sizeof got, &error));
    channel->Close();
    EXPECT_TRUE(SeesEnd(first));
    EXPECT_FALSE(channel->Send("x", &error));
    channel->Close();  // closing twice is harmless

    platform::UniqueFd second;
    ASSERT_NO_FATAL_FAILURE(Connect(*channel, second));
    platform::UniqueFd third;
    ASSERT_NO_FATAL_FAILURE(Connect(*channel, third));
    EXPECT_TRUE(SeesEnd(second));

    // A failed connect leaves no earlier connection open either.
    EXPECT_FALSE(channel->Connect("localhost", "1", &error));
    EXPECT_TRUE(SeesEnd(third));

    platform::UniqueFd fourth;
    ASSERT_NO_FATAL_FAILURE(Connect(*channel, fourth));
    channel.reset();
    EXPECT_TRUE(SeesEnd(fourth));
}

}  // namespace

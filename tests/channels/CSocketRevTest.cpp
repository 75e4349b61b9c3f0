/*
 * Checks how long a channel waits on a socket and how received bytes and length headers are read.
 * The wait tests put a key into the current thread's parameters and read it back twice, as the
 * plain number and as the milliseconds to wait. The socket tests drive one end of a local socket
 * pair and watch the descriptor and the byte counts. The parser tests need no socket and work on
 * strings alone.
 */
#include "channels/CSocketRev.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "SocketTestSupport.h"
#include "channels/SocketReader.h"

namespace {

TEST(CSocketRevTest, WaitComesFromTheThreadsParameter) {
    // WAITIM is raised to at least 15 seconds for the wait: 7 stays 7 from GetTimeout but gives
    // 15000 ms, and so does -30. Zero and unreadable text fall back to 180. TIMOUT has its own
    // fallback of 120000 ms.
    const struct { const char* key; const char* value; int seconds; int waitMillis; } cases[] = {
        {"WAITIM", "60", 60, 60000},   {"WAITIM", "0x3C", 60, 60000}, {"WAITIM", "", 180, 180000},
        {"WAITIM", "0", 180, 180000},  {"WAITIM", "15", 15, 15000},   {"WAITIM", "7", 7, 15000},
        {"WAITIM", "abc", 180, 180000}, {"WAITIM", "-30", -30, 15000}, {"WAITIM", nullptr, 180, 180000},
        // TIMOUT is the connector's socket time-out in milliseconds; the wait never outlasts it.
        {"TIMOUT", "5000", 5000, 5000}, {"TIMOUT", "", 180, 120000},  {"TIMOUT", "abc", 180, 120000},
        {"TIMOUT", "-1", -1, 120000},
    };
    for (const auto& c : cases) {
        sockettest::ThreadParameters params;
        if (c.value) params.Set(c.key, c.value);
        EXPECT_EQ(c.seconds, CSocketRev::GetTimeout(c.key)) << c.key << "=" << (c.value ? c.value : "(absent)");
        EXPECT_EQ(c.waitMillis, CSocketRev::WaitMillis(c.key)) << c.key << "=" << (c.value ? c.value : "(absent)");
    }
}

TEST(CSocketRevTest, ThreadWithoutContextWaits180Seconds) {
    ThreadContextMap::Remove(CurrentThreadKey());
    EXPECT_EQ(180, CSocketRev::GetTimeout("WAITIM"));
    EXPECT_EQ(180000, CSocketRev::WaitMillis("WAITIM"));
    EXPECT_EQ(120000, CSocketRev::WaitMillis("TIMOUT"));
}

TEST(CSocketRevTest, BaseStrategyClosesTheSocketItIsHanded) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    std::string reply = "untouched";
    CSocketRev base;
    EXPECT_EQ(0, base.RevData(pair[0], reply, nullptr, 0));
    EXPECT_EQ("untouched", reply);
    // RevData has closed pair[0], so fcntl fails and only pair[1] is left to close below.
    EXPECT_EQ(-1, fcntl(pair[0], F_GETFD));
    close(pair[1]);
}

TEST(CSocketRevTest, ReceiveBytesStopsAtTheEndOfTheStream) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    ASSERT_EQ(5, write(pair[1], "hello", 5));
    char buffer[16] = {};
    // The two bytes not asked for stay queued and survive the peer's close, so the next call
    // returns 2, not an error.
    EXPECT_EQ(3, CSocketRev::ReceiveBytes(pair[0], buffer, 3, 0));
    EXPECT_EQ("hel", std::string(buffer, 3));
    close(pair[1]);
    EXPECT_EQ(2, CSocketRev::ReceiveBytes(pair[0], buffer, 10, 0));  // the peer stopped early
    EXPECT_EQ(0, CSocketRev::ReceiveBytes(pair[0], buffer, 0, 0));
    close(pair[0]);
}

TEST(SocketReaderTest, LengthFieldIsDigitsOnlyAndBounded) {
    // 268435456 is the largest length accepted. A field running past the text is cut at its end,
    // so offset 2 in "xx0012" gives 12, and an offset outside the text gives 0.
    const struct { const char* head; int offset; int width; bool ok; std::size_t value; } cases[] = {
        {"0000000123", 0, 10, true, 123},  {"       123", 0, 10, true, 123}, {"123       ", 0, 10, true, 123},
        {"          ", 0, 10, true, 0},    {"0000000000", 0, 10, true, 0},  {"00000001x5", 0, 10, false, 0},
        {"+000000005", 0, 10, false, 0},   {"12 4", 0, 4, false, 0},        {"xx0012", 2, 10, true, 12},
        {"0012", 10, 4, true, 0},          {"0012", -1, 4, true, 0},        {"268435456", 0, 9, true, 268435456},
        {"268435457", 0, 9, false, 0},     {"99999999999999999999999", 0, 23, false, 0},
    };
    for (const auto& c : cases) {
        // Starting at 99 shows that a refused field also sets the value to 0.
        std::size_t value = 99;
        std::string why;
        EXPECT_EQ(c.ok, ReadLengthField(c.head, c.offset, c.width, &value, &why)) << c.head;
        EXPECT_EQ(c.value, value) << c.head;
        EXPECT_EQ(c.ok, why.empty()) << c.head;
    }
}

TEST(SocketReaderTest, ReasonIsCopiedAsPlainText) {
    EXPECT_EQ("a[%d %s]b", WithReason("a[%s]b", "%d %s"));
    EXPECT_EQ("no marker", WithReason("no marker", "x"));
}

}  // namespace

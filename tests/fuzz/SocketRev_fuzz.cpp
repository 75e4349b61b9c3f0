// The bank's bytes, as arbitrary as a broken or hostile bank can make them, through every
// receive strategy: each must end with 0 or 1, never read past what it announced, and close
// the socket it was handed.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "channels/CSocketFileFlagRev.h"
#include "channels/CSocketFileModRev.h"
#include "channels/CSocketHeadFlagRev.h"
#include "channels/CSocketHeadLengthRev.h"
#include "channels/CSocketMaxBufferRev.h"
#include "channels/FilePacketHead.h"
#include "platform/Clock.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Pauses cost nothing; deadlines stay real (data and the end of stream are always there).
struct NoPauseClock : platform::Clock {
    std::int64_t NowMillis() override { return 0; }
    std::int64_t UnixMillis() override { return 0; }
    void SleepMillis(std::int64_t) override {}
};

std::unique_ptr<CSocketRev> Strategy(unsigned char choice) {
    const bool keep = choice & 0x10;
    switch (choice % 6) {
        case 0: return std::make_unique<CSocketHeadLengthRev>(HeadLengthRevParam{"WAITIM", 10, 0, 10, 5, keep, false});
        case 1: return std::make_unique<CSocketHeadLengthRev>(HeadLengthRevParam{"WAITIM", 6, 0, 6, 3, keep, true});
        case 2: return std::make_unique<CSocketHeadFlagRev>(HeadFlagRevParam{"WAITIM", "1", {10, 0, 5, 5, 1, 3}, keep});
        case 3: return std::make_unique<CSocketMaxBufferRev>(MaxBufferRevParam{choice & 0x20 ? 7 : 4096, "</TX>", 4, "WAITIM"});
        case 4: return std::make_unique<CSocketFileModRev>(FileModRevParam{"WAITIM", 111, 3, keep});
        default: return std::make_unique<CSocketFileFlagRev>(FileModRevParam{"WAITIM", 111, 3, keep});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NoPauseClock clock;
    platform::SetClockForTesting(&clock);
    if (size == 0) return 0;
    const std::string bank(reinterpret_cast<const char*>(data) + 1, size - 1);

    FilePacketHead head;
    head.Parse(bank);
    Check(head.Build().size() == 111);
    FilePacketHead again;
    again.Parse(head.Build());
    Check(again.Build() == head.Build());

    int pair[2];
    Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
    Check(write(pair[1], bank.data(), bank.size()) == static_cast<ssize_t>(bank.size()));
    shutdown(pair[1], SHUT_WR);
    std::string reply;
    char err[256] = {};
    const int rc = Strategy(data[0])->RevData(pair[0], reply, err, sizeof err);
    Check(rc == 0 || rc == 1);
    Check(rc == 0 || err[0] != '\0');
    Check(fcntl(pair[0], F_GETFD) == -1);  // closed by the strategy
    const unsigned choice = data[0] % 6;
    if (rc == 0 && choice <= 3) Check(reply.size() <= bank.size() + (choice == 3 ? 0 : 10));
    close(pair[1]);
    return 0;
}

/*
 * Supplies what the answer strategies share: the wait times, a plain receive loop and the failing
 * result. WaitMillis turns a strategy's key into milliseconds, through GetTimeout for keys other
 * than TIMOUT. ReceiveBytes stands apart from these and takes its wait from the socket's own
 * receive time-out.
 */
#include "channels/CSocketRev.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>

#include "channels/SocketReader.h"
#include "foundation/ErrorText.h"
#include "foundation/ThreadContext.h"
#include "platform/Socket.h"

namespace {

constexpr int kDefaultWaitSeconds = 180;
constexpr int kShortestWaitSeconds = 15;

int ReceiveTimeoutMillis(int sock) {
    timeval tv{};
    socklen_t len = sizeof tv;
    // A receive time-out of zero means that the socket has none, so it is treated like a failed
    // query.
    if (getsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) != 0 || (tv.tv_sec == 0 && tv.tv_usec == 0)) {
        return kDefaultWaitSeconds * 1000;
    }
    // 2 s and 500000 µs give 2500 ms. A time-out under one millisecond divides down to 0 and is
    // raised to 1, so it stays a real wait.
    const std::int64_t ms = static_cast<std::int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(ms, 1), 0x7fffffff));
}

}  // namespace

int CSocketRev::RevData(int sock, std::string& /*reply*/, char* /*errBuf*/, int /*errLen*/) {
    platform::UniqueFd closeOnReturn(sock);  // every strategy owns the socket it is handed
    return 0;
}

int CSocketRev::GetTimeout(const std::string& key) {
    try {
        CThreadContext* context = ThreadContextMap::FindCurrent();
        if (!context) return kDefaultWaitSeconds;
        const long value = context->parameters.Get(key).ToLong();
        if (value == 0) return kDefaultWaitSeconds;
        // Negative values pass through here; WaitMillis later raises them to its minimum.
        return static_cast<int>(std::clamp<long>(value, -0x7fffffffL, 0x7fffffffL));
    } catch (const std::exception&) {
        return kDefaultWaitSeconds;
    }
}

int CSocketRev::WaitMillis(const std::string& key) {
    if (key == "TIMOUT") {
        return SocketTimeoutMillis(ThreadContextMap::ParametersOrEmptyRef().Get("TIMOUT"));
    }
    // The product is formed in 64 bits: 3000000 seconds would be 3000000000 ms, too large for an
    // int, and is cut to 0x7fffffff. A value of -5 gives 15000.
    const std::int64_t seconds = std::max(GetTimeout(key), kShortestWaitSeconds);
    return static_cast<int>(std::min<std::int64_t>(seconds * 1000, 0x7fffffff));
}

int CSocketRev::ReceiveBytes(int sock, char* buffer, int length, int flags) {
    if (!buffer || length <= 0) return 0;
    const int wait = ReceiveTimeoutMillis(sock);
    int received = 0;
    while (received < length) {
        // The wait starts afresh for each piece, so a slow sender can make the whole call last
        // longer than one time-out.
        if (platform::WaitReadable(sock, wait, nullptr) <= 0) break;
        const ssize_t got = ::recv(sock, buffer + received, static_cast<std::size_t>(length - received), flags);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        received += static_cast<int>(got);
    }
    return received;
}

int RevFailure(char* errBuf, int errLen, const std::string& text) {
    return FailCode(errBuf, errLen, text);
}

#include "channels/SocketReader.h"

#include <sys/ioctl.h>

#include <algorithm>

#include "foundation/QVString.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

namespace {

constexpr int kDefaultSocketTimeoutMillis = 120000;
// Room made at once for an announced length: enough for common answers in one go, while a
// hostile length claims no more than this before its bytes actually come; beyond it the room
// doubles as bytes arrive.
constexpr std::size_t kReserveAhead = 16 * 1024 * 1024;
// What one receive asks for when the socket cannot say how many bytes wait (or says none:
// the end of the stream or an error, which the receive reports).
constexpr std::size_t kUnknownAvailable = 64 * 1024;

// Makes text size bytes long for a receive to write into. Where the library can, the new
// bytes are not cleared first; the receive overwrites them anyway.
void GrowForReceive(std::string& text, std::size_t size) {
#if defined(__cpp_lib_string_resize_and_overwrite)
    text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
#else
    text.resize(size);
#endif
}

// Bytes waiting on the socket, or 0 when it cannot tell.
std::size_t Available(int fd) {
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return 0;
    return static_cast<std::size_t>(waiting);
}

}  // namespace

int SocketTimeoutMillis(const std::string& timoutText) {
    if (Trim(timoutText).empty()) return kDefaultSocketTimeoutMillis;
    const long value = StrToLong(timoutText);
    if (value <= 0) return kDefaultSocketTimeoutMillis;
    return value > 0x7fffffffL ? 0x7fffffff : static_cast<int>(value);
}

SocketReader::SocketReader(int fd, int waitMillis) : m_fd(fd), m_waitMillis(waitMillis > 0 ? waitMillis : 0) {}

SocketReader::Status SocketReader::Wait() {
    std::string error;
    const int rc = platform::WaitReadable(m_fd, m_waitMillis, &error);
    if (rc > 0) return kOk;
    if (rc == 0) {
        m_reason = "等待" + std::to_string(m_waitMillis) + "毫秒未收到数据";
        return kTimedOut;
    }
    m_reason = error;
    return kWaitFailed;
}

SocketReader::Status SocketReader::ReceiveSome(std::size_t length, std::string& out) {
    m_lastCount = 0;
    const Status waited = Wait();
    if (waited != kOk) return waited;
    // Room for what is there, not for all that may be asked: a large chunk size must not make
    // every receive grow (and clear) the text by that much.
    const std::size_t waiting = Available(m_fd);
    const std::size_t ask = std::min(length, waiting > 0 ? waiting : kUnknownAvailable);
    const std::size_t old = out.size();
    GrowForReceive(out, old + ask);
    std::string error;
    const long got = platform::ReceiveSome(m_fd, &out[old], ask, &error);
    out.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0) {
        m_reason = error;
        return kFailed;
    }
    if (got == 0) {
        m_reason = "对端已关闭连接";
        return kClosed;
    }
    m_lastCount = static_cast<std::size_t>(got);
    return kOk;
}

SocketReader::Status SocketReader::ReceiveExactly(std::size_t length, std::string& out, int maxEmptyReads,
                                                  int emptyPauseMillis) {
    if (length > kMaxAnswerBytes) {
        m_reason = "应收" + std::to_string(length) + "字节超过上限" + std::to_string(kMaxAnswerBytes) + "字节";
        return kFailed;
    }
    const int emptyLimit = std::max(1, maxEmptyReads);
    // Received straight into out: room is made once for the announced length (up to
    // kReserveAhead, then doubling as bytes come), and each byte is written by the receive.
    const std::size_t start = out.size();
    std::size_t room = std::min(length, kReserveAhead);
    GrowForReceive(out, start + room);
    std::size_t received = 0;
    int empty = 0;
    Status result = kOk;
    while (received < length) {
        if (received == room) {
            room = std::min(length, room * 2);
            GrowForReceive(out, start + room);
        }
        const Status waited = Wait();
        if (waited != kOk) {
            result = waited;
            break;
        }
        std::string error;
        const long got = platform::ReceiveSome(m_fd, &out[start + received], room - received, &error);
        if (got > 0) {
            received += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0) {
            m_reason = error;
            result = kFailed;
            break;
        }
        if (++empty >= emptyLimit) {
            m_reason = "对端已关闭连接，应收" + std::to_string(length) + "字节，实收" + std::to_string(received) + "字节";
            result = kClosed;
            break;
        }
        platform::Clock::Default().SleepMillis(emptyPauseMillis);
    }
    out.resize(start + received);  // what did arrive stays appended
    m_lastCount = received;
    return result;
}

bool SocketReader::SendAll(const std::string& data) {
    std::string error;
    if (platform::SendAll(m_fd, data.data(), data.size(), m_waitMillis, &error)) return true;
    m_reason = error;
    return false;
}

std::string WithReason(const std::string& text, const std::string& reason) {
    const std::size_t at = text.find("%s");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + reason + text.substr(at + 2);
}

void BlankNuls(std::string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '\0') text[i] = ' ';
    }
}

bool ReadLengthField(const std::string& text, int offset, int width, std::size_t* value, std::string* why,
                     const std::string& what) {
    *value = 0;
    std::string field;
    if (offset >= 0 && width > 0 && static_cast<std::size_t>(offset) < text.size()) {
        field = text.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(width));
    }
    const std::string digits = Trim(field);
    if (!IsDigits(digits)) {
        if (why) *why = what + "域[" + field + "]不是数字";
        return false;
    }
    std::size_t number = 0;
    for (char c : digits) {
        number = number * 10 + static_cast<std::size_t>(c - '0');
        if (number > kMaxAnswerBytes) {
            if (why) *why = what + digits + "超过上限" + std::to_string(kMaxAnswerBytes);
            return false;
        }
    }
    *value = number;
    return true;
}

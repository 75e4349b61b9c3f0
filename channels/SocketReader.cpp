#include "channels/SocketReader.h"

#include <algorithm>

#include "foundation/QVString.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

namespace {

constexpr int kDefaultSocketTimeoutMillis = 120000;
// Bytes asked of one receive, so a large announced length grows the text as bytes arrive
// instead of up front; room for that many is made (and cleared) before each receive.
constexpr std::size_t kReceiveStep = 256 * 1024;
// Room reserved at once for an announced length: enough for common answers in one go, while a
// hostile length claims no more than this before its bytes actually come.
constexpr std::size_t kReserveAhead = 16 * 1024 * 1024;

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
    const std::size_t old = out.size();
    out.resize(old + length);
    std::string error;
    const long got = platform::ReceiveSome(m_fd, &out[old], length, &error);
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
    out.reserve(out.size() + std::min(length, kReserveAhead));
    std::size_t received = 0;
    int empty = 0;
    while (received < length) {
        const Status status = ReceiveSome(std::min(length - received, kReceiveStep), out);
        if (status == kOk) {
            received += m_lastCount;
            continue;
        }
        if (status != kClosed) return status;
        if (++empty >= emptyLimit) {
            m_reason = "对端已关闭连接，应收" + std::to_string(length) + "字节，实收" + std::to_string(received) + "字节";
            return kClosed;
        }
        platform::Clock::Default().SleepMillis(emptyPauseMillis);
    }
    return kOk;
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

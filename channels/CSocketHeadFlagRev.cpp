/*
 * Reads packets in a loop until a head's flag no longer equals the continuation text, gathering
 * the bodies in one string. Each round waits for data, reads a head of fixed length, takes the
 * body length from it, checks the running total and then reads the body. The offsets and widths
 * come from the numbers array, indexed by the enum in the class. Nothing is sent back between
 * packets, and reply is set only after the whole chain has arrived.
 */
#include "channels/CSocketHeadFlagRev.h"

#include <utility>

#include "channels/SocketReader.h"
#include "platform/Socket.h"

namespace {

constexpr int kEmptyReadPauseMillis = 500;

std::string Field(const std::string& head, int offset, int width) {
    // The range test keeps substr from throwing when the offset lies past the end. A field that
    // runs over the end is cut: offset 8 and width 4 in a head of 10 bytes give 2 bytes.
    if (offset < 0 || width <= 0 || static_cast<std::size_t>(offset) >= head.size()) return std::string();
    return head.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(width));
}

}  // namespace

CSocketHeadFlagRev::CSocketHeadFlagRev(HeadFlagRevParam param) : m_param(std::move(param)) {}

int CSocketHeadFlagRev::RevData(int sock, std::string& reply, char* errBuf, int errLen) {
    platform::UniqueFd fd(sock);  // closed on every path, as the connector expects
    SocketReader in(fd.Get(), WaitMillis(m_param.key));
    const std::array<int, 6>& n = m_param.numbers;
    const std::size_t headLength = n[kHeadLength] > 0 ? static_cast<std::size_t>(n[kHeadLength]) : 0;
    std::string head;
    std::string body;
    std::size_t total = 0;  // heads and bodies, so an endless chain is bounded as well
    bool more = true;
    while (more) {
        if (in.Wait() != SocketReader::kOk) return RevFailure(errBuf, errLen, WithReason("接收数据超时(recv)[%s]", in.Reason()));
        // ReceiveExactly appends, so the head is emptied for each packet. The body is deliberately
        // left alone, which is what joins the packets.
        head.clear();
        if (in.ReceiveExactly(headLength, head) != SocketReader::kOk) {
            return RevFailure(errBuf, errLen, WithReason("接收报文头出错:%s", in.Reason()));
        }
        BlankNuls(head);
        std::size_t length = 0;
        std::string why;
        if (!ReadLengthField(head, n[kLengthOffset], n[kLengthWidth], &length, &why)) {
            return RevFailure(errBuf, errLen, WithReason("接收报文头出错:%s", why));
        }
        // Added before the body is read, so a packet that would pass the limit is refused before
        // its body is received.
        total += headLength + length;
        if (total > kMaxAnswerBytes) {
            return RevFailure(errBuf, errLen,
                              WithReason("接收报文数据失败(recv)[%s]", "应答超过上限" + std::to_string(kMaxAnswerBytes) + "字节"));
        }
        if (length > 0) {
            const SocketReader::Status status =
                in.ReceiveExactly(length, body, n[kMaxEmptyReads], kEmptyReadPauseMillis);
            if (status == SocketReader::kTimedOut || status == SocketReader::kWaitFailed) {
                return RevFailure(errBuf, errLen, WithReason("接收数据超时(recv)[%s]", in.Reason()));
            }
            // A body cut short is a failure, never part of an answer handed on as complete.
            if (status != SocketReader::kOk) {
                return RevFailure(errBuf, errLen, WithReason("接收报文数据失败(recv)[%s]", in.Reason()));
            }
        }
        // Tested after the body is in, so the packet that ends the chain still contributes its own
        // body.
        more = Field(head, n[kFlagOffset], n[kFlagWidth]) == m_param.continuation;
    }
    // Handed over, not copied: the answer may be large.
    reply = m_param.keepHead ? head + body : std::move(body);
    return 0;
}

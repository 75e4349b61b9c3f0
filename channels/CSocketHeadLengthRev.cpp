#include "channels/CSocketHeadLengthRev.h"

#include <utility>

#include "channels/SocketReader.h"
#include "platform/Socket.h"

CSocketHeadLengthRev::CSocketHeadLengthRev() : m_param(HeadLengthRevParam{"", 0, 0, 0, 0, false, false}) {}

CSocketHeadLengthRev::CSocketHeadLengthRev(HeadLengthRevParam param) : m_param(std::move(param)) {}

int CSocketHeadLengthRev::RevData(int sock, std::string& reply, char* errBuf, int errLen) {
    platform::UniqueFd fd(sock);  // closed on every path, as the connector expects
    SocketReader in(fd.Get(), WaitMillis(m_param.key));
    if (in.Wait() != SocketReader::kOk) return RevFailure(errBuf, errLen, WithReason("接收数据超时(recv)[%s]", in.Reason()));

    const std::size_t headLength = m_param.headLength > 0 ? static_cast<std::size_t>(m_param.headLength) : 0;
    std::string head;
    if (in.ReceiveExactly(headLength, head) != SocketReader::kOk) {
        return RevFailure(errBuf, errLen, WithReason("接收报文头出错:%s", in.Reason()));
    }
    BlankNuls(head);

    // Digits only, and bounded, before the number sizes anything.
    std::size_t length = 0;
    std::string why;
    if (!ReadLengthField(head, m_param.lengthOffset, m_param.lengthWidth, &length, &why)) {
        return RevFailure(errBuf, errLen, WithReason("接收报文头出错:%s", why));
    }
    if (m_param.lengthCountsHead) length = length > headLength ? length - headLength : 0;

    // The body goes straight behind the head when the head is kept, and the whole is handed
    // over, never copied: the answer may be large.
    std::string body;
    std::string& answer = m_param.keepHead ? head : body;
    if (length > 0) {
        const SocketReader::Status status = in.ReceiveExactly(length, answer, m_param.maxEmptyReads);
        if (status == SocketReader::kTimedOut || status == SocketReader::kWaitFailed) {
            return RevFailure(errBuf, errLen, WithReason("接收数据超时(recv)[%s]", in.Reason()));
        }
        // A body cut short is a failure, never an answer handed on as complete.
        if (status != SocketReader::kOk) {
            return RevFailure(errBuf, errLen, WithReason("接收报文数据失败(recv)[%s]", in.Reason()));
        }
    }
    reply = std::move(answer);
    return 0;
}

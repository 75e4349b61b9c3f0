/*
 * Receives packets of a fixed-length head and a body, answering each file packet in turn, and
 * joins the bodies into one reply. RevData reads the first packet; kind "F" leads into
 * ReceiveFilePackets, which alternates SendAnswer and ReceivePacket, and then into
 * SendClosingAnswer. One FilePacketHead is passed through the whole exchange and overwritten by
 * each packet, so whatever is needed from the first head must be saved before the loop. LogPacket
 * and SendAnswer are virtual, so a subclass can change them without touching the loop.
 */
#include "channels/CSocketFileModRev.h"

#include <utility>

#include "channels/FilePacketHead.h"
#include "channels/SocketReader.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "platform/Socket.h"

namespace {

// Positions in the raw head text, used to check the digits there before the parsed numbers are put
// to use.
constexpr int kCountOffset = 22;
constexpr int kLengthOffset = 40;
constexpr int kNumberRead = 8;

}  // namespace

bool CSocketFileModRev::WithinLimit(std::size_t packets, std::size_t bodyBytes, std::string* error) {
    // Heads count as well as bodies, so a long run of packets with empty bodies also reaches the
    // limit. A total exactly at the limit passes.
    if (packets * FilePacketHead::kHeadLength + bodyBytes <= kMaxAnswerBytes) return true;
    *error = WithReason("接收报文数据出错:[%s]", "应答超过上限" + std::to_string(kMaxAnswerBytes) + "字节");
    return false;
}

CSocketFileModRev::CSocketFileModRev(FileModRevParam param) : m_param(std::move(param)) {}

bool CSocketFileModRev::ReceivePacket(SocketReader& in, FilePacketHead& head, std::string& body, bool fileContent,
                                      std::string* error) const {
    // ReceiveExactly appends to its target. Without this, the previous file packet's body would
    // stay in the buffer and be added to files a second time.
    body.clear();
    if (in.Wait() != SocketReader::kOk) {
        *error = WithReason("接收数据超时(recv)[%s]", in.Reason());
        return false;
    }
    std::string text;
    if (in.ReceiveExactly(FilePacketHead::kHeadLength, text) != SocketReader::kOk) {
        *error = WithReason("接收报文头出错:%s", in.Reason());
        return false;
    }
    // Blanking comes before parsing, so the parsed head, the checked fields and the logged text
    // all agree.
    BlankNuls(text);
    head.Parse(text);
    // Digits only, and bounded, before a number sizes a body or a loop.
    std::size_t length = 0;
    // Filled only for the check; callers take the number from head.GetPacketCount(). Packets of
    // another kind skip the check, so their count field may hold anything.
    std::size_t count = 0;
    std::string why;
    if (!ReadLengthField(text, kLengthOffset, kNumberRead, &length, &why) ||
        (head.GetKind() == "F" && !ReadLengthField(text, kCountOffset, kNumberRead, &count, &why, "报文包数"))) {
        *error = WithReason("接收报文头出错:%s", why);
        return false;
    }
    if (length > 0) {
        const SocketReader::Status status = in.ReceiveExactly(length, body, m_param.maxEmptyReads);
        if (status == SocketReader::kTimedOut || status == SocketReader::kWaitFailed) {
            *error = WithReason("接收数据超时(recv)[%s]", in.Reason());
            return false;
        }
        // A body cut short is a failure, never part of an answer handed on as complete.
        if (status != SocketReader::kOk) {
            *error = WithReason("接收报文数据出错:[%s]", in.Reason());
            return false;
        }
        BlankNuls(body);
    }
    // Reached only by a complete packet; one that fails part way is not logged.
    LogPacket(text, body, length, fileContent);
    return true;
}

void CSocketFileModRev::LogPacket(const std::string& head, const std::string& body, std::size_t /*length*/,
                                  bool fileContent) const {
    WriteLog("[RcvData]Head:\r\n" + head);
    WriteLog("[RcvData]Body:\r\n" + (fileContent ? HiddenContentText(body.size()) : body));
}

bool CSocketFileModRev::SendText(SocketReader& in, const std::string& text, std::string* error) {
    if (in.SendAll(text)) return true;
    *error = WithReason("发送报文出错！[%s]", in.Reason());
    return false;
}

bool CSocketFileModRev::ReceiveFilePackets(SocketReader& in, FilePacketHead& head, int count, std::size_t firstBytes,
                                           std::string& files, std::string* error) const {
    std::string part;
    // The first packet must be answered before the loop waits, because the next packet comes only
    // after its acknowledgement.
    if (!SendAnswer(in, head, error)) return false;
    for (int i = 0; i < count; ++i) {
        if (!ReceivePacket(in, head, part, true, error)) return false;
        files += part;
        // The count is the first packet plus i + 1 file packets: at i = 0 that makes 2. The test
        // comes before the acknowledgement, so a packet that breaks the limit is not confirmed.
        if (!WithinLimit(static_cast<std::size_t>(i) + 2, firstBytes + files.size(), error)) return false;
        if (!SendAnswer(in, head, error)) return false;
    }
    return true;
}

bool CSocketFileModRev::SendAnswer(SocketReader& in, const FilePacketHead& current, std::string* error) const {
    // The changes go into a copy. The caller's head must keep the received values, since RevData
    // may still rebuild it in front of the reply.
    FilePacketHead answer = current;
    answer.SetCode("        ");
    answer.SetSecondField(" ");
    answer.SetResultCode("000");
    answer.SetBodyLength(0);
    if (in.SendAll(answer.Build())) return true;
    *error = WithReason("发送报文出错(CCBA:SendAnswer)！[%s]", in.Reason());
    return false;
}

bool CSocketFileModRev::SendClosingAnswer(SocketReader& in, const FilePacketHead& current,
                                          const std::string& firstThird, std::string* error) {
    // By now current is the head of the last packet received, so the third field of the first one
    // has to be put back.
    FilePacketHead answer = current;
    answer.SetThirdField(firstThird);
    answer.SetResultCode("000");
    answer.SetKind("M");
    answer.SetFlag("N");
    const std::string received = "文件已收到";
    // The padding is worked out from the byte size of the text, so the body has 6 + 256 = 262
    // bytes however the text is encoded. The head gets this length before it is built.
    const std::string body = "M0032 " + std::string(256 - received.size(), ' ') + received;
    answer.SetBodyLength(static_cast<long long>(body.size()));
    return SendText(in, answer.Build() + body, error);
}

int CSocketFileModRev::RevData(int sock, std::string& reply, char* errBuf, int errLen) {
    platform::UniqueFd fd(sock);  // closed on every path, as the connector expects
    SocketReader in(fd.Get(), WaitMillis(m_param.key));
    FilePacketHead head;
    std::string body;
    std::string error;
    if (!ReceivePacket(in, head, body, false, &error)) return RevFailure(errBuf, errLen, error);
    // Saved now because ReceiveFilePackets overwrites head with each file packet.
    const std::string firstThird = head.GetThirdField();
    if (head.GetKind() == "F") {
        // With a count of 0 the loop does not run, yet the first packet is still acknowledged and
        // the closing answer sent.
        const int count = head.GetPacketCount();
        std::string files;
        if (!ReceiveFilePackets(in, head, count, body.size(), files, &error)) return RevFailure(errBuf, errLen, error);
        if (!SendClosingAnswer(in, head, firstThird, &error)) return RevFailure(errBuf, errLen, error);
        body += files;
    }
    // Handed over, not copied: the answer may be large.
    reply = m_param.keep ? head.Build() + body : std::move(body);
    return 0;
}

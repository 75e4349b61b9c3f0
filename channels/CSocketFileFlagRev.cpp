/*
 * Takes an answer of one packet, or of a first packet and the file packets it announces, and fills
 * reply with the bodies. RevData runs the exchange but leaves the receiving to ReceivePacket and
 * ReceiveFilePackets of the base class. Those call back into SendAnswer and LogPacket, so the
 * overrides here also shape what happens inside the inherited loop.
 */
#include "channels/CSocketFileFlagRev.h"

#include <utility>

#include "channels/FilePacketHead.h"
#include "channels/SocketReader.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"
#include "platform/Socket.h"

namespace {

// Looked up at each use, so a changed parameter counts at once.
bool DetailLogOn() { return ToUpper(ThreadContextMap::ParametersOrEmptyRef().Get("DETLOG")) == "TRUE"; }

}  // namespace

CSocketFileFlagRev::CSocketFileFlagRev(FileModRevParam param) : CSocketFileModRev(std::move(param)) {}

void CSocketFileFlagRev::LogPacket(const std::string& head, const std::string& body, std::size_t length,
                                   bool fileContent) const {
    if (!DetailLogOn()) return;
    WriteLog("[REVHEAD]:\r\n" + head);
    if (length > 0) WriteLog("[REVBODY]:\r\n" + (fileContent ? HiddenContentText(body.size()) : body));
}

bool CSocketFileFlagRev::SendAnswer(SocketReader& in, const FilePacketHead& current, std::string* error) const {
    if (in.SendAll(current.Build())) return true;
    *error = WithReason("发送报文出错(CCBA:SendAnswer)！[%s]", in.Reason());
    return false;
}

int CSocketFileFlagRev::RevData(int sock, std::string& reply, char* errBuf, int errLen) {
    platform::UniqueFd fd(sock);  // closed on every path, as the connector expects
    SocketReader in(fd.Get(), WaitMillis(m_param.key));
    FilePacketHead head;
    std::string first;
    std::string error;
    if (!ReceivePacket(in, head, first, false, &error)) return RevFailure(errBuf, errLen, error);
    const int count = head.GetPacketCount();
    // An "F" packet that announces no file packets ends here too: its body is the reply and
    // nothing is sent back.
    if (head.GetKind() != "F" || count <= 0) {
        reply = std::move(first);
        return 0;
    }
    std::string files;
    if (!ReceiveFilePackets(in, head, count, first.size(), files, &error)) return RevFailure(errBuf, errLen, error);
    // ReceiveFilePackets leaves the last file packet's head in head, so that head goes out twice.
    // With a count of 2 the heads sent are first, file 1, file 2, file 2.
    if (!SendAnswer(in, head, &error)) return RevFailure(errBuf, errLen, error);  // the closing answer
    // Handed over, not copied: the answer may be large.
    if (m_param.keep) {
        first += files;
        reply = std::move(first);
    } else {
        reply = std::move(files);
    }
    return 0;
}

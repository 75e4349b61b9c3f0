#pragma once
#include <string>

#include "channels/CSocketFileModRev.h"

// File-mode packets whose every acknowledgement, the closing one included, is the received
// head sent back unchanged. Logs packets only when the thread's DETLOG is "true".
class CSocketFileFlagRev : public CSocketFileModRev {
public:
    CSocketFileFlagRev() = default;
    explicit CSocketFileFlagRev(FileModRevParam param);
    // reply: the first body when no file packets follow; else the file bodies, with keep the
    // first body in front.
    int RevData(int sock, std::string& reply, char* errBuf, int errLen) override;

protected:
    void LogPacket(const std::string& head, const std::string& body, std::size_t length,
                   bool fileContent) const override;
    // The received head sent back unchanged.
    bool SendAnswer(SocketReader& in, const FilePacketHead& current, std::string* error) const override;
};

#pragma once
#include <string>

#include "channels/CSocketRev.h"

class FilePacketHead;
class SocketReader;

struct FileModRevParam {
    std::string key;        // thread parameter that gives the wait
    int headLength = 111;   // kept; the head is always FilePacketHead::kHeadLength
    int maxEmptyReads = 0;  // receives of 0 bytes before a body counts as cut short
    bool keep = false;      // see each strategy's RevData
};

// Answers in file-mode packets (FilePacketHead followed by the body it announces). A first
// packet of kind "F" announces a count of file packets; each is acknowledged with an answer
// packet before the next comes, and a closing answer ends the exchange.
class CSocketFileModRev : public CSocketRev {
public:
    CSocketFileModRev() = default;
    explicit CSocketFileModRev(FileModRevParam param);
    // reply: the first body followed by the file bodies; with keep, the last packet's head
    // rebuilt in front.
    int RevData(int sock, std::string& reply, char* errBuf, int errLen) override;

protected:
    // One packet into head and body (replaced), NUL bytes read as blanks. fileContent: the body
    // is part of a file and is not written to the log.
    bool ReceivePacket(SocketReader& in, FilePacketHead& head, std::string& body, bool fileContent,
                       std::string* error) const;
    // Implemented to log one packet as each strategy does; length is the announced body length.
    virtual void LogPacket(const std::string& head, const std::string& body, std::size_t length,
                           bool fileContent) const;
    static bool SendText(SocketReader& in, const std::string& text, std::string* error);
    // Whether an answer of that many packets and body bytes stays within kMaxAnswerBytes; else
    // false with the reason.
    static bool WithinLimit(std::size_t packets, std::size_t bodyBytes, std::string* error);
    // After the first packet announced count file packets: acknowledges it, then receives each
    // file packet into head and appends its body to files, acknowledging each one. firstBytes
    // counts towards the answer's limit.
    bool ReceiveFilePackets(SocketReader& in, FilePacketHead& head, int count, std::size_t firstBytes,
                            std::string& files, std::string* error) const;
    // Implemented to send the acknowledgement of the packet whose head is current.
    virtual bool SendAnswer(SocketReader& in, const FilePacketHead& current, std::string* error) const;

    FileModRevParam m_param;

private:
    static bool SendClosingAnswer(SocketReader& in, const FilePacketHead& current, const std::string& firstThird,
                                  std::string* error);
};

#pragma once
#include <array>
#include <string>

#include "channels/CSocketRev.h"

struct HeadFlagRevParam {
    std::string key;           // thread parameter that gives the wait
    std::string continuation;  // flag text that means another packet follows
    // head length, length offset, length width, flag offset, flag width, maximum empty reads
    std::array<int, 6> numbers{};
    bool keepHead = false;     // the reply starts with the last packet's head
};

// An answer that comes as a chain of packets, each a fixed-length head with a decimal body
// length and a flag saying whether another packet follows; the reply is the bodies joined.
class CSocketHeadFlagRev : public CSocketRev {
public:
    CSocketHeadFlagRev() = default;
    explicit CSocketHeadFlagRev(HeadFlagRevParam param);
    int RevData(int sock, std::string& reply, char* errBuf, int errLen) override;

private:
    enum { kHeadLength, kLengthOffset, kLengthWidth, kFlagOffset, kFlagWidth, kMaxEmptyReads };
    HeadFlagRevParam m_param;
};

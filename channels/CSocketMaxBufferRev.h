#pragma once
#include <string>

#include "channels/CSocketRev.h"

struct MaxBufferRevParam {
    int chunkSize = 0;     // bytes offered to each receive
    std::string endMark;   // its presence in the reply ends the answer; empty: the first chunk does
    int maxEmptyReads = 0; // receives of 0 bytes; the answer fails at one less than this
    std::string key;       // thread parameter that gives the wait
};

// An answer without a length: chunks are appended to the reply until it holds the end mark.
class CSocketMaxBufferRev : public CSocketRev {
public:
    CSocketMaxBufferRev() = default;
    explicit CSocketMaxBufferRev(MaxBufferRevParam param);
    // Appends to reply, which callers pass in empty.
    int RevData(int sock, std::string& reply, char* errBuf, int errLen) override;

private:
    MaxBufferRevParam m_param;
};

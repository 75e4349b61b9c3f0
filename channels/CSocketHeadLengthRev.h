#pragma once
#include <string>

#include "channels/CSocketRev.h"

struct HeadLengthRevParam {        // the defaults are the common case
    std::string key = "WAITIM";    // thread parameter that gives the wait
    int headLength = 0;
    int lengthOffset = 0;          // of the decimal length field in the head, from 0
    int lengthWidth = 0;
    int maxEmptyReads = 5;         // receives of 0 bytes before a body counts as cut short
    bool keepHead = false;         // the reply is head + body, else the body alone
    bool lengthCountsHead = false; // the field gives head + body
};

// An answer that starts with a fixed-length head whose decimal field gives the length of the
// body that follows.
class CSocketHeadLengthRev : public CSocketRev {
public:
    // An empty key and zero values.
    CSocketHeadLengthRev();
    explicit CSocketHeadLengthRev(HeadLengthRevParam param);
    int RevData(int sock, std::string& reply, char* errBuf, int errLen) override;

private:
    HeadLengthRevParam m_param;
};

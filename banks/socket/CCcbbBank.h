#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CCB, version B over a TCP socket with the bank's file-flag packets:
// the host text, at most 5120 bytes, goes unchanged; the answer is the first body, or the file
// bodies when the first packet announces files.
class CCcbbBank : public CBaseBank {
public:
    explicit CCcbbBank(int connectType);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

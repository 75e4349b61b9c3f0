#pragma once

#include "banks/socket/common/BodyFileFamily.h"

// Adapter for bank code BBG, version U over a TCP socket: ten-digit head with type code "00"
// over the whole host text; the answer may name a text file or a receipt to add to its body.
class CBbgBank : public BodyFileFamily {
public:
    explicit CBbgBank(int connectType);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

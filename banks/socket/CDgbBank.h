#pragma once

#include "banks/socket/common/BodyFileFamily.h"

// Adapter for bank code DGB, version A over a TCP socket: FILEFLAG "1" uploads FILECONT as
// FILENAME; the control block is cut and a zero-filled ten-digit head counts the rest. The
// answer is converted as CBbgBank's.
class CDgbBank : public BodyFileFamily {
public:
    explicit CDgbBank(int connectType);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

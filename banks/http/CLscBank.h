#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// LSC and SDA: a 56-character head and an XML body; one node signed by the socket signing
// server on the bank's host, then characters 48-55 of the head carry the body's length.
class CLscBank : public CBaseBank {
public:
    explicit CLscBank(int connectType);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool Sign(const std::string& data, std::string& signature, char* errBuf, int errLen) override;
};

// The signed text with the body's length in eight digits at 48-55; false with the reason when
// the text is too short for its head or the body too long for eight digits.
bool LscWireText(const std::string& signedText, std::string& wire, char* errBuf, int errLen);

}  // namespace Norvabank

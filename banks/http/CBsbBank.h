#pragma once

#include <string>

#include "core/CBaseBank.h"

// BSB: the GBK XML message, its <signOriData> signed by the HTTP signing server into
// <signData></signData>, sent zlib-compressed and Base64-encoded as the whole body.
class CBsbBank : public CBaseBank {
public:
    explicit CBsbBank(int connectType);

    // One signing exchange for data: true with the inner text of the answer's sign element.
    bool SignData(const std::string& data, std::string& signature, char* errBuf, int errLen);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;

private:
    // The signed message, zlib-compressed and Base64-encoded, handed to the connector.
    bool SignAndPack(const std::string& message, char* errBuf, int errLen);
};

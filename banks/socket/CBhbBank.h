#pragma once

#include <string>

#include "core/CBaseBank.h"
#include "foundation/QVProperty.h"

namespace Norvabank {

// Adapter for bank code BHB, version A over a TCP socket: business requests go out as the host
// wrote them and are read up to "</CBHB>"; electronic-receipt requests (ELREFLAG "1") send
// REQDATA to the receipt port FILEPT, whose short status starts the fetch of the receipt file
// into DOWPTH/YYYYMMDD/download. The strategy is chosen per request and freed after it.
class CBhbBank : public CBaseBank {
public:
    explicit CBhbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool IsEleReceiptRequest() const;
    void InstallRev(bool receipt);
    bool FetchReceipt(const std::string& reply, std::string& content, char* errBuf, int errLen);
    int BuildReceiptReply(int resultCode, char** out, const std::string& content, const char* errText);

    std::string m_receiptName;  // set by the send step of a receipt request, read by its reply step
};

}  // namespace Norvabank

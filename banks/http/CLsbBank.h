#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// LSB: the HTTP signing server's <sign> text is the whole body the bank gets; business types
// listed in DWLCOD are receipt downloads from the URL the request names.
class CLsbBank : public CBaseBank {
public:
    explicit CLsbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // One signing exchange over the whole message; the signature is never empty.
    bool SignData(const std::string& data, std::string& signature, char* errBuf, int errLen);
    bool IsReceiptRequest(const std::string& message) const;
    // 0 with the receipt's Base64 in the answer; 1 with the failure answer (none when FILURL is missing).
    int DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

}  // namespace Norvabank

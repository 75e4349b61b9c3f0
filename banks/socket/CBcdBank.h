#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BCD, version U over a TCP socket: a ten-digit head with type code
// ("10" when the text announces a file) in front of the whole host text; the bank's type code
// is dropped from its answer. Receipt requests (BUSTYP listed in DWLCOD) are answered from the
// folder RootDir/Data/BCD, which is refilled from the bank's transfer side when a receipt is
// missing; an answered receipt is deleted.
class CBcdBank : public CBaseBank {
public:
    explicit CBcdBank(int connectType);
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    int DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    // The answer's fields for the receipt name in folder; name takes the spelling on disk.
    std::vector<std::pair<std::string, std::string>> ReadReceiptFile(std::string& name, const std::string& folder,
                                                                     const std::string& errorFolder);
};

}  // namespace Norvabank

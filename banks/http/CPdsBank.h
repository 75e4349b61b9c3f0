#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code PDS, version N, over HTTP in UTF-8: CMDSTR + URLPARAM + ".do?type=X"; with
// SIGNFLAG "1" the <signStr> content is signed by the ncsign server; the <KPXDATA> block never
// reaches the bank. Receipt queries keep the receipts out of the log.
class CPdsBank : public CBaseBank {
public:
    explicit CPdsBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    int QueryReceipt(const char* header, const char* message, char** out, char* errBuf, int errLen);
    bool NcSign(const std::string& data, std::string& signature, char* errBuf, int errLen);

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

// The reply as logged: every <receipt> element's content replaced by a fixed text.
std::string PdsReceiptLogCopy(const std::string& reply);

}  // namespace Norvabank

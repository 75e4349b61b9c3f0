#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BSR, version A over a TCP socket: a ten-digit zero-filled head in
// front of the GBK text; a request may bring a payroll file, written to FLPATH and uploaded for
// a remote transfer; an ap answer may name a file (serial_record, as text) or, for the receipt
// transactions, a receipt (filcot, Base64).
class CBsrBank : public CBaseBank {
public:
    explicit CBsrBank(int connectType);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    void FormatRequestLog(std::string& logText, const std::string& message) override;

private:
    bool WritePayrollFile(const std::string& message, char* errBuf, int errLen);
    bool ConvertReply(const std::string& reply, std::string& result, char* errBuf, int errLen);
};

}  // namespace Norvabank

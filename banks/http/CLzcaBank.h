#pragma once

#include <string>

#include "core/CBaseBank.h"

// LZC, version A: the request's <KPXDATA> block names the path (URLPARAM) and extra header
// lines (HEADER) and is cut out before sending; FILEFLAG "2" downloads a receipt file that the
// host gets Base64-encoded in a small answer.
class CLzcaBank : public CBaseBank {
public:
    explicit CLzcaBank(int connectType);

    // Header lines with every value shown as "******", for the log.
    static std::string MaskedHeader(const std::string& header);

protected:
    void FormatRequestLog(std::string& logText, const std::string& message) override;
    void FormatResponseLog(std::string& logText, const std::string& reply) override;
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    void PostRequestRevDataError(char** out, char* errBuf, int errLen) override;

private:
    bool IsReceiptRequest() const;
    // The receipt answer handed over in UTF-8 through the base hook.
    bool HandOver(const char* logTag, std::string answer, char** out, char* errBuf, int errLen);
};

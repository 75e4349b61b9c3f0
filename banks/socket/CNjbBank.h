#pragma once

#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code NJB, version U over a TCP socket: the host's message already carries its
// ten-digit head and goes out unchanged; the answer's ap document may name a detail file, which
// is fetched into NJPATH, put into the answer as ap/body/serial_record and deleted. Requests whose
// TRSCOD contains "DOWNLOADELEBILLFILE" fetch an e-bill receipt instead and answer it in Base64.
class CNjbBank : public CBaseBank {
public:
    explicit CNjbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    static std::string ResponseXml(const std::string& result, const std::string& message, const std::string& content);

protected:
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    int RequestEleReceipt(const std::string& message, char** out, char* errBuf, int errLen);
};

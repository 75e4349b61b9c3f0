#pragma once
#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CCB, version C, and for banks without an adapter of their own when
// the host asks for the FDEP router (ISFDEP). Sending is asynchronous: a request is answered
// at once with a fixed FEPPGK success text, and the bank's answers are collected later by
// GetNewNotice as notice records (FILCNT: the answer's text in Base64).
class CFdepBank : public CBaseBank {
public:
    explicit CFdepBank(int connectType);

    int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) override;
    int Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
             int errLen) override;

    // Logs one answer: as received, then its <OUT> content unpacked (Base64, then gzip).
    // Only logs; never throws.
    static void DecodeBankPackage(const std::string& packageId, int number, const std::string& text);

protected:
    void CheckInitParam(const QVProperty& params) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
};

}  // namespace Norvabank

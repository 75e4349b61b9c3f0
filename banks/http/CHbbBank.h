#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code HBB, version A: URL-password queries, and electronic receipts (ELREFLAG
// "1") answered from the receipt folder instead of the bank's HTTP interface.
class CHbbBank : public CBaseBank {
public:
    explicit CHbbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

}  // namespace Norvabank

#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// HBC: GBK XML with <head>, <body> and an empty <sign></sign> that takes the HTTP signing
// server's sign element over everything from <head> to </body>.
class CHbcBank : public CBaseBank {
public:
    explicit CHbcBank(int connectType);

    // One signing exchange for data: true with the answer's sign element, tags included.
    bool SignData(const std::string& data, std::string& signature, char* errBuf, int errLen);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

}  // namespace Norvabank

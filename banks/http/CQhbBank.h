#pragma once

#include <string>

#include "banks/http/common/HttpFrameFamily.h"

namespace Norvabank {

// Bank code QHB, version N, over HTTP: with SIGNFLAG "1" the node SIGNOD names is signed by the HTTP signing
// server into RESNOD; the <KPXDATA> block never reaches the bank.
class CQhbBank : public HttpFrameFamily {
public:
    explicit CQhbBank(int connectType);

protected:
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
    bool Sign(const std::string& data, std::string& signature, char* errBuf, int errLen) override;
};

}  // namespace Norvabank

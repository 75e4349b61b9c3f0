#pragma once

#include "core/CBaseBank.h"

// Bank code ALP, version N, over HTTP: the host's message is the URL's query, the body empty.
class CAlpBank : public CBaseBank {
public:
    explicit CAlpBank(int connectType);

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

#pragma once

#include <string>

#include "core/CBaseBank.h"

// HRB: the GBK XML message, signed on SIGNFLAG "1" over <signDataField> into <signData> by the
// HTTP signing server at SIGNIP, cut of its <KPXDATA> block, sent zlib-compressed and
// Base64-encoded as the whole body.
class CHrbBank : public CBaseBank {
public:
    explicit CHrbBank(int connectType);

    // One signing exchange for data: true with the inner text of the answer's sign element
    // (never empty).
    bool SignData(const std::string& data, std::string& signature, char* errBuf, int errLen);

protected:
    // No handler of its own: an exception is the pipeline's to report.
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

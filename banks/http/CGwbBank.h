#pragma once

#include <string>

#include "core/CBaseBank.h"

// GWB: XML signed over its <head> and <body> elements by the HTTP signing server, sent in
// UTF-8 with its declaration changed to match.
class CGwbBank : public CBaseBank {
public:
    explicit CGwbBank(int connectType);

    // Signs the head and body elements of message: true with the inner text of the answer's
    // sign element (never empty).
    bool SignData(const std::string& message, std::string& signature, char* errBuf, int errLen);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

#pragma once

#include <string>

#include "core/CBaseBank.h"

// Bank code ARC, version N, over HTTP: the message goes as the host sent it; the URL is
// URLPRM + "userPassword=" + LGNPWD + "&SIGDATA=" + 1 for payments, else 0.
class CArcBank : public CBaseBank {
public:
    explicit CArcBank(int connectType);

    // The base pipeline without log formatting and without the error answer of a failed send.
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    // The request's URL, stored as the thread's CMDSTR, and a copy of the thread's parameters after that.
    QVProperty BuildQueryUrl(const std::string& trsCode);
};

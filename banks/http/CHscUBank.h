#pragma once

#include "banks/http/common/HttpFrameFamily.h"

// Bank code HSC, version U, over HTTP: header lines, path and a Base64 body come from the
// request's <KPXDATA> block; the answer carries the response head and body in Base64.
class CHscUBank : public HttpFrameFamily {
public:
    explicit CHscUBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
    bool SetConnectParam(const QVProperty& params, char* errBuf, int errLen) override;
};

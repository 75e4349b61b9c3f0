#pragma once

#include "banks/http/common/HttpFrameFamily.h"

// Bank code DBS, version U, over HTTP: content type, header lines and body come from the
// request's <KPXDATA> block; <limit>Y</limit> pauses LIMTIM milliseconds first.
class CDbsuBank : public HttpFrameFamily {
public:
    explicit CDbsuBank(int connectType);

protected:
    void NeedSleep(const std::string& message, char* errBuf, int errLen) override;
    QVProperty PreRequestParmHandle() override;
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
};

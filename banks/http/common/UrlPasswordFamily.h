#pragma once
// Banks whose HTTP interface takes the business type, the enterprise's password and a
// signature flag in the URL and the business XML in the body:
//   CMDSTR + type + ".do?userPassword=" + LGNPWD + "&SIGDATA=" + flag
// with the password and the flag percent-encoded and the type checked as a path piece; the
// body is the message without its <KPXDATA> block. A member is a row of UrlPasswordVariant.
#include <string>

#include "banks/http/common/HttpFrame.h"

struct UrlPasswordVariant {
    const char* typeTag;     // the element of the business type: "BUSETYPE" or "BUSTYP"
    bool refuseEmpty;        // an empty message, type or flag is refused before the URL is built
    bool blockThrows;        // a missing block throws "KPX后台请求报文XML格式有误!" into the catch text
    CHttpFrameBank::FrameTexts texts;
};

class CUrlPasswordBank : public CHttpFrameBank {
protected:
    CUrlPasswordBank(int connectType, const UrlPasswordVariant& variant);

    QVProperty PreRequestParmHandle() override;
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;

private:
    const UrlPasswordVariant& m_variant;
};

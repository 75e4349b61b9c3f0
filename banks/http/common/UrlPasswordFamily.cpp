#include "banks/http/common/UrlPasswordFamily.h"

#include "banks/http/common/QueryValue.h"
#include "core/KpxData.h"
#include "foundation/TException.h"

CUrlPasswordBank::CUrlPasswordBank(int connectType, const UrlPasswordVariant& variant)
    : CHttpFrameBank(connectType, variant.texts), m_variant(variant) {}

QVProperty CUrlPasswordBank::PreRequestParmHandle() {
    QVProperty params = httpframe::ThreadParameters();
    const std::string message = GetRequestMessage();
    const std::string tag = m_variant.typeTag;
    const std::string type = GetKpxDataValue(message, "<" + tag + ">", "</" + tag + ">", false);
    const std::string flag = GetKpxDataValue(message, "<SIGNFLAG>", "</SIGNFLAG>", false);
    if (m_variant.refuseEmpty) {
        if (message.empty()) throw TException("请求报文为空！");
        if (type.empty()) throw TException("获取请求报文中<" + tag + ">结果为空！");
        if (flag.empty()) throw TException("获取请求报文中<SIGNFLAG>结果为空！");
    }
    httpframe::CheckPathPiece(tag, type);
    params.Set("CMDSTR", params.Get("CMDSTR") + type + ".do?userPassword=" +
                             httpframe::EncodeQueryValue(params.Get("LGNPWD")) +
                             "&SIGDATA=" + httpframe::EncodeQueryValue(flag));
    return params;
}

bool CUrlPasswordBank::BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) {
    if (httpframe::CutKpxDataBlock(message, wire)) return true;
    if (m_variant.blockThrows) throw TException("KPX后台请求报文XML格式有误!");
    httpframe::SetBadMessageText(errBuf, errLen);
    return false;
}

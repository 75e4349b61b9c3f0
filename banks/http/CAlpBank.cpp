/*
 * Sends the host's message as the query of the GET-style command string, appended to CMDSTR after
 * a "?", and blanks the body before the base class sends it; an empty message leaves CMDSTR
 * unchanged.
 */
#include "banks/http/CAlpBank.h"

#include "banks/http/common/QueryValue.h"
#include "foundation/ThreadContext.h"

CAlpBank::CAlpBank(int connectType) : CBaseBank(connectType) {}

QVProperty CAlpBank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::RequiredParameters();
    const std::string message = GetRequestMessage();
    if (message.empty()) return params;
    httpframe::CheckQueryText("查询串", message);
    params.Set("CMDSTR", params.Get("CMDSTR") + "?" + message);
    return params;
}

bool CAlpBank::PreRequestSendDataHandle(std::string& /*message*/, char* errBuf, int errLen) {
    std::string empty;
    return CBaseBank::PreRequestSendDataHandle(empty, errBuf, errLen);
}

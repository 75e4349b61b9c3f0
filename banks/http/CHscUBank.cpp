/*
 * Sends what the request's KPXDATA block dictates: BuildWireText decodes BODY from Base64 into the
 * bytes to send, and SetConnectParam copies HEAD and URLPARAM into the connection record.
 * SetConnectParam reads the stored request message, which must therefore be set before it runs.
 */
#include "banks/http/CHscUBank.h"

#include <exception>

#include "banks/http/common/QueryValue.h"
#include "banks/http/common/SaveLogin.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

CHscUBank::CHscUBank(int connectType) : HttpFrameFamily(connectType) {}

int CHscUBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}

bool CHscUBank::BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) {
    const std::string body = KpxField(message, "BODY");
    if (body.empty()) {
        httpframe::SetBadMessageText(errBuf, errLen);
        return false;
    }
    // Text that is no Base64 gives an empty body, which is sent.
    wire = Base64Decode(body);
    return true;
}

bool CHscUBank::SetConnectParam(const QVProperty& params, char* errBuf, int errLen) {
    if (!ThreadContextMap::FindCurrent()) {
        return Fail(errBuf, errLen, kNoContextText);
    }
    // The record is a copy because params is const; HEADER and CMDSTR replace whatever it held
    // under these names.
    QVProperty record(params);
    const std::string message = GetRequestMessage();
    const std::string path = KpxField(message, "URLPARAM");
    // CheckQueryText rejects a path by throwing, and Guarded turns that into a text in errBuf and
    // a false return.
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        httpframe::CheckQueryText("URLPARAM", path);
        return true;
    })) return false;
    record.Set("HEADER", KpxField(message, "HEAD"));
    record.Set("CMDSTR", path);
    return CBaseBank::SetConnectParam(record, errBuf, errLen);
}

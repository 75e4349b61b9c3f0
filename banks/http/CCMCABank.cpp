/*
 * Sends the cryptograph and fileData texts of a message in two places of the same request:
 * PreRequestParmHandle appends them to CMDSTR as a query, and BuildWireText makes them the body.
 * Both use FormFields, so the two places follow one format.
 */
#include "banks/http/CCMCABank.h"

#include "banks/http/common/QueryValue.h"
#include "banks/http/common/SaveLogin.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

constexpr HttpFrameFamily::FrameTexts kCmcaTexts = [] {
    HttpFrameFamily::FrameTexts v;
    v.logPrefix = nullptr;
    return v;
}();

// "cryptograph=" + cryptograph + "&fileData=" + fileData of the whole message, as written.
std::string FormFields(const std::string& message) {
    const std::string cryptograph = GetStringBetween(message, "<cryptograph>", "</cryptograph>", false);
    const std::string fileData = GetStringBetween(message, "<fileData>", "</fileData>", false);
    // The values are joined without escaping, so each is checked first. With A1 and B2 the result
    // is "cryptograph=A1&fileData=B2".
    httpframe::CheckQueryText("cryptograph", cryptograph);
    httpframe::CheckQueryText("fileData", fileData);
    return "cryptograph=" + cryptograph + "&fileData=" + fileData;
}

}  // namespace

CCMCABank::CCMCABank(int connectType) : HttpFrameFamily(connectType, kCmcaTexts) {}

int CCMCABank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kCheckThenSave, loginText, errBuf, errLen);
}

QVProperty CCMCABank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::RequiredParameters();
    // The command already in CMDSTR is kept in front of the "?".
    params.Set("CMDSTR", params.Get("CMDSTR") + "?" + FormFields(GetRequestMessage()));
    return params;
}

bool CCMCABank::BuildWireText(const std::string& message, std::string& wire, char* /*errBuf*/, int /*errLen*/) {
    wire = FormFields(message);
    return true;
}

}  // namespace Norvabank

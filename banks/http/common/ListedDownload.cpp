/*
 * Decides at the start of a request whether its code calls for a file download, and if so runs the
 * caller's fetch inside the guard that turns a throw into a result code and an error text.
 */
#include "banks/http/common/ListedDownload.h"

#include "banks/common/BankSteps.h"
#include "core/CBaseBank.h"
#include "foundation/QVProperty.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace httpframe {

bool RunListedDownload(CBaseBank& bank, const char* header, const char* message,
                       const std::function<int(const std::string& message)>& fetch, int& result, char* errBuf,
                       int errLen) {
    // Set ahead of the DWLCOD test, so a request that goes on as a message finds its code already
    // in place.
    bank.SetTrsCode(QVProperty(header ? header : "").Get("TRSCOD"));
    bool listed = true;  // a failure to ask ends the request too
    result = banksteps::GuardedRequest(
        errBuf, errLen, "",
        [&] {
            listed = IsListedCode(ThreadContextMap::RequiredParameters().Get("DWLCOD"), bank.GetTrsCode());
            return listed ? fetch(message ? message : "") : 0;
        });
    return listed;
}

}  // namespace httpframe

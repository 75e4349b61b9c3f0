#include "banks/http/common/ListedDownload.h"

#include "banks/common/BankSteps.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace httpframe {

bool RunListedDownload(const std::string& trsCode, const std::function<int()>& fetch, int& result, char* errBuf,
                       int errLen) {
    bool listed = true;  // a failure to ask ends the request too
    result = banksteps::Guarded(
        [&] {
            listed = IsListedCode(ThreadContextMap::RequiredParameters().Get("DWLCOD"), trsCode);
            return listed ? fetch() : 0;
        },
        errBuf, errLen, "");
    return listed;
}

}  // namespace httpframe

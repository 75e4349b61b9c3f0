#include "banks/http/common/ListedDownload.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HttpFrameFamily.h"
#include "foundation/StringUtils.h"

namespace httpframe {

bool RunListedDownload(const std::string& trsCode, const std::function<int()>& fetch, int& result, char* errBuf,
                       int errLen) {
    bool listed = true;  // a failure to ask ends the request too
    result = banksteps::GuardedRequest(
        errBuf, errLen, "",
        [&] {
            listed = IsListedCode(ThreadParameters().Get("DWLCOD"), trsCode);
            return listed ? fetch() : 0;
        });
    return listed;
}

}  // namespace httpframe

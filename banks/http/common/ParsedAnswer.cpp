#include "banks/http/common/ParsedAnswer.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HttpFrameFamily.h"
#include "core/KpxData.h"
#include "core/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"

namespace httpframe {

bool HandBackParsedAnswer(const std::function<std::string()>& parse, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        [&] {
            const std::string answer = parse();
            WriteLog(LogLine("[PostRev Response]: \r\n", answer));
            *out = CopyToHostBuffer(answer);
            return true;
        },
        kReplyCatch, errBuf, errLen);
}

}  // namespace httpframe

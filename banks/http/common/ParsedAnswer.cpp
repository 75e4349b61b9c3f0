/*
 * Runs an adapter's parse inside the hook guard, logs the text and gives the host a copy of it.
 * *out is written last, so it keeps its old value when parse throws.
 */
#include "banks/http/common/ParsedAnswer.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HookTexts.h"
#include "core/KpxData.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"

namespace httpframe {

bool HandBackParsedAnswer(const std::function<std::string()>& parse, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, kReplyCatch,
        [&] {
            const std::string answer = parse();
            WriteLog(LogLine("[PostRev Response]: \r\n", answer));
            *out = CopyToHostBuffer(answer);
            return true;
        });
}

}  // namespace httpframe

/*
 * Turns the message into a URL-encoded form of tranCode, url and transData before handing it to
 * the base class's send preparation. GuardedHook surrounds the work with the caller's error buffer
 * and the text kSendCatch.
 */
#include "banks/http/CZjnBank.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HookTexts.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

CZjnBank::CZjnBank(int connectType) : CBaseBank(connectType) {}

bool CZjnBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, httpframe::kSendCatch,
        [&]() -> bool {
            const QVProperty params = ThreadContextMap::RequiredParameters();
            const std::string tranCode = GetStringBetween(message, "<tranCode>", "</tranCode>", false);
            // The configured path, not the one this request's URLPARAM extends.
            const std::string target =
                "http://" + params.Get("SIGNIP") + ":" + params.Get("SIGNPT") + params.Get("CMDSTR");
            // Each value is encoded separately, so an & or = inside the message stays part of
            // transData instead of starting another field.
            std::string wire = "tranCode=" + UrlEncode(tranCode) + "&url=" + UrlEncode(target) +
                               "&transData=" + UrlEncode(message);
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", wire));
            return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
        });
}

}  // namespace Norvabank

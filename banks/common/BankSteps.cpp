/*
 * Runs single steps of an adapter and turns their failures into a text in the caller's buffer.
 * Prepare and HandOverReply give the hook a buffer of its own, so that the step's prefix can stand
 * before the hook's reason. They catch nothing: an exception from a hook passes through them, and
 * becomes a text only inside GuardedRequest or GuardedHook.
 */
#include "banks/common/BankSteps.h"

#include <exception>

#include "channels/CBaseConnect.h"
#include "foundation/ErrorText.h"
#include "foundation/TException.h"

namespace banksteps {
namespace {
constexpr int kPrepareErrorSize = 260;
constexpr int kReplyErrorSize = 256;
}  // namespace

bool InitConnector(CBaseConnect* connect, const char* missingText, char* errBuf, int errLen) {
    if (!connect) {
        return Fail(errBuf, errLen, missingText);
    }
    return connect->Init(0, errBuf, errLen);
}

bool Prepare(const Hook& hook, char* errBuf, int errLen) {
    // Zeroed, so a hook that fails without giving a reason leaves just the prefix.
    char reason[kPrepareErrorSize] = {0};
    if (hook(reason, sizeof reason)) return true;
    return Fail(errBuf, errLen, kPrepareFailed, reason);
}

int HandOverReply(const Hook& hook, char* errBuf, int errLen) {
    char reason[kReplyErrorSize] = {0};
    // Zero means success here, unlike the bool results of Prepare and GuardedHook.
    if (hook(reason, sizeof reason)) return 0;
    return FailCode(errBuf, errLen, kReplyFailed, reason);
}

int GuardedRequest(char* errBuf, int errLen, const char* catchText, const std::function<int()>& request) {
    return ::Guarded(errBuf, errLen, ThrownTexts::Prefixed(catchText), 1, request);
}

bool GuardedHook(char* errBuf, int errLen, const char* catchText, const std::function<bool()>& hook) {
    return ::Guarded(errBuf, errLen, ThrownTexts::Prefixed(catchText), false, hook);
}

}  // namespace banksteps

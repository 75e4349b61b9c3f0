#include "banks/common/BankSteps.h"

#include <exception>

#include "channels/CBaseConnect.h"
#include "foundation/ErrorText.h"
#include "foundation/TException.h"

namespace banksteps {
namespace {
constexpr int kPrepareErrorSize = 260;
constexpr int kReplyErrorSize = 256;

// What step returns, or failed with the text of what it throws in errBuf.
template <typename Result>
Result Caught(const std::function<Result()>& step, Result failed, const char* catchText, char* errBuf, int errLen) {
    try {
        return step();
    } catch (const Failure& f) {
        SetErrorText(errBuf, errLen, f.text);
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, catchText, e.GetMsg().c_str());
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, catchText, e.what());
    }
    return failed;
}

}  // namespace

bool InitConnector(CBaseConnect* connect, const char* missingText, char* errBuf, int errLen) {
    if (!connect) {
        SetErrorText(errBuf, errLen, missingText);
        return false;
    }
    return connect->Init(0, errBuf, errLen);
}

bool Prepare(const Hook& hook, char* errBuf, int errLen) {
    char reason[kPrepareErrorSize] = {0};
    if (hook(reason, sizeof reason)) return true;
    SetErrorText(errBuf, errLen, kPrepareFailed, reason);
    return false;
}

int HandOverReply(const Hook& hook, char* errBuf, int errLen) {
    char reason[kReplyErrorSize] = {0};
    if (hook(reason, sizeof reason)) return 0;
    SetErrorText(errBuf, errLen, kReplyFailed, reason);
    return 1;
}

int Guarded(const std::function<int()>& request, char* errBuf, int errLen, const char* catchText) {
    return Caught(request, 1, catchText, errBuf, errLen);
}

bool GuardedHook(const std::function<bool()>& hook, const char* catchText, char* errBuf, int errLen) {
    return Caught(hook, false, catchText, errBuf, errLen);
}

}  // namespace banksteps

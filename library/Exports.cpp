// The eight exported functions: each hands its arguments to the bank manager unchanged.
// Nothing thrown may cross into the host.
#include <exception>
#include <string>

#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "library/CBankManager.h"
#include "norvabank.h"

namespace {

// Anything a call throws is a "系统异常：": a std::exception with its reason, the rest unknown.
constexpr ThrownTexts SystemThrown() noexcept {
    ThrownTexts texts;
    texts.runtimePrefix = "系统异常：";
    texts.unknownPrefix = "系统异常：";
    texts.unknownReason = "未知异常";
    return texts;
}

// Runs call; anything it throws becomes its system-failure text in errBuf, and failure.
template <typename Call>
int GuardedExport(char* errBuf, int errLen, int failure, Call call) noexcept {
    return ::Guarded(errBuf, errLen, SystemThrown(), failure, call);
}

// For the two exports without an error buffer: the failure goes to the log.
template <typename Call>
void GuardedVoid(const char* name, Call call) noexcept {
    try {
        call();
    } catch (...) {
        ReportThrown(SystemThrown(), [&](const char* prefix, const char* reason) {
            WriteLog(std::string("[") + name + "]: " + prefix + (reason ? reason : ""));
        });
    }
}

}  // namespace

extern "C" {

int Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf, int errLen) {
    return GuardedExport(errBuf, errLen, 1, [&] {
        return CBankManager::GetInstance()->Init(initText, hostServiceDll, hostValue1, hostValue2, errBuf, errLen);
    });
}

int Login(const char* loginText, char* errBuf, int errLen) {
    return GuardedExport(errBuf, errLen, 1,
                         [&] { return CBankManager::GetInstance()->Login(loginText, errBuf, errLen); });
}

int Logout(char* errBuf, int errLen) {
    return GuardedExport(errBuf, errLen, 1, [&] { return CBankManager::GetInstance()->Logout(errBuf, errLen); });
}

int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    return GuardedExport(errBuf, errLen, 1,
                         [&] { return CBankManager::GetInstance()->Request(header, message, out, errBuf, errLen); });
}

int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) {
    return GuardedExport(errBuf, errLen, 1,
                         [&] { return CBankManager::GetInstance()->GetNewNotice(paramText, out, errBuf, errLen); });
}

int BeContinue(const char* paramText, const char* scriptKey, const char* fileKey, const char* header,
               const char* requestText, const char* responseText, char** out, int queryCount, char* errBuf,
               int errLen) {
    return GuardedExport(errBuf, errLen, -1, [&] {
        return CBankManager::GetInstance()->BeContinue(paramText, scriptKey, fileKey, header, requestText,
                                                       responseText, out, queryCount, errBuf, errLen);
    });
}

void FreeBuffer(void* buffer) {
    GuardedVoid("FreeBuffer", [&] { CBankManager::GetInstance()->FreeBuffer(buffer); });
}

void Release(void) {
    GuardedVoid("Release", [] { CBankManager::GetInstance()->Release(); });
}

}  // extern "C"

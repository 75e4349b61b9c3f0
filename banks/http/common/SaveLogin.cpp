/*
 * Logs an enterprise in through one back-end request marked SAVE, with an optional check before it
 * and an optional base login after it. SaveLogin runs the steps its variant switches on and stops
 * at the first that fails. The thread's context and the bank's CLoginInfo carry the data from step
 * to step, so their order matters.
 */
#include "banks/http/common/SaveLogin.h"

#include <exception>
#include <string>

#include "banks/common/BackEndLogin.h"
#include "core/CBaseBank.h"
#include "core/CLoginInfo.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVScClient.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace httpframe {

namespace {

// True when the back end lets this enterprise use the bank; else the reason is in errBuf.
bool LoginCheckPasses(char* errBuf, int errLen) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    if (!context->backEnd) throw TException("后台通讯对象为空");
    return BackEndLoginCheck(context->parameters.Get("BNKTYP"), errBuf, errLen);
}

std::string SavePasswordOf(SavePassword rule, const CLoginInfo& info) {
    if (rule == SavePassword::kLoginText) return info.LoginPassword();
    const QVProperty params = ThreadContextMap::RequiredParameters();
    const std::string eytPwd = params.Get("EYTPWD");
    // With an empty EYTPWD, kEytPwd still returns the empty text, while kEytOrLoginPwd goes on to
    // LGNPWD.
    if (rule == SavePassword::kEytPwd || !eytPwd.empty()) return eytPwd;
    return params.Get("LGNPWD");
}

}  // namespace

int SaveLogin(CBaseBank& bank, const SaveLoginVariant& variant, const char* loginText, char* errBuf, int errLen) {
    ThrownTexts thrown = ThrownTexts::Prefixed(variant.catchText);
    // An unknown exception gets the same prefix as a known one, so its text is catchText followed
    // by 未知异常.
    thrown.unknownPrefix = thrown.exceptionPrefix;
    thrown.unknownReason = "未知异常";
    return Guarded(errBuf, errLen, thrown, 1, [&]() -> int {
        if (variant.checkFirst && !LoginCheckPasses(errBuf, errLen)) return 1;
        // Needed although LoginCheckPasses tests the same: with checkFirst off, nothing has looked
        // for the context yet.
        if (!ThreadContextMap::FindCurrent()) throw TException(kNoContextText);
        CLoginInfo* info = bank.GetLoginInfo();
        if (!info) throw TException("登录信息对象为空");
        int kind = 1;
        bank.FillLoginInfo(loginText, &kind);
        // Must follow FillLoginInfo, since LoginPassword and the thread's LGNPWD are read as the
        // login text left them, and must precede AssembleLoginMessage.
        info->SetLoginPassword(SavePasswordOf(variant.password, *info));
        info->SetBnkBak("SAVE");
        QVIniPlus answer;
        if (!info->AssembleLoginMessage(answer, errBuf, errLen)) return 1;
        // The base login is the front-end check, called past any override.
        if (variant.frontCheck) return bank.CBaseBank::Login(loginText, errBuf, errLen);
        // Without the front-end check, a successful AssembleLoginMessage is the whole login; the
        // fields of answer are not read.
        return 0;
    });
}

}  // namespace httpframe

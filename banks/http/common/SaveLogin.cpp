#include "banks/http/common/SaveLogin.h"

#include <exception>
#include <string>

#include "banks/http/common/HttpFrame.h"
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

constexpr int kCheckTimeout = 6;

// True when the back end lets this enterprise use the bank; else the reason is in errBuf.
bool LoginCheckPasses(char* errBuf, int errLen) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    if (!context->backEnd) throw TException("后台通讯对象为空");
    QVIniPlus request;
    request.SetValue("LGNCHECKX", "PRJCOD", QVScClient::GetConfig("LoginInfo.CorpID"), 0);
    request.SetValue("LGNCHECKX", "BNKTYP", context->parameters.Get("BNKTYP"), 0);
    const QVIniPlus answer = context->backEnd->CommString("LGNCHECK", request, kCheckTimeout);
    if (answer.GetValue("LGNCHECKZ", "RETCOD", 0) == "0") return true;
    const std::string reason = answer.GetValue("LGNCHECKZ", "ERRMSG", 0);
    SetErrorText(errBuf, errLen, "登录校验失败：", reason.c_str());
    WriteLog("登录校验失败:" + reason);
    return false;
}

std::string SavePasswordOf(SavePassword rule, const CLoginInfo& info) {
    if (rule == SavePassword::kLoginText) return info.LoginPassword();
    const QVProperty params = ThreadParameters();
    const std::string eytPwd = params.Get("EYTPWD");
    if (rule == SavePassword::kEytPwd || !eytPwd.empty()) return eytPwd;
    return params.Get("LGNPWD");
}

}  // namespace

int SaveLogin(CBaseBank& bank, const SaveLoginVariant& variant, const char* loginText, char* errBuf, int errLen) {
    try {
        if (variant.checkFirst && !LoginCheckPasses(errBuf, errLen)) return 1;
        if (!ThreadContextMap::FindCurrent()) throw TException(kNoContextText);
        CLoginInfo* info = bank.GetLoginInfo();
        if (!info) throw TException("登录信息对象为空");
        int kind = 1;
        bank.FillLoginInfo(loginText, &kind);
        info->SetLoginPassword(SavePasswordOf(variant.password, *info));
        info->SetBnkBak("SAVE");
        QVIniPlus answer;
        if (!info->AssembleLoginMessage(answer, errBuf, errLen)) return 1;
        // The base login is the front-end check, called past any override.
        if (variant.frontCheck) return bank.CBaseBank::Login(loginText, errBuf, errLen);
        return 0;
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, variant.catchText, e.GetMsg().c_str());
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, variant.catchText, e.what());
    } catch (...) {
        SetErrorText(errBuf, errLen, variant.catchText, "未知异常");
    }
    return 1;
}

}  // namespace httpframe

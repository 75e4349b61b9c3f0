/*
 * Passes text both ways without reshaping it, so its own work is the receive setup and the login.
 * Login fills the shared login data, sends it to the back end and then tests the bank connection,
 * stopping at the first failure.
 */
#include "banks/socket/CGdbBank.h"

#include <exception>

#include "banks/socket/common/EightDigitHead.h"
#include "banks/socket/common/SocketSetup.h"
#include "core/CLoginInfo.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/QVIniPlus.h"
#include "foundation/TException.h"

CGdbBank::CGdbBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(*this, [] { return EightDigitHeadRev(100, false); });
}

int CGdbBank::Login(const char* loginText, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("登录失败,原因:"), 1, [&]() -> int {
        CLoginInfo* info = GetLoginInfo();
        if (!info) throw TException("登录信息对象为空");
        int kind = 1;
        FillLoginInfo(loginText, &kind);
        info->SetBnkBak("SAVE");
        QVIniPlus answer;  // not read: the back end only keeps the login
        if (!info->AssembleLoginMessage(answer, errBuf, errLen)) return 1;
        return CheckFrontConnection(loginText, errBuf, errLen) ? 0 : 1;
    });
}

bool CGdbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (reply.empty()) return false;  // the pipeline's text then carries an empty reason
    // *out is assigned only once the copy has succeeded; an empty reply or an exception leaves the
    // host's pointer as it was.
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("返回银行报文失败:"), false, [&]() -> bool {
        *out = CopyToHostBuffer(reply);
        return true;
    });
}

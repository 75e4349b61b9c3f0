/*
 * Sends the bank just the CIPHEDAT text of the host's message; framing, sending and receiving stay
 * with CBaseBank, and the login goes through the shared check with the base login as its callback.
 */
#include "banks/socket/CJhbBank.h"

#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/LoginCheck.h"
#include "banks/socket/common/EndMarkerSetup.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"

namespace Norvabank {

CJhbBank::CJhbBank(int connectType) : CBaseBank(connectType) { SetEndMarkerContext(*this, 10240, "</root>", 100, 0); }

int CJhbBank::Login(const char* loginText, char* errBuf, int errLen) {
    return logincheck::Run(*this, logincheck::kZjr, loginText, errBuf, errLen,
                           [this](const char* text, char* buf, int len) { return CBaseBank::Login(text, buf, len); });
}

bool CJhbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, "处理发送报文错误 ",
        [&]() -> bool {
            std::string cipher = KpxField(message, "CIPHEDAT");
            // Thrown rather than returned, so that GuardedHook, which holds the message prefix,
            // reports it; a false from the base hook below leaves that hook's own text in errBuf.
            if (cipher.empty()) throw TException("请求报文中无请求密文数据");
            if (!CBaseBank::PreRequestSendDataHandle(cipher, errBuf, errLen)) return false;
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", cipher));
            return true;
        });
}

}  // namespace Norvabank

/*
 * Runs one login exchange with the back end and turns its outcome into 0, or into 1 with a text in
 * errBuf. Run wraps Check in Guarded, so an exception from a step becomes an error text instead of
 * reaching the caller. Check takes the plug-in load, the exchange, the refusal test, the key
 * handling and the adapter's follow-up in that order, and the Variant row decides which of them
 * apply.
 */
#include "banks/common/LoginCheck.h"

#include <exception>
#include <string>

#include "banks/common/BackEndLogin.h"
#include "banks/common/MessageKeyStore.h"
#include "core/CBaseBank.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/CPluginDll.h"

namespace logincheck {
namespace {

constexpr std::size_t kSm4KeyBytes = 16;

using Answer = LoginCheckAnswer;

std::string BankTypeOf(const Variant& variant, const CBaseBank& bank, const char* loginText) {
    switch (variant.bankType) {
        case BankTypeFrom::kThreadParameter:
            return ThreadContextMap::ParametersOrEmpty().Get("BNKTYP");
        case BankTypeFrom::kAdapter:
            return bank.GetBankType();
        case BankTypeFrom::kLoginText:
            // Null text is parsed as empty text.
            return QVProperty(loginText ? loginText : "").Get("BNKTYP");
    }
    return std::string();
}

// Throws TException with the back-end client's text.
Answer Exchange(const std::string& bankType) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    // The back-end client belongs to the calling thread's context, so a thread without one cannot
    // run the check.
    if (!context || !context->backEnd) throw TException("后台通讯对象为空");
    return SendLoginCheck(*context->backEnd, bankType);
}

// The check from the plug-in load through the stored key; throws TException for the failures
// that the variant reports with its exchange text.
int Check(CBaseBank& bank, const Variant& variant, const char* loginText, char* errBuf, int errLen,
          const AfterPass& afterPass) {
    if (variant.loadSm4First) {
        char pluginError[512] = {0};
        // A result of 0 means the plug-in did not load; throwing here stops the login before
        // anything is sent.
        if (LoadSm4Plugin(pluginError, sizeof pluginError) == 0) throw TException("加载国密算法模块失败！");
    }
    Answer answer;
    if (variant.catchesEveryStep) {
        answer = Exchange(BankTypeOf(variant, bank, loginText));
    } else {
        // Handled here rather than in Guarded, so errBuf is already filled when the optional log
        // entry is written; logsExchangeFailure has an effect on this branch alone.
        try {
            answer = Exchange(BankTypeOf(variant, bank, loginText));
        } catch (const TException& e) {
            SetErrorText(errBuf, errLen, variant.exchangeFailure, e.GetMsg().c_str());
            if (variant.logsExchangeFailure) WriteLog(std::string("[Login]:") + errBuf);
            return 1;
        }
    }
    if (answer.retcod != "0") {
        SetErrorText(errBuf, errLen, variant.refusal, answer.errmsg.c_str());
        if (variant.refusalLog) WriteLog(variant.refusalLog + answer.errmsg);
        if (variant.refusalLogsErrBuf) WriteLog(std::string("[Login]:") + errBuf);
        return 1;
    }
    switch (variant.key) {
        case KeyHandling::kNone:
            break;
        case KeyHandling::kSm4HexKey: {
            if (answer.prjpri.empty()) throw TException("秘钥为空！");
            // Two decodings: 44 Base64 characters give 32 hexadecimal digits, which give the 16
            // key bytes. The length test comes before the write, so a bad key leaves the stored
            // one in place.
            const std::string key = HexDecode(Base64Decode(answer.prjpri));
            if (key.size() != kSm4KeyBytes) throw TException("秘钥长度不合法！");
            WriteMessageKey(bank.GetBankType(), key);
            break;
        }
        case KeyHandling::kStoreText:
            if (answer.prjpri.empty()) {
                WriteLog("[Login]:\r\n获取密钥失败");
                return FailCode(errBuf, errLen, "登录校验失败：密钥为空,请重新导入");
            }
            WriteLog("[Login]:\r\n获取密钥成功");
            WriteMessageKey(bank.GetBankType(), answer.prjpri);
            break;
    }
    // A new key is already stored at this point, so a follow-up that fails returns its error with
    // that key in force.
    return afterPass ? afterPass(loginText, errBuf, errLen) : 0;
}

}  // namespace

int Run(CBaseBank& bank, const Variant& variant, const char* loginText, char* errBuf, int errLen,
        const AfterPass& afterPass) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed(variant.exchangeFailure), 1, [&]() -> int {
        return Check(bank, variant, loginText, errBuf, errLen, afterPass);
    });
}

}  // namespace logincheck

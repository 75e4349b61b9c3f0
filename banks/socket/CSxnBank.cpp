/*
 * Puts encryption around the CBaseBank pipeline. A request is enciphered, Base64-encoded and
 * framed before CBaseBank gets it; a reply loses its head, is decoded and deciphered, and goes on
 * to CBaseBank as plain text. Both directions ask the key store for the bank type's key on each
 * message and keep no copy, so the key has to be in the store before the first exchange.
 */
#include "banks/socket/CSxnBank.h"

#include <exception>

#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/LoginCheck.h"
#include "banks/common/MessageKeyStore.h"
#include "banks/socket/common/EightDigitHead.h"
#include "banks/socket/common/LengthHead.h"
#include "banks/socket/common/SocketSetup.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"
#include "security/CPluginDll.h"

namespace Norvabank {
namespace {
// Its failures, the refusal included, all read "发送登录校验失败：...".
constexpr logincheck::Variant kLoginCheck = [] {
    logincheck::Variant v;
    v.bankType = logincheck::BankTypeFrom::kAdapter;
    v.loadSm4First = true;
    v.refusal = "发送登录校验失败：";
    v.key = logincheck::KeyHandling::kSm4HexKey;
    return v;
}();
constexpr std::size_t kHeadWidth = 8;
}

CSxnBank::CSxnBank(int connectType) : CBaseBank(connectType) {
    // The reply has to arrive with its head still on, because PostRequestRevDataHandle cuts off
    // the first eight characters itself.
    SetSocketContext(*this, [] { return EightDigitHeadRev(5, true); });
}

int CSxnBank::Login(const char* loginText, char* errBuf, int errLen) {
    return logincheck::Run(*this, kLoginCheck, loginText, errBuf, errLen, nullptr);
}

bool CSxnBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // Only enciphering and framing run under this guard. CBaseBank is called after it, so an
    // exception from there does not get this step's prefix.
    if (!Guarded(errBuf, errLen, ThrownTexts::Split("", "处理发送报文错误 "), false, [&] {
        std::string cipher;
        std::string error;
        if (!Sm4EncryptEcb(message, cipher, ReadMessageKey(GetBankType()), error)) {
            return Fail(errBuf, errLen, "对业务请求报文加密失败！错误原因：", error.c_str());
        }
        // The head counts the Base64 text, not the host's message: 44 Base64 characters get
        // "00000044". message is overwritten only here, so a failed encryption leaves it as it
        // was.
        message = FrameWithLengthHead(Base64Encode(cipher), kHeadWidth, HeadFill::kZeroLeft);
        WriteLog("[PreRequestSendDataHandle]: \r\n" + message);
        return true;
    })) return false;
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}

bool CSxnBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, "处理返回报文错误 ",
        [&]() -> bool {
            // Eight characters or fewer are a head without a body; the test also keeps substr
            // below within the reply.
            if (reply.size() <= kHeadWidth) {
                return Fail(errBuf, errLen, "银行返回报文长度有误！");
            }
            // The head's digits are not compared with the body: the strategy already read by them.
            const std::string cipher = Base64Decode(reply.substr(kHeadWidth));
            std::string plain;
            std::string error;
            if (!Sm4DecryptEcb(cipher, plain, ReadMessageKey(GetBankType()), error)) {
                return Fail(errBuf, errLen, "对业务返回报文解密失败！错误原因：", error.c_str());
            }
            // Only the log's copy is converted to the ANSI code page; CBaseBank receives plain as
            // it was deciphered.
            std::string logText = plain;
            Utf8ToAnsi(logText);
            WriteLog(LogLine("[PostRequestSendDataHandle]: \r\n", logText));
            return CBaseBank::PostRequestRevDataHandle(plain, out, errBuf, errLen);
        });
}

}  // namespace Norvabank

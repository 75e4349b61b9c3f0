/*
 * Runs a business request as up to two HTTP exchanges. SendBusinessRequest first obtains a session
 * answer, has FillTemplate encipher the data under the key granted there, and sends the filled
 * template; PostRequestRevDataHandle then wraps the bank's reply for the host. The granted Key
 * passes from one step to the next in m_sessionKey, so requests on one object must not overlap.
 * The private key comes from the message key store, so it has to be there before the first
 * request.
 */
#include "banks/http/CLzcBank.h"

#include <exception>

#include "banks/common/LoginCheck.h"
#include "banks/common/MessageKeyStore.h"
#include "banks/common/BankSteps.h"
#include "banks/http/common/HookTexts.h"
#include "channels/CHttpConnectEx.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/RsaSha.h"
#include "security/SymmetricCipher.h"

namespace Norvabank {

namespace {
// PRJPRI is the enterprise's private key, stored as it came.
constexpr logincheck::Variant kLoginCheck = [] {
    logincheck::Variant v;
    v.refusalLog = "登录校验失败:";
    v.key = logincheck::KeyHandling::kStoreText;
    return v;
}();

// Every occurrence of the first whole element tag replaced by the same element holding value.
std::string ReplaceElement(const std::string& text, const char* tag, const std::string& value) {
    // The match includes both tags, so with tag "Key" and value "X" the text "<Key>a</Key>"
    // becomes "<Key>X</Key>". An absent element leaves the text as it was.
    const std::string old = GetStringBetween(text, std::string("<") + tag + ">", std::string("</") + tag + ">", true);
    if (old.empty()) return text;
    return ReplaceAll(text, old, std::string("<") + tag + ">" + value + "</" + tag + ">");
}

// Converts a copy for the log only; the reply itself keeps its bytes, since it is handed to the
// host as received.
std::string LoggedReply(const std::string& reply) {
    std::string shown = reply;
    if (ThreadContextMap::RequiredParameters().Get("LOGCOD") == "UTF8") Utf8ToAnsi(shown);
    return shown;
}

// Empties the session key on every way out of a request.
struct KeyCleaner {
    std::string& key;
    ~KeyCleaner() {
        // Overwrites the characters first, because clear() alone only resets the length and leaves
        // them in the buffer.
        key.assign(key.size(), '\0');
        key.clear();
    }
};

}  // namespace

CLzcBank::CLzcBank(int connectType) : CBaseBank(connectType) {}

int CLzcBank::Login(const char* loginText, char* errBuf, int errLen) {
    // The base login is passed in as a callback, so the shared check controls when it runs.
    return logincheck::Run(*this, kLoginCheck, loginText, errBuf, errLen,
                           [this](const char* text, char* buf, int len) { return CBaseBank::Login(text, buf, len); });
}

QVProperty CLzcBank::PreRequestParmHandle() {
    QVProperty record = ThreadContextMap::RequiredParameters();
    // CMDSTR carries the address for the connector: BIZURL here for the business exchange, CONURL
    // in SendSessionRequest for the session.
    record.Set("CMDSTR", record.Get("BIZURL"));
    return record;
}

int CLzcBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    const std::string head = header ? header : "";
    // Stands outside the lambda so that the key lives until PostRequestRevDataHandle has put it
    // into the answer.
    KeyCleaner cleaner{m_sessionKey};
    return banksteps::GuardedRequest(
        errBuf, errLen, banksteps::kSendFailed,
        [&]() -> int {
            NeedSleep(msg, errBuf, errLen);
            WriteLog(LogLine("[Request]: " + head + "\r\n", msg));
            SetTrsCode(QVProperty(head).Get("TRSCOD"));
            SetRequestMessage(msg);
            const QVProperty params = PreRequestParmHandle();
            std::string reply;
            const int result = SendBusinessRequest(reply, msg, params, errBuf, errLen);
            // A failed exchange ends here without an answer for the host. A refused session
            // returns 0 instead and is handed over like a business reply.
            if (result != 0) return result;
            return banksteps::HandOverReply(
                [&](char* reason, int size) { return PostRequestRevDataHandle(reply, out, reason, size); }, errBuf,
                errLen);
        });
}

bool CLzcBank::SendSessionRequest(const std::string& sessionRequest, std::string& reply, char* errBuf, int errLen) {
    QVProperty params = ThreadContextMap::RequiredParameters();
    params.Set("CMDSTR", params.Get("CONURL"));
    CHttpConnectEx connector;
    // The connector writes its reason here, so that errBuf can receive it behind a text naming the
    // failed stage.
    char reason[256] = {};
    if (!connector.SetParam(params, reason, sizeof reason)) {
        SetErrorText(errBuf, errLen, "获取会话请求失败：http请求设置通讯参数异常:", reason);
        WriteLog(errBuf && errLen > 0 ? errBuf : "");
        return false;
    }
    WriteLog("获取会话请求报文：\r\n" + sessionRequest);
    connector.SetSendData(sessionRequest);
    if (connector.Send(reply, reason, sizeof reason) != 0) {
        SetErrorText(errBuf, errLen, "获取会话请求失败：http请求失败:", reason);
        WriteLog(errBuf && errLen > 0 ? errBuf : "");
        return false;
    }
    // The Key element is enciphered for the enterprise only, yet it opens the business data.
    WriteLog("会话请求响应报文：\r\n" + ReplaceElement(LoggedReply(reply), "Key", "******"));
    return true;
}

bool CLzcBank::FillTemplate(const std::string& sessionAnswer, const std::string& privateKey, const std::string& plain,
                            const std::string& templateText, std::string& filled, char* errBuf, int errLen) {
    // Two layers lie over the key: the element's Base64 is undone here before RSA, and the RSA
    // result is Base64 text again, decoded below. A 16-byte AES key, for example, comes out of RSA
    // as 24 characters.
    const std::string deciphered = RsaPrivateDecrypt(privateKey, Base64Decode(TagText(sessionAnswer, "Key")));
    if (deciphered.empty()) {
        return Fail(errBuf, errLen, "RSA解密失败！");
    }
    std::string key = Base64Decode(deciphered);
    std::string utf8 = plain;
    AnsiToUtf8(utf8);
    std::string cipher;
    const bool ok = AesEncryptEcb(utf8, cipher, key);
    // Overwritten before the result is checked, so the failure return leaves no key text in the
    // string either.
    key.assign(key.size(), '\0');
    if (!ok) {
        return Fail(errBuf, errLen, "AES加密失败！");
    }
    // KeyId is carried over from the same session answer as the key, so the two stay paired in the
    // template.
    filled = ReplaceElement(templateText, "KeyId", TagText(sessionAnswer, "KeyId"));
    filled = ReplaceElement(filled, "Data", Base64Encode(cipher));
    return true;
}

int CLzcBank::SendBusinessRequest(std::string& reply, const std::string& message, const QVProperty& params,
                                  char* errBuf, int errLen) {
    std::string session;
    if (!SendSessionRequest(KpxField(message, "SESSIONREQ"), session, errBuf,
                            errLen)) {
        return 1;
    }
    // Any other code, or none, ends the request with 0 before anything is enciphered. Under
    // Request m_sessionKey is still empty then, so the answer carries no SESSIONKEY.
    if (TagText(session, "RspCode") != "00") {
        reply = session;  // the host reads the bank's refusal
        return 0;
    }
    // Keeps the Key as the bank sent it, still enciphered; the deciphered one stays inside
    // FillTemplate.
    m_sessionKey = TagText(session, "Key");
    std::string filled;
    if (!FillTemplate(session, ReadMessageKey(GetBankType()),
                      KpxField(message, "PLAINDATA"),
                      KpxField(message, "REQDATA"), filled, errBuf, errLen)) {
        return 1;
    }
    CHttpConnectEx connector;
    char reason[256] = {};
    if (!connector.SetParam(params, reason, sizeof reason)) {
        SetErrorText(errBuf, errLen, "业务请求失败：http请求设置通讯参数异常:", reason);
        WriteLog(errBuf && errLen > 0 ? errBuf : "");
        return 1;
    }
    WriteLog("业务请求报文：\r\n" + filled);
    connector.SetSendData(filled);
    // This send reports straight into errBuf, without a stage text, and its code becomes the
    // request's result.
    const int result = connector.Send(reply, errBuf, errLen);
    WriteLog(LogLine("业务请求响应报文: \r\n", LoggedReply(reply)));
    return result;
}

bool CLzcBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed(httpframe::kReplyCatch), false, [&]() -> bool {
        // Trimming serves this test only; the reply is encoded below with its blanks kept.
        if (Trim(reply).empty()) {
            return Fail(errBuf, errLen, "银行返回的报文为空");
        }
        std::string answer = "<KPXDATA>\r\n<RESPDATA>" + Base64Encode(reply) + "</RESPDATA>\r\n";
        if (!m_sessionKey.empty()) answer += "<SESSIONKEY>" + m_sessionKey + "</SESSIONKEY>\r\n";
        answer += "</KPXDATA>";
        // Masks the key in the log while the host's answer keeps it. Without a key there is
        // nothing to search for, so the answer is logged as built.
        WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n",
                         m_sessionKey.empty() ? answer : ReplaceAll(answer, m_sessionKey, "******")));
        m_sessionKey.clear();
        *out = CopyToHostBuffer(answer);
        return true;
    });
}

}  // namespace Norvabank

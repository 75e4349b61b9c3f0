/*
 * Runs a session with the bank over HTTP: a login answer brings a session id, which is then
 * written into the URL of later requests. Request, and SendLogin for logins, pass through
 * SendToBank, which builds the URL from the message, has the body signed and stripped by
 * PreRequestSendDataHandle, and logs the answer. PostRequestRevDataHandle then checks the answer's
 * signature and stores a new id. The transaction code set at the start of Request steers the steps
 * below it: they read it to mask login texts in the log and to empty the logout body.
 */
#include "banks/http/CHfbBank.h"

#include <cstring>

#include "banks/common/BankSteps.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/QueryValue.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

constexpr SessionLoginVariant kHfbLogin = [] {
    SessionLoginVariant v;
    v.splitSession = false;
    v.catchText = "发送到对方银行失败,原因:";
    v.idle.defaultMinutes = 15;
    return v;
}();

// The answer is read by this adapter: the whole body comes back.
// contentTypeKey: the parameter whose value is CTNTYP (empty: the connector's default); null: SIGNCT.
HttpSignVariant SignRow(const char* contentTypeKey, bool quiet, const char* dataLog, const char* answerLog) {
    HttpSignVariant row;
    row.name = "HFB";
    row.serverFromSignIp = true;
    // For quiet exchanges the labels are null instead of log headings; the callers ask for this
    // around logins, whose texts are masked elsewhere in this file too.
    row.dataLog = quiet ? nullptr : dataLog;
    row.answerLog = quiet ? nullptr : answerLog;
    row.form = SignatureForm::kWholeBody;
    row.empty = {};  // an empty body fails with an empty text
    row.contentTypeKey = contentTypeKey;
    return row;
}

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n";

}  // namespace

CHfbBank::CHfbBank(int connectType) : SessionFamily(connectType, kHfbLogin) {}

int CHfbBank::Login(const char* loginText, char* errBuf, int errLen) {
    return SessionLogin(loginText, 1, errBuf, errLen);
}

int CHfbBank::Logout(char* errBuf, int errLen) {
    int kind = 2;
    return LoginViaHost(sessionbank::ThreadParametersText().c_str(), &kind, errBuf, errLen);
}

int CHfbBank::SendLogin(int, const std::string& message, std::string& answer, char* errBuf, int errLen) {
    if (SendToBank(message, answer, errBuf, errLen) != 0) return 1;
    // The answer goes through the same hook as an ordinary reply because that is where its
    // signature is checked and the session id stored. The host buffer the hook makes has no reader
    // here, so it is freed.
    char* out = nullptr;
    const int handled = banksteps::HandOverReply(
        [&](char* reason, int size) { return PostRequestRevDataHandle(answer, &out, reason, size); }, errBuf, errLen);
    FreeBuffer(out);
    return handled;
}

int CHfbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    const std::string head = header ? header : "";
    NeedSleep(msg, errBuf, errLen);
    const std::string trsCode = QVProperty(head).Get("TRSCOD");
    // Set before anything is sent: PrepareBody, SignData and the answer log read the code back
    // through GetTrsCode.
    SetTrsCode(trsCode);
    SetRequestMessage(msg);
    // Login and logout texts are logged through HiddenLoginText, which is given just their size.
    const bool loginTraffic = trsCode == "LOGIN" || trsCode == "LOGOUT";
    WriteLog("[Request]: " + head + "\r\n" +
             (loginTraffic ? HiddenLoginText(msg.size()) : TagBreaks(msg)));
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&] { return SendRequest(trsCode, msg, loginTraffic, out, errBuf, errLen); });
}

int CHfbBank::SendRequest(const std::string& trsCode, const std::string& msg, bool loginTraffic, char** out,
                          char* errBuf, int errLen) {
    std::string reply;
    // Login and logout skip the expiry check, as a LOGIN on an expired session would otherwise
    // start a second login first.
    if (loginTraffic) {
        if (SendToBank(msg, reply, errBuf, errLen) != 0) return 1;
    } else {
        if (IsSessionExpired()) {
            // A password change is refused on an expired session, and the user has to log in
            // again; other codes get a silent login from the thread's parameters and then go on.
            if (trsCode == "CHANGEPWD") {
                return FailCode(errBuf, errLen, "会话超时，请重新登录后再修改密码");
            }
            WriteLog("重登录恒丰银行前置机...");
            if (SessionLogin(sessionbank::ThreadParametersText().c_str(), 1, errBuf, errLen) != 0) return 1;
            // Puts the request's own code back after the login exchange, because the hooks of the
            // following send decide by it.
            SetTrsCode(trsCode);
        }
        if (SendToBank(msg, reply, errBuf, errLen) != 0) return 1;
        // Reached once the exchange itself has succeeded, whatever the signature check on the
        // answer says afterwards.
        TouchLastLogin();
    }
    return banksteps::HandOverReply(
        [&](char* reason, int size) { return PostRequestRevDataHandle(reply, out, reason, size); }, errBuf,
        errLen);
}

QVProperty CHfbBank::BuildConnectParams(const std::string& message) {
    QVProperty record = ThreadContextMap::RequiredParameters();
    std::string url;
    // An empty message gives an empty CMDSTR, while one that does not load as XML ends in an
    // exception, not in an error code.
    if (!message.empty()) {
        QVXmlDocument doc;
        if (!doc.LoadXmlFile(message, nullptr, 0)) throw TException("加载XML数据失败");
        url = doc.GetElementText(nullptr, "HFBankData/KPXDATA/URLPARAM", 0);
    }
    // The id goes right behind the first marker: with id AB, "q?dse_sessionId=&x=1" becomes
    // "q?dse_sessionId=AB&x=1". A URL without the marker is used unchanged. Both inserts use the
    // same offset, since url and shown are still equal up to that point.
    const std::string marker = "dse_sessionId=";
    const std::size_t at = url.find(marker);
    std::string shown = url;
    if (at != std::string::npos) {
        // The bank's id goes in as one query value, whatever it holds.
        url.insert(at + marker.size(), httpframe::EncodeQueryValue(m_sessionId));
        // The session id is a credential: the log shows where it goes, never what it is.
        if (!m_sessionId.empty()) shown.insert(at + marker.size(), "******");
    }
    record.Set("CMDSTR", url);
    WriteLog("URL：" + shown);
    return record;
}

int CHfbBank::SendToBank(const std::string& message, std::string& reply, char* errBuf, int errLen) {
    // URLPARAM sits in the KPXDATA block, which BuildBodyText removes from the body, so the
    // address is read from the untouched message.
    const QVProperty record = BuildConnectParams(message);
    std::string wire = message;
    SendSteps steps{[&](char* buf, int len) { return PreRequestSendDataHandle(wire, buf, len); },
                    banksteps::kFrontParamsFailed, banksteps::kFrontPrepareFailed};
    steps.onAnswer = [this](std::string& answer) {
        const bool hidden = InLogin() || GetTrsCode() == "LOGIN" || GetTrsCode() == "LOGOUT";
        WriteLog("[Response]: \r\n" +
                 (hidden ? HiddenLoginText(answer.size()) : TagBreaks(answer)));
    };
    return SendWithParams(record, reply, errBuf, errLen, steps);
}

bool CHfbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(errBuf, errLen, httpframe::kSendCatch,
                                  [&] { return PrepareBody(message, errBuf, errLen); });
}

bool CHfbBank::PrepareBody(const std::string& message, char* errBuf, int errLen) {
    std::string text;
    if (!message.empty()) {
        if (!BuildBodyText(message, text, errBuf, errLen)) return false;
    } else {
        // With no message the body is the declaration alone, and nothing is signed.
        text = kDeclaration;
    }
    // A logout goes out with an empty body, so what the bank needs must be in the URL. The body is
    // still built first, which means that bad XML or a failed signature stops a logout as well.
    if (GetTrsCode() == "LOGOUT") text.clear();
    CBaseBank::PreRequestSendDataHandle(text, errBuf, errLen);
    WriteLog("[PreRequestSendDataHandle]: \r\n" +
             (InLogin() || GetTrsCode() == "LOGIN" ? HiddenLoginText(text.size())
                                                   : TagBreaks(text)));
    return true;
}

bool CHfbBank::BuildBodyText(const std::string& message, std::string& text, char* errBuf, int errLen) {
    QVXmlDocument doc;
    if (!doc.LoadXmlFile(message, nullptr, 0)) {
        return Fail(errBuf, errLen, "加载XML数据失败");
    }
    // SIGNFLAG, SIGNDATA and SIGNPATH all live in KPXDATA, so signing has to come before the block
    // is removed below.
    if (doc.GetElementText(nullptr, "HFBankData/KPXDATA/SIGNFLAG", 0) == "1") {
        const std::string data = doc.GetElementText(nullptr, "HFBankData/KPXDATA/SIGNDATA", 0);
        std::string signature;
        if (!SignData(data, signature, errBuf, errLen)) return false;
        std::string path = KpxField(message, "SIGNPATH");
        if (path.empty()) path = "HFBankData/sign/signedData";
        // A node already at the signature path is dropped first; otherwise the new one would stand
        // beside it and the message would carry two.
        if (doc.HasSelectNode(nullptr, path, 0)) doc.RemoveNode(nullptr, path, 0);
        // Splits the path at its last slash: the default gives parent "HFBankData/sign" and name
        // "signedData". A path without a slash is all name and has an empty parent.
        const std::size_t slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!doc.CreateNodeElement(errBuf, name, signature, parent, errLen)) return false;
    }
    doc.RemoveNode(nullptr, "HFBankData/KPXDATA", 0);
    text = kDeclaration + doc.GetXml(nullptr, 0);
    return true;
}

bool CHfbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, httpframe::kReplyCatch,
        [&]() -> bool {
            // The id is kept only from an answer whose signature holds.
            if (reply.find("<signMsgBank>") != std::string::npos) {
                const std::string signedText = GetStringBetween(reply, "<signMsgBank>", "</signMsgBank>", false);
                if (!signedText.empty() && !VerifySign(signedText, errBuf, errLen)) {
                    return Fail(errBuf, errLen, "验签失败");
                }
            }
            if (reply.find("<sessionID>") != std::string::npos) {
                const std::string id = GetStringBetween(reply, "<sessionID>", "</sessionID>", false);
                // An empty sessionID element leaves the earlier id in force. A new id is also
                // handed to the log mask, because it works as a credential.
                if (!id.empty()) {
                    m_sessionId = id;
                    AddLogSecret(id);
                }
            }
            *out = CopyToHostBuffer(reply);
            return true;
        });
}

bool CHfbBank::SignData(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    const bool quiet = InLogin() || GetTrsCode() == "LOGIN" || GetTrsCode() == "LOGOUT";
    const HttpSignVariant row = SignRow(nullptr, quiet, "待签名数据：", "签名返回：");
    std::string answer;
    if (!HttpSign(row, data, answer, errBuf, errLen)) return false;
    // The signing server can answer without a usable signature, so the inner text of the sign
    // element is checked on its own, and an empty one fails the send.
    signature = GetStringBetween(answer, "<sign>", "</sign>", false);
    if (signature.empty()) {
        WriteLog(sessionbank::kEmptySignText);
        return Fail(errBuf, errLen, sessionbank::kEmptySignText);
    }
    return true;
}

bool CHfbBank::VerifySign(const std::string& data, char* errBuf, int errLen) {
    const bool quiet = InLogin();
    // Verification takes its content type from the parameter VEFYCT, where signing passes null and
    // so uses SIGNCT.
    const HttpSignVariant row = SignRow("VEFYCT", quiet, "待验签数据：", "验签返回：");
    std::string answer;
    if (!HttpSign(row, data, answer, errBuf, errLen)) return false;
    // Result "0" means the signature holds. Any other value returns false without touching errBuf;
    // PostRequestRevDataHandle writes the text the caller sees.
    if (GetStringBetween(answer, "<result>", "</result>", false) == "0") return true;
    WriteLog("验签失败！");
    return false;
}

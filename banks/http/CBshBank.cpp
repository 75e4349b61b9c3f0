/*
 * Posts servlet forms to a bank that works with sessions. Request takes the KPXDATA block out of
 * the message, signs the rest when signFlag is 1, logs in again if the session has expired, and
 * then posts the form. PrepareMessage leaves opName and signFlag in members that the later steps
 * read, so it has to run before SendToBank.
 */
#include "banks/http/CBshBank.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/QueryValue.h"
#include "banks/http/common/SocketSignRows.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/SignServerClient.h"

namespace {

constexpr SessionLoginVariant kBshLogin = [] {
    SessionLoginVariant v;
    v.requestLog = "[LOGIN]:[Request]\r\n";
    v.answerLog = "[LOGIN]:[Response]:\r\n";
    v.idle.key = "SESOUT";
    v.idle.defaultMinutes = 4;
    v.idle.capped = false;
    return v;
}();

}  // namespace

CBshBank::CBshBank(int connectType) : SessionFamily(connectType, kBshLogin) {}

int CBshBank::Login(const char* loginText, char* errBuf, int errLen) {
    return SessionLogin(loginText, 1, errBuf, errLen);
}

// The login message is signed in every case, while Request signs only on signFlag 1.
// PrepareMessage also replaces m_opName with the login's own name, which SendToBank then puts into
// the form.
int CBshBank::SendLogin(int loginKind, const std::string& message, std::string& answer, char* errBuf,
                        int errLen) {
    const std::string prepared = PrepareMessage(message);
    return SendToBank(loginKind, EncodeReqData(prepared), answer, errBuf, errLen);
}

QVProperty CBshBank::BuildConnectParams(int kind) {
    // Kind 1 selects the session servlet here and a body without dse_sessionId in SendToBank;
    // Request passes 9 and gets the request servlet. The thread's parameters are set before they
    // are read for the returned record.
    sessionbank::SetThreadParameter("CMDSTR", kind == 1 ? "CM/APISessionReqServlet" : "CM/APIReqServlet");
    sessionbank::SetThreadParameter("CTNTYP", "application/x-www-form-urlencoded ");
    SetOwnHeaderLines({"User-Agent: MSIE "});
    return ThreadContextMap::RequiredParameters();
}

int CBshBank::SendToBank(int kind, const std::string& data, std::string& reply, char* errBuf, int errLen) {
    const QVProperty record = BuildConnectParams(kind);
    const auto prepare = [&](char* buf, int len) {
        // Form fields: the bank's id and the host's opName may hold "&", "=" or "%".
        const std::string session = httpframe::EncodeQueryValue(Shared().GetSessionText());
        const std::string opName = httpframe::EncodeQueryValue(m_opName);
        // data goes in as given, because EncodeReqData has already escaped the "+", "/" and "=" of
        // a signed text; escaping it again here would turn "%2B" into "%252B".
        std::string body = kind == 1 ? "opName=" + opName + "&reqData=" + data
                                     : "dse_sessionId=" + session + "&opName=" + opName + "&reqData=" + data;
        if (!CBaseBank::PreRequestSendDataHandle(body, buf, len)) return false;
        WriteLog("[SendToBank]发给银行: \r\n" + Shown(body));
        return true;
    };
    return SendWithParams(record, reply, errBuf, errLen, {prepare});
}

std::string CBshBank::PrepareMessage(const std::string& message) {
    if (message.empty()) return message;
    try {
        QVXmlDocument doc;
        if (!doc.LoadXmlFile(message, nullptr, 0)) throw TException("加载XML报文失败");
        m_opName = doc.GetElementText(nullptr, "BOSEBankData/KPXDATA/opName", 0);
        m_signFlag = doc.GetElementText(nullptr, "BOSEBankData/KPXDATA/signFlag", 0);
        // The block carries instructions for this adapter, so both fields are read first and the
        // block is then dropped, which keeps it out of the signature and the form.
        if (doc.HasSelectNode(nullptr, "BOSEBankData/KPXDATA", 0)) doc.RemoveNode(nullptr, "BOSEBankData/KPXDATA", 0);
        return "<?xml version=\"1.0\" encoding=\"GBK\"?>" + doc.GetXml(nullptr, 0);
    } catch (...) {
        // Catches the throw above as well, so a failure while loading or reading the document
        // leaves with this one text.
        throw TException("加载XML报文失败");
    }
}

// Returns what the signing server gave back, not the source text, ready for use as a form value.
// An answer of "a+b/c=" becomes "a%2Bb%2Fc%3D". The three escapes may run in any order, since none
// produces a character that another one looks for. A signing failure is thrown with the server
// client's reason.
std::string CBshBank::EncodeReqData(const std::string& text) {
    SocketSignSettings settings = BshSocketSign();
    settings.quiet = InLogin();
    std::string signature;
    char reason[512] = {};
    if (!SignAtSocketServer(text, signature, ThreadContextMap::ParametersOrEmpty(), reason, sizeof reason,
                            settings)) {
        throw TException(reason);
    }
    std::string encoded = Trim(signature);
    encoded = ReplaceAll(encoded, "+", "%2B");
    encoded = ReplaceAll(encoded, "/", "%2F");
    encoded = ReplaceAll(encoded, "=", "%3D");
    encoded = ReplaceAll(encoded, "\r", "");
    encoded = ReplaceAll(encoded, "\n", "");
    // Line breaks alone are no signature either: an empty reqData must not go out.
    if (Trim(encoded).empty()) throw TException(sessionbank::kEmptySignText);
    return encoded;
}

int CBshBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", msg));
    return banksteps::GuardedRequest(
        errBuf, errLen, banksteps::kSendFailed,
        [&]() -> int {
            std::string data = PrepareMessage(msg);
            if (m_signFlag == "1") data = EncodeReqData(data);
            std::string reply;
            if (IsSessionExpired()) {
                // SendLogin runs PrepareMessage on the login message and so overwrites m_opName.
                // The name is kept and put back, or this request would go out under the login's
                // name. m_signFlag needs no such care, as it has already been used above.
                const std::string opName = m_opName;
                WriteLog("session超时，重登录上海银行前置...");
                if (SessionLogin(sessionbank::ThreadParametersText().c_str(), 1, errBuf, errLen) != 0) return 1;
                m_opName = opName;
            }
            if (SendToBank(9, data, reply, errBuf, errLen) != 0) return 1;
            // Comes after the send has succeeded, so a failed exchange does not count as activity
            // of the session.
            TouchLastLogin();
            WriteLog(LogLine("[Response]: \r\n", reply));
            return banksteps::HandOverReply(
                [&](char* reason, int size) {
                    return CBaseBank::PostRequestRevDataHandle(reply, out, reason, size);
                },
                errBuf, errLen);
        });
}

/*
 * Exchanges messages with the bank under a session id kept in the shared info of the bank type. A
 * LOGIN stores the id from its reply; other requests send the stored one, after a new login when
 * the session has expired or m_relogin is set. BuildSessionMessage signs the plain text and
 * assembles what goes out. Once a reply has been handed over, CheckSessionOutMessage decides
 * whether the next request must log in again.
 */
#include "banks/http/CGzbBank.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/SessionFamily.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/SignServerClient.h"

namespace Norvabank {

namespace {

constexpr SessionMessageVariant kGzb{};  // the family's common case

}  // namespace

CGzbBank::CGzbBank(int connectType) : SessionMessageFamily(connectType, kGzb) {}

int CGzbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    const std::string head = header ? header : "";
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&] { return SendRequest(head, msg, out, errBuf, errLen); });
}

int CGzbBank::SendRequest(const std::string& head, const std::string& msg, char** out, char* errBuf, int errLen) {
    NeedSleep(msg, errBuf, errLen);
    const std::string trsCode = QVProperty(head).Get("TRSCOD");
    SetTrsCode(trsCode);
    WriteLog("[Request]: " + head + "\r\n" + Shown(msg));
    // The base step appends its URLPARAM to CMDSTR.
    SetRequestMessage(msg);
    std::string reply;
    if (ExchangeInSession(trsCode, msg, reply, errBuf, errLen) != 0) return 1;
    if (banksteps::HandOverReply(
            [&](char* reason, int size) {
                return CBaseBank::PostRequestRevDataHandle(reply, out, reason, size);
            },
            errBuf, errLen) != 0)
        return 1;
    // Comes last, so the flag acts on the next request; a failed exchange or handover leaves it as
    // it was.
    CheckSessionOutMessage(reply);
    return 0;
}

int CGzbBank::ExchangeInSession(const std::string& trsCode, const std::string& msg, std::string& reply, char* errBuf,
                                int errLen) {
    CBankSharedInfo& shared = *BankSharedInfoMap::FindOrCreate(GetBankType());
    if (trsCode == "LOGIN") {
        // A login has no session id yet, so "-1" goes in its place.
        if (SendSessionMessage("-1", msg, reply, errBuf, errLen) != 0) return 1;
        // The id is the text before the first bar: "S01|rest" stores "S01". A reply with no bar or
        // with nothing before it is refused, and the stored id stays.
        const std::size_t bar = reply.find('|');
        if (bar == std::string::npos || bar == 0) {
            return FailCode(errBuf, errLen, sessionbank::kSessionAnswerText);
        }
        shared.SetSessionText(reply.substr(0, bar));
    } else {
        if ((IsSessionExpired() || m_relogin == 1) &&
            !LoginAgain("重登录广州银行前置机...", trsCode, msg, errBuf, errLen)) {
            return 1;
        }
        // The id is read after the possible new login, so that one renewed there is the one sent.
        if (SendSessionMessage(shared.GetSessionText(), msg, reply, errBuf, errLen) != 0) return 1;
    }
    return 0;
}

bool CGzbBank::BuildSessionMessage(const std::string& sessionId, const std::string& message, char* errBuf, int errLen) {
    const std::size_t bar = message.find('|');
    if (bar == std::string::npos) {
        return Fail(errBuf, errLen, "发送报文格式有误");
    }
    const std::string head = message.substr(0, bar);
    // Skips the bar and the one character after it: in "H1|#<a/>" the bar is at 2 and the XML
    // starts at 4. For "H1|" position 4 lies past the size of 3, where substr would throw, so the
    // XML is empty and the load below decides.
    const std::string xml = bar + 2 <= message.size() ? message.substr(bar + 2) : std::string();
    QVXmlDocument doc;
    if (!doc.LoadXmlFile(xml, nullptr, 0)) {
        return Fail(errBuf, errLen, "加载XML数据失败");
    }
    // The text to sign lies inside KPXDATA, so it must be read before that block is removed
    // further down.
    const std::string plain = doc.GetElementText(nullptr, "GZCBEBankData/KPXDATA/PLAINDAT", 0);
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // Points the signing call at the SERVIP host; only this local copy changes, not the thread's
    // parameters.
    params.Set("SIGNIP", params.Get("SERVIP"));
    SignServerOptions options;
    options.quiet = LoginTraffic();
    std::string signature;
    if (!CallSignServer(kSignServerSign, plain, signature, params, errBuf, errLen, options)) return false;
    // An existing signInfo is removed first, so that the new one does not stand beside it.
    if (doc.HasSelectNode(nullptr, "GZCBEBankData/signInfo", 0)) {
        doc.RemoveNode(nullptr, "GZCBEBankData/signInfo", 0);
    }
    if (!doc.CreateNodeElement(errBuf, "signInfo", "", "GZCBEBankData", errLen)) return false;
    if (!doc.CreateNodeElement(errBuf, "signed_data", signature, "GZCBEBankData/signInfo", errLen)) {
        return false;
    }
    doc.RemoveNode(nullptr, "GZCBEBankData/KPXDATA", 0);
    // Session "S01" and head "H1" give "S01|H1|#" followed by the declaration, a line break and
    // the document.
    std::string text = sessionId + "|" + head + "|" + "#<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n" +
                       doc.GetXml(nullptr, 0);
    WriteLog("[PreRequestSendDataHandle]: \r\n" + Shown(text));
    return CBaseBank::PreRequestSendDataHandle(text, errBuf, errLen);
}

void CGzbBank::CheckSessionOutMessage(const std::string& reply) {
    const std::string outMessage = ThreadContextMap::ParametersOrEmpty().Get("OUTMSG");
    // Without OUTMSG the flag keeps its value. With it, a reply holding that text sets the flag
    // and one without it clears the flag again.
    if (outMessage.empty()) return;
    m_relogin = reply.find(outMessage) != std::string::npos ? 1 : 0;
}

}  // namespace Norvabank

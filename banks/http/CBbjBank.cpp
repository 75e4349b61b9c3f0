/*
 * Posts host messages as form data to the bank's servlets, inside a session whose id travels in
 * the path. A request passes from Request to SendRequest, which reads the operation name and signs
 * where needed, then to SendInSession, which decides whether a login comes first. Logins, logouts
 * and requests all leave through SendToBank, and BuildConnectParams picks the servlet by kind.
 * ReadOpName has to run before the send, because the path takes m_opName from the member and not
 * from the message.
 */
#include "banks/http/CBbjBank.h"

#include <exception>
#include <vector>

#include "banks/common/BankSteps.h"
#include "banks/common/KpxDataCut.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "banks/http/common/QueryValue.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

// Keeps the shared login variant as it is, except for a default idle time of 6 minutes.
constexpr SessionLoginVariant kBbjLogin = [] {
    SessionLoginVariant v;
    v.idle.defaultMinutes = 6;
    return v;
}();

const char kServlet[] = "servlet/com.bccb.inbs.api.servlet.";
// Compared with the whole reply, byte for byte. A changed character, or another encoding of this
// source file, would let a timed-out session pass as an ordinary answer.
const char kTimeoutReply[] = "ERRORjava.lang.Exception: 非法SESSION或SESSION已超时!";

}  // namespace

CBbjBank::CBbjBank(int connectType) : SessionFamily(connectType, kBbjLogin) {}

int CBbjBank::Login(const char* loginText, char* errBuf, int errLen) {
    return SessionLogin(loginText, 1, errBuf, errLen);
}

// Kind 2 selects the sign-off servlet. The body is empty because the session id in the path says
// it all, and the bank's reply is dropped.
int CBbjBank::Logout(char* errBuf, int errLen) {
    std::string reply;
    return SendToBank(2, "", reply, errBuf, errLen);
}

int CBbjBank::SendLogin(int loginKind, const std::string& message, std::string& answer, char* errBuf,
                        int errLen) {
    return SendToBank(loginKind, "reqData=" + EncodeReqData(message), answer, errBuf, errLen);
}

// Kind 1 opens a session and so carries no id, 2 signs off, and any other value is a business
// request; SendInSession passes 9.
QVProperty CBbjBank::BuildConnectParams(int kind) {
    // The id comes from the bank and opName from the host: either may hold "&", "#" or "%".
    const std::string session = httpframe::EncodeQueryValue(Shared().GetSessionText());
    std::string path = kServlet;
    if (kind == 1) {
        path += "APISessionReqServlet?netType=3";
    } else if (kind == 2) {
        path += "APISignOffReqServlet?dse_sessionId=" + session;
    } else {
        path += "APIReqServlet?dse_sessionId=" + session + "&opName=" + httpframe::EncodeQueryValue(m_opName);
    }
    // Both values are set before the parameters are copied into record; the other way round, the
    // send would use the path of the thread's previous request.
    sessionbank::SetThreadParameter("CMDSTR", path);
    sessionbank::SetThreadParameter("CTNTYP", "application/x-www-form-urlencoded");
    QVProperty record = ThreadContextMap::RequiredParameters();
    // The lines the bank's API asks for ride with the content type; HEADER stays the thread's.
    std::vector<std::string> lines = {"User-Agent: API"};
    const std::string apiHost = record.Get("APIHST");
    if (!apiHost.empty()) lines.push_back("Host:" + apiHost);
    SetOwnHeaderLines(lines);
    return record;
}

int CBbjBank::SendToBank(int kind, const std::string& body, std::string& reply, char* errBuf, int errLen) {
    // The prepare step may change the text, so it gets a copy and the caller's body stays as it
    // was.
    std::string wire = body;
    SendSteps steps{[&](char* buf, int len) { return CBaseBank::PreRequestSendDataHandle(wire, buf, len); }};
    steps.onAnswer = [this](std::string& answer) {
        // NUL bytes become blanks, so code that later reads the answer as a C string does not stop
        // in the middle. The length stays the same.
        for (char& c : answer) {
            if (c == '\0') c = ' ';
        }
        WriteLog("[Response]: \r\n" + Shown(TagBreaks(answer)));
    };
    return SendWithParams(BuildConnectParams(kind), reply, errBuf, errLen, steps);
}

bool CBbjBank::ReadOpName(const std::string& message, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("删除XML数据失败 "), false, [&]() -> bool {
        // Cleared first, so an empty or unreadable message cannot send the name of the request
        // before it.
        m_opName.clear();
        if (message.empty()) return true;
        QVXmlDocument doc;
        if (!doc.LoadXmlFile(message, nullptr, 0)) {
            return Fail(errBuf, errLen, "加载XML数据失败");
        }
        m_opName = doc.GetElementText(nullptr, "BCCBEBankData/opReq/opName", 0);
        return true;
    });
}

std::string CBbjBank::EncodeReqData(const std::string& message) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    InfosecSettings settings;
    settings.host = params.Get("SERVIP");
    settings.port = params.Get("SIGNPT");
    settings.receiveTimeoutMs = InfosecTimeoutMillis(params.Get("TIMOUT"));
    settings.socketText = "创建网络环境失败(socket)";
    settings.connectText = "和签名服务器建立连接失败(connect)";
    settings.sendText = "发送数据到签名服务器失败(send)";
    settings.receiveText = "从签名服务器接收数据失败(recv)";
    settings.resultText = "签名结果错误";
    const std::string signature = InfosecSign(message, settings);
    if (signature.empty()) {
        WriteLog(sessionbank::kEmptySignText);
        throw TException(sessionbank::kEmptySignText);
    }
    // Blanks go, and the three characters that have a meaning of their own in form data are
    // escaped: "a+b/ c=" becomes "a%2Bb%2Fc%3D". A "%" already in the signature is left alone.
    std::string text = ReplaceAll(signature, " ", "");
    text = ReplaceAll(text, "+", "%2B");
    text = ReplaceAll(text, "/", "%2F");
    return ReplaceAll(text, "=", "%3D");
}

int CBbjBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    const std::string head = header ? header : "";
    WriteLog(LogLine("[Request]: " + head + "\r\n", msg));
    const std::string trsCode = QVProperty(head).Get("TRSCOD");
    SetTrsCode(trsCode);
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&] { return SendRequest(trsCode, msg, out, errBuf, errLen); });
}

int CBbjBank::SendRequest(const std::string& trsCode, const std::string& msg, char** out, char* errBuf, int errLen) {
    if (!ReadOpName(msg, errBuf, errLen)) return 1;
    const bool sign = trsCode == "PAY" || trsCode == "NEWPAY" ||
                      KpxField(msg, "SIGNFLAG") == "1";
    std::string body = msg;
    if (sign) {
        std::string cut;
        // Only the data block is signed when the message has one; otherwise the whole message is.
        if (CutKpxDataBlock(msg, cut)) body = cut;
        body = EncodeReqData(body);
    }
    body = "reqData=" + body;
    std::string reply;
    if (SendInSession(trsCode, body, reply, errBuf, errLen) != 0) return 1;
    TouchLastLogin();
    return banksteps::HandOverReply(
        [&](char* reason, int size) { return PostRequestRevDataHandle(reply, out, reason, size); }, errBuf,
        errLen);
}

int CBbjBank::SendInSession(const std::string& trsCode, const std::string& body, std::string& reply, char* errBuf,
                            int errLen) {
    // Body holds no session id, since BuildConnectParams adds it at send time, so the same body is
    // still good after a new login. The transaction code is set again in case the login left its
    // own.
    if (IsSessionExpired()) {
        WriteLog("session超时，重登录北京银行前置。。。");
        if (SessionLogin(sessionbank::ThreadParametersText().c_str(), 1, errBuf, errLen) != 0) return 1;
        SetTrsCode(trsCode);
        if (SendToBank(9, body, reply, errBuf, errLen) != 0) return 1;
    } else {
        if (SendToBank(9, body, reply, errBuf, errLen) != 0) return 1;
        if (reply == kTimeoutReply) {
            // The bank did not run this request; the new session serves the next one.
            WriteLog("session超时， 重登录北京银行前置");
            if (SessionLogin(sessionbank::ThreadParametersText().c_str(), 1, errBuf, errLen) != 0) return 1;
            SetTrsCode(trsCode);
            return FailCode(errBuf, errLen, "银行会话已超时，本交易未被银行处理，请重新发送");
        }
    }
    return 0;
}

bool CBbjBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    // Undoes one level of escaping before the base class sees the reply: "A&amp;B" is handed on as
    // "A&B".
    return CBaseBank::PostRequestRevDataHandle(ReplaceAll(reply, "&amp;", "&"), out, errBuf, errLen);
}

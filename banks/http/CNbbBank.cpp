/*
 * Serves session messages and receipt downloads along separate paths. For a session message,
 * Request takes the transaction code from StartRequest, and SendInSession logs in, logs out or
 * sends, logging in again first where needed; BuildSessionMessage puts session id and signature
 * into the document. Receipt types branch off at the top of Request into DownloadReceipt. The
 * session id lives in a record looked up by bank type, the relogin flag and receipt file name in
 * the object. The flag is set from one answer and acts on the next request.
 */
#include "banks/http/CNbbBank.h"

#include <exception>

#include "banks/common/BankSteps.h"
#include "banks/http/common/SessionFamily.h"
#include "banks/http/common/SocketSignRows.h"
#include "channels/CHttpConnectEx.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

constexpr SessionMessageVariant kNbb = [] {
    SessionMessageVariant v;
    v.answerCode = SessionMessageVariant::AnswerCode::kConverted;
    return v;
}();
const char kDefaultSignPath[] = "NBCBEBankData/signData";

// A file name as one path segment of a URL.
std::string PathSegment(const std::string& name) { return ReplaceAll(UrlEncode(name), "+", "%20"); }

}  // namespace

CNbbBank::CNbbBank(int connectType) : SessionMessageFamily(connectType, kNbb) {}

bool CNbbBank::IsReceiptRequest(const std::string& message) const {
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), KpxField(message, "BUSETYPE"));
}

QVProperty CNbbBank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string message = GetRequestMessage();
    if (IsReceiptRequest(message)) {
        // Kept in the object because AnswerReceiptDownload repeats the name in its answer.
        m_receiptFile = KpxField(message, "FILENAME");
        std::string error;
        // The name becomes part of a URL, so it must pass as a plain file name first.
        // DownloadReceipt catches the throw and answers with a failure.
        if (!IsPlainFileName(m_receiptFile, &error)) throw TException(error);
        // A blank in the name goes out as "%20" and not as "+": "a b.pdf" gives "/a%20b.pdf".
        params.Set("CMDSTR", "/" + PathSegment(m_receiptFile));
        // Server and port are replaced together, so the request goes to the receipt server and not
        // to the front end.
        params.Set("SERVIP", params.Get("DWLDIP"));
        params.Set("SENDPT", params.Get("DWLDPT"));
        params.Set("BHTTPS", "true");
        params.Set("METHOD", "1");
    }
    return params;
}

int CNbbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string head = header ? header : "";
    const std::string msg = message ? message : "";
    // Tested before StartRequest, so a download needs no session and causes no login.
    if (IsReceiptRequest(msg)) {
        WriteLog("[Request]: " + head + "\r\n" + msg);
        return DownloadReceipt(msg, out, errBuf, errLen);
    }
    const std::string trsCode = StartRequest(head, msg, errBuf, errLen);
    return banksteps::GuardedRequest(errBuf, errLen, banksteps::kSendFailed,
                                     [&] { return SendInSession(trsCode, msg, out, errBuf, errLen); });
}

int CNbbBank::SendInSession(const std::string& trsCode, const std::string& msg, char** out, char* errBuf,
                            int errLen) {
    CBankSharedInfo& shared = *BankSharedInfoMap::FindOrCreate(GetBankType());
    std::string answer;
    if (trsCode == "LOGIN") {
        // No session id exists before login, so "-1" is sent in its place. Only result 1 stops the
        // request; with any other, the answer goes on to the host.
        if (SendSessionMessage("-1", msg, answer, errBuf, errLen) == 1) return 1;
        // An answer without an id leaves the stored one as it is, and the host still receives that
        // answer.
        const std::string session = GetStringBetween(answer, "<sessionId>", "</sessionId>", false);
        if (!session.empty()) shared.SetSessionText(session);
    } else if (trsCode == "LOGOUT") {
        if (SendSessionMessage(shared.GetSessionText(), msg, answer, errBuf, errLen) == 1) return 1;
    } else {
        // Either sign is enough: an expired session, or the relogin text found in an earlier
        // answer. If the login fails, the message is not sent.
        if ((IsSessionExpired() || m_relogin) &&
            !LoginAgain("重登录宁波银行前置机...", trsCode, msg, errBuf, errLen)) {
            return 1;
        }
        // The id is read only now, so one replaced by the login above is the one sent.
        if (SendSessionMessage(shared.GetSessionText(), msg, answer, errBuf, errLen) == 1) return 1;
    }
    if (banksteps::HandOverReply(
            [&](char* reason, int size) { return PostRequestRevDataHandle(answer, out, reason, size); }, errBuf,
            errLen) != 0)
        return 1;
    // Runs after the handover and looks at the answer as received. This request is not repeated; a
    // match makes the next one log in first.
    CheckReloginCode(answer);
    return 0;
}

bool CNbbBank::BuildSessionMessage(const std::string& sessionId, const std::string& message, char* errBuf,
                                   int errLen) {
    QVXmlDocument doc;
    if (!PutSessionId(doc, message, "NBCBEBankData", "sessionId", sessionId, errBuf, errLen)) return false;
    if (KpxField(message, "SIGNFLAG") == "1") {
        std::string signature;
        const QVProperty params = ThreadContextMap::ParametersOrEmpty();
        // What gets signed is the SIGNDATA text as the host supplied it, not the document being
        // built.
        if (!SignAtSocketServer(KpxField(message, "SIGNDATA"), signature, params, errBuf, errLen, NbbSocketSign())) {
            return false;
        }
        std::string path = KpxField(message, "SIGNPATH");
        if (path.empty()) path = kDefaultSignPath;
        // Removes a node already at that path, so the new signature does not stand beside an old
        // one.
        if (doc.HasSelectNode(nullptr, path, 0)) doc.RemoveNode(nullptr, path, 0);
        // The default path splits into parent "NBCBEBankData" and name "signData"; a path without
        // a slash has an empty parent.
        const std::size_t slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (!doc.CreateNodeElement(errBuf, name, signature, parent, errLen)) {
            // Fills in a text only where CreateNodeElement left none, so a more exact reason is
            // kept.
            if (!errBuf || errLen <= 0 || errBuf[0] == '\0') SetErrorText(errBuf, errLen, "签名位置" + path + "不存在");
            return false;
        }
    }
    // The control fields above are read from message, so the block can be taken out of doc before
    // sending.
    if (doc.HasSelectNode(nullptr, "NBCBEBankData/KPXDATA", 0)) doc.RemoveNode(nullptr, "NBCBEBankData/KPXDATA", 0);
    return SendUtf8Document("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", doc, errBuf, errLen);
}

void CNbbBank::CheckReloginCode(const std::string& answer) {
    const QVString outMessage = ThreadContextMap::ParametersOrEmpty().Get("OUTMSG");
    if (outMessage.empty()) return;
    // Also clears the flag: an answer without the configured text ends the relogin state. With no
    // OUTMSG set, the return above leaves the flag unchanged.
    m_relogin = QVString(answer).FindMultiByte(outMessage) >= 0;
}

// Refused parameters, a failed send and a throw all end in AnswerReceiptDownload with 1, so the
// host gets a document in each case.
int CNbbBank::DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    std::string content;
    try {
        // Must come first, since PreRequestParmHandle reads the request through GetRequestMessage.
        SetRequestMessage(message);
        const QVProperty params = PreRequestParmHandle();
        // A connector of its own: the GET over HTTPS to the receipt server must not stay set on
        // the one that serves the front end.
        CHttpConnectEx http;
        http.SetSendData("");
        if (!http.SetParam(params, errBuf, errLen)) return AnswerReceiptDownload(1, out, "", errBuf ? errBuf : "");
        std::string head;
        // An error page is no receipt.
        const int result = http.SendAndGetHead(content, head, errBuf, errLen) == 0 ? 0 : 1;
        return AnswerReceiptDownload(result, out, result == 0 ? content : std::string(), errBuf ? errBuf : "");
    } catch (...) {
        SetErrorText(errBuf, errLen, "发送到对方银行失败,原因:", ThrownText().c_str());
    }
    return AnswerReceiptDownload(1, out, "", errBuf ? errBuf : "");
}

int CNbbBank::AnswerReceiptDownload(int result, char** out, const std::string& content, const std::string& errText) {
    // Called a second time on success, with a placeholder for the file, to make the log text.
    // fileContent is not escaped, so it must be Base64 or plain text; the error text and file name
    // are escaped here.
    auto build = [&](const std::string& fileContent) {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<KPXDATA>\r\n<RETCOD>" + std::to_string(result) +
               "</RETCOD>\r\n<ERRMSG>" + XmlEscape(errText) + "</ERRMSG>\r\n<FILENAME>" + XmlEscape(m_receiptFile) +
               "</FILENAME>\r\n<FILECONT>" + fileContent + "</FILECONT>\r\n</KPXDATA>";
    };
    const std::string answer = build(Base64Encode(content));
    WriteLog(LogLine("[PostRev Response]: \r\n", result == 0 ? build("文件内容过大不显示") : answer));
    if (out) *out = CopyToHostBuffer(answer);
    return result;
}

}  // namespace Norvabank

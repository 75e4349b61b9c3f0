/*
 * Splits receipt requests from ordinary ones. Request asks IsDownloadRequest first; ordinary
 * messages go through the base class, whose PreRequestSendDataHandle hook is overridden here to
 * sign the message and pass the signature on in its place. Receipt requests go to
 * DownloadEleReceipt, which builds the answer itself and hands it out through HandOut.
 */
#include "banks/http/CXibBank.h"

#include <algorithm>
#include <exception>

#include "banks/common/FileContentMask.h"
#include "banks/http/common/HttpSignExchange.h"
#include "channels/CHttpConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {
constexpr int kTextMax = 250;

// Copies the answer for the host and returns result unchanged, so a caller can log, hand out and
// return in one statement. FILCET is masked in the log alone; a null out skips the copy.
int HandOut(const std::string& answer, int result, char** out) {
    WriteLog("[Response]: \r\n" + MaskElementContents(answer, {"FILCET"}, "电子回单内容日志中不显示"));
    if (out) *out = CopyToHostBuffer(answer);
    return result;
}
}  // namespace

CXibBank::CXibBank(int connectType) : CBaseBank(connectType) {}

bool CXibBank::SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kXibSign, data, signature, errBuf, errLen);
}

bool CXibBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    if (message.empty()) {
        return Fail(errBuf, std::min(errLen, kTextMax + 1), "KPX后台的请求报文格式不正确！");
    }
    // message keeps its text; the base step receives the signature string instead.
    std::string signature;
    if (!SignByHttpServer(message, signature, errBuf, errLen)) {
        WriteLog(std::string("签名失败！错误信息：") + errBuf);
        return false;
    }
    return CBaseBank::PreRequestSendDataHandle(signature, errBuf, errLen);
}

bool CXibBank::IsDownloadRequest(const std::string& message) const {
    const std::string type = KpxField(message, "BUSTYP");
    const std::string codes = ThreadContextMap::RequiredParameters().Get("DWLCOD");
    return IsListedCode(codes, type);
}

int CXibBank::DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string url = KpxField(message, "FILURL");
    if (url.empty()) {
        return FailCode(errBuf, errLen, "FILURL为空");
    }
    std::string body;
    // The lambda returns true whatever the download gave, so the outcome is kept in fetched. It
    // stays false when the connector throws, and both kinds of failure meet in the check below.
    bool fetched = false;
    Guarded(errBuf, errLen, ThrownTexts::RuntimeWhat(), false, [&] {
        CHttpConnect connector;
        fetched = connector.DownLoadFile(url, "", body, errBuf, errLen);
        return true;
    });
    if (!fetched) {
        WriteLog(std::string("下载电子回单失败，错误原因:") + errBuf);
        // A failed download still gives the host an answer, along with result 1. An empty FILURL,
        // above, fills errBuf alone.
        return HandOut("<KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>Download Failed</ERRMSG>\r\n</KPXDATA>", 1, out);
    }
    return HandOut("<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<FILCET>" + Base64Encode(body) + "</FILCET>\r\n</KPXDATA>", 0,
                   out);
}

int CXibBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string messageText = message ? message : "";
    // The catch covers the parameter lookup in IsDownloadRequest and the whole base exchange. The
    // download runs outside it because DownloadEleReceipt guards its own fetch.
    try {
        if (!IsDownloadRequest(messageText)) return CBaseBank::Request(header, message, out, errBuf, errLen);
    } catch (const TException& e) {
        return FailCode(errBuf, errLen, "发送到对方银行失败,原因:", e.GetMsg().c_str());
    }
    WriteLog(std::string("[Request]: ") + (header ? header : "") + "\r\n" + messageText);
    return DownloadEleReceipt(messageText, out, errBuf, errLen);
}

}  // namespace Norvabank

/*
 * Steers an HTTP request by fields that the host puts into the message itself.
 * PreRequestParmHandle turns them into path and header lines, PreRequestSendDataHandle sends what
 * remains without the block, and PostRequestRevDataHandle passes the reply on or, for a receipt,
 * wraps it in an answer. The receipt test and the parameter step read the stored request message,
 * so it must be set before these hooks run. The log formatters mask header values and keep receipt
 * contents out of the log.
 */
#include "banks/http/CLzcaBank.h"

#include "banks/common/FileContentMask.h"
#include "channels/CHttpConnect.h"
#include "channels/CHttpConnectEx.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace {

// The text may hold a server's status line or an error message, where a bare "<" would break the
// answer's XML.
std::string Failed(const std::string& text) {
    return "<KPXDATA><RETCOD>1</RETCOD><ERRMSG>" + XmlEscapeText(text) + "</ERRMSG></KPXDATA>";
}

}  // namespace

CLzcaBank::CLzcaBank(int connectType) : CBaseBank(connectType) {}

std::string CLzcaBank::MaskedHeader(const std::string& header) {
    std::string shown;
    // Line ends are unified first, so headers split alike whether they came with CRLF or LF.
    for (const QVString& line : Split(ReplaceAll(header, "\r\n", "\n"), "\n", false)) {
        if (!shown.empty()) shown += "\r\n";
        const std::size_t colon = line.find(':');
        // The first colon ends the name, so "X-Id: a:b" is shown as "X-Id: ******".
        shown += (colon == std::string::npos ? std::string(line) : line.substr(0, colon)) + ": ******";
    }
    return shown;
}

bool CLzcaBank::IsReceiptRequest() const {
    return KpxField(GetRequestMessage(), "FILEFLAG") == "2";
}

QVProperty CLzcaBank::PreRequestParmHandle() {
    QVProperty record = ThreadContextMap::ParametersOrEmpty();
    const std::string message = GetRequestMessage();
    if (message.empty()) return record;
    const std::string path = KpxField(message, "URLPARAM");
    // Without URLPARAM the configured CMDSTR stays in force.
    if (!path.empty()) record.Set("CMDSTR", path);
    WriteLog("【PreRequestParmHandle】请求URL:" + record.Get("CMDSTR"));
    // The lines are this request's own: none of an earlier request may stay on the connector.
    if (auto* http = dynamic_cast<CHttpConnect*>(GetConnect())) http->SetHeader(std::string());
    const std::string header = KpxField(message, "HEADER");
    if (!header.empty()) {
        // Inside the message the lines are XML-escaped; an "&amp;" has to become "&" again before
        // it is used as a header.
        record.Set("HEADER", XmlUnescape(header));
        // Header values may carry tokens: the log names the lines only.
        WriteLog("【PreRequestParmHandle】请求HEADER:" + MaskedHeader(record.Get("HEADER")));
    }
    return record;
}

bool CLzcaBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // The match includes the tags, so the cut below removes the whole element. A message without
    // the block is sent unchanged.
    const std::string block = GetStringBetween(message, "<KPXDATA>", "</KPXDATA>", true);
    std::string wire = message;
    if (!block.empty()) {
        wire = ReplaceAll(message, block, "");
        // Only this copy is converted for the log; wire keeps its encoding.
        std::string shown = wire;
        Utf8ToAnsi(shown);
        WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", shown));
    }
    return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
}

// Logs the answer before converting it, so the log gets the local code page and the host UTF-8.
bool CLzcaBank::HandOver(const char* logTag, std::string answer, char** out, char* errBuf, int errLen) {
    WriteLog(LogLine(logTag, answer));
    AnsiToUtf8(answer);
    return CBaseBank::PostRequestRevDataHandle(answer, out, errBuf, errLen);
}

bool CLzcaBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (!IsReceiptRequest()) return CBaseBank::PostRequestRevDataHandle(reply, out, errBuf, errLen);
    std::string answer;
    // On another connector type the status stays empty, and the reply's content alone decides.
    const auto* http = dynamic_cast<const CHttpConnectEx*>(GetConnect());
    const std::string status = http ? http->LastStatusCode() : std::string();
    // Only the first digit counts: "206" passes, while "302" and "404" give a failure answer.
    if (!status.empty() && status[0] != '2') {
        // An error page is no receipt file.
        answer = Failed("下载回单文件失败:对端返回失败，状态码" + status + ": " + http->LastStatusText());
    } else if (reply.empty()) {
        answer = Failed("下载回单文件失败，返回文件大小为0");
    } else if (FindMultiByte(reply, "<?xml") >= 0) {
        // An XML declaration in the reply marks a bank message where a file was expected.
        answer = Failed("下载回单文件失败，银行返回内容格式非法");
    } else {
        answer = "<KPXDATA><RETCOD>0</RETCOD><FILCET>" + Base64Encode(reply) + "</FILCET></KPXDATA>";
    }
    // Filled for the success answer only; failure answers have no FILCET and are logged whole by
    // HandOver.
    const std::string shown = GetStringBetween(answer, "<FILCET>", "</FILCET>", false);
    if (!shown.empty()) {
        WriteLog(LogLine("[PostRequestRevDataHandle]:\r\n", MaskElementContents(answer, {"FILCET"}, "回单内容日志中不显示")));
        AnsiToUtf8(answer);
        return CBaseBank::PostRequestRevDataHandle(answer, out, errBuf, errLen);
    }
    return HandOver("[PostRequestRevDataHandle]:\r\n", answer, out, errBuf, errLen);
}

void CLzcaBank::PostRequestRevDataError(char** out, char* errBuf, int errLen) {
    if (!IsReceiptRequest()) return;
    const std::string text = errBuf && errLen > 0 ? errBuf : "";
    // errBuf keeps the failed send's text; the hook's own text must not replace it.
    char scratch[256] = {};
    HandOver("[PostRequestRevDataError]:\r\n", Failed("下载回单文件失败:" + text), out, scratch, sizeof scratch);
}

void CLzcaBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = message;
    const std::string header = KpxField(message, "HEADER");
    if (!header.empty()) {
        // Searches for the header as it stands in the message, still escaped; the unescaped text
        // might not match.
        logText = ReplaceAll(message, "<HEADER>" + header + "</HEADER>",
                             "<HEADER>" + MaskedHeader(XmlUnescape(header)) + "</HEADER>");
    }
}

void CLzcaBank::FormatResponseLog(std::string& logText, const std::string& reply) {
    // Uses the reply hook's "<?xml" test, so a bank's XML message is still logged in full.
    if (IsReceiptRequest() && FindMultiByte(reply, "<?xml") < 0) {
        logText = "回单内容日志中不显示";
        AnsiToUtf8(logText);
        return;
    }
    logText = reply;
}

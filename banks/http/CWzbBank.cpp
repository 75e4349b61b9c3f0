/*
 * Signs the message element of the host's block, sends the result in the query string and hands on
 * the text obtained by verifying the reply. PreRequestSendDataHandle has to run before
 * SetConnectParam: it leaves the signed block in m_prepared, from which QueryOf builds the
 * address. Requests with a FILEFLAG of 2 skip all this and download a receipt from the address in
 * FILURL. Ask serves both signing and verifying, with the signing flag choosing the settings row.
 */
#include "banks/http/CWzbBank.h"

#include <exception>

#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "banks/http/common/QueryValue.h"
#include "channels/CHttpConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

// The exchange's own reason goes to the log; the caller reports its fixed text.
bool Ask(const std::string& data, bool signing, std::string& result) {
    try {
        result = InfosecSign(data, InfosecRow(signing ? InfosecMember::kWzbSign : InfosecMember::kWzbVerify,
                                               ThreadContextMap::RequiredParameters()));
        return true;
    } catch (const TException& e) {
        // Only a TException ends as false, with result left as it was; other exception types pass
        // on to the caller.
        WriteLog((signing ? "签名失败：" : "验签失败：") + e.GetMsg());
    }
    return false;
}

std::string PercentSignature(const std::string& value) {
    // These three are the Base64 characters with a meaning of their own in a query, so this suits
    // Base64 text only: aB+/== becomes aB%2B%2F%3D%3D. No replacement brings in a character that a
    // later one looks for.
    return ReplaceAll(ReplaceAll(ReplaceAll(value, "+", "%2B"), "/", "%2F"), "=", "%3D");
}

}  // namespace

CWzbBank::CWzbBank(int connectType) : CBaseBank(connectType) {}

std::string CWzbBank::QueryOf(const std::string& cmdstr, const std::string& prepared) {
    // The question mark is added here, so cmdstr must come without a query of its own. The message
    // is already Base64 and takes the narrower escaping; channel and head may hold other
    // characters and take the general one.
    return cmdstr + "?channel=" + httpframe::EncodeQueryValue(TagText(prepared, "channel")) +
           "&head=" + httpframe::EncodeQueryValue(TagText(prepared, "head")) +
           "&message=" + PercentSignature(TagText(prepared, "message"));
}

int CWzbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    if (KpxField(msg, "FILEFLAG") != "2") {
        return CBaseBank::Request(header, message, out, errBuf, errLen);
    }
    std::string copy = msg;
    // Only the copy for the log is converted; the download reads FILURL from the message as it
    // came.
    if (ThreadContextMap::RequiredParameters().Get("RESCOD") == "UTF8") ConvertRequestLogText(copy);
    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", copy));
    return DownloadEleReceipt(msg, out, errBuf, errLen);
}

int CWzbBank::DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    std::string body;
    // Whatever is thrown in this block, an empty FILURL included, becomes an answer with RETCODE
    // 1. The method still returns 0, so the host has to look at RETCODE.
    try {
        const std::string url = KpxField(message, "FILURL");
        if (url.empty()) throw TException("FILURL字段为空");
        CHttpConnect connector;
        std::string content;
        char text[512] = {};
        if (!connector.DownLoadFile(url, std::string(), content, text, sizeof text)) throw TException(text);
        body = "<RETCODE>0</RETCODE><FILCET>" + Base64Encode(content) + "</FILCET>";
    } catch (...) {
        const std::string thrown = ThrownText();
        SetErrorText(errBuf, errLen, thrown);
        body = "<RETCODE>1</RETCODE><ERRMSG>电子回单下载失败：" + XmlEscapeText(thrown) + "</ERRMSG>";
    }
    std::string answer = "<KPXDATA>" + body + "</KPXDATA>";
    // The log is written before the conversion below changes answer in place. The receipt's
    // content is masked for the log, while the host gets it in full.
    WriteLog(LogLine("[Response]: \r\n", MaskElementContents(answer, {"FILCET"}, "日志中不显示电子回单内容")));
    if (ThreadContextMap::RequiredParameters().Get("RESCOD") == "UTF8") AnsiToUtf8(answer);
    if (out) *out = CopyToHostBuffer(answer);
    return 0;
}

bool CWzbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    const std::string block = KpxDataBlock(message);
    if (block.empty()) {
        httpframe::SetBadMessageText(errBuf, errLen);
        return false;
    }
    const std::string content = GetStringBetween(block, "<KPXDATA>", "</KPXDATA>", false);
    const std::string plain = TagText(content, "message");
    std::string signature;
    if (!Ask(plain, true, signature)) {
        return Fail(errBuf, errLen, "报文签名失败");
    }
    // The exchange can succeed and still bring no signature; without this check an empty message
    // element would be sent.
    if (signature.empty()) {
        return Fail(errBuf, errLen, kEmptySignatureText);
    }
    // Only the message element takes the signature, wherever else its text occurs.
    m_prepared = content;
    // With a plain text of 1 and a channel of 1, a search for the bare text would hit the channel
    // element if it came first.
    const std::string element = "<message>" + plain + "</message>";
    const std::size_t at = m_prepared.find(element);
    if (at != std::string::npos) {
        m_prepared.replace(at, element.size(), "<message>" + Base64Encode(signature) + "</message>");
    }
    // The signed text travels in the address, so the base class is given an empty message to
    // prepare.
    std::string empty;
    return CBaseBank::PreRequestSendDataHandle(empty, errBuf, errLen);
}

bool CWzbBank::SetConnectParam(const QVProperty& params, char* errBuf, int errLen) {
    // The parameters passed in are constant, so the extended CMDSTR goes into a copy, which is
    // what the base class receives.
    QVProperty record = params;
    record.Set("CMDSTR", QueryOf(params.Get("CMDSTR"), m_prepared));
    WriteLog("SetRequestParm:\r\n" + record.Get("CMDSTR"));
    return CBaseBank::SetConnectParam(record, errBuf, errLen);
}

bool CWzbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    std::string answer;
    // Only the message element is verified, and the host gets the text this returns, not the reply
    // around it. When verification fails, the base class is not called.
    if (!Ask(TagText(reply, "message"), false, answer)) {
        return Fail(errBuf, errLen, "银行返回的报文验签失败");
    }
    WriteLog("PostRequestRevDataHandle:\r\n" + answer);
    return CBaseBank::PostRequestRevDataHandle(answer, out, errBuf, errLen);
}

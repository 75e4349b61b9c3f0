/*
 * Gets a signature for a block of data from an HTTP signing server and puts each kind of failure
 * into the calling adapter's own words. HttpSign points a copy of the thread's parameters at the
 * signing server, sends the data and passes the answer to ReadSignAnswer. Report writes the log
 * line and error text of a failed setup or send, a refusal or an empty signature. The constant
 * rows hold what differs between adapters, so the control flow exists once. The calling thread
 * needs a context before HttpSign can do anything.
 */
#include "banks/http/common/HttpSignExchange.h"

#include "channels/CHttpConnectEx.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"

// One row per member: only what differs from the defaults.
constexpr HttpSignVariant kHbcSign = [] {
    // The header's extern declaration gives these constexpr rows external linkage; without that
    // include each would be local to this source file.
    HttpSignVariant v;
    v.name = "HBC";
    v.bodyUtf8 = true;
    v.answerLog = "签名返回：\r\n";
    v.form = SignatureForm::kWithTags;
    v.setParamFailed.log = "签名失败：http请求设置通讯参数异常";
    v.sendFailed.log = "签名失败：http请求失败";
    v.refused.log = "签名失败";
    v.refused.error = "签名失败";
    return v;
}();
constexpr HttpSignVariant kGwbSign = [] {
    HttpSignVariant v;
    v.name = "GWB";
    v.sendFailed.error = "请求签名失败";
    v.refused.log = "签名失败!";
    v.refused.error = "签名返回失败";
    v.empty.log = "签名结果为空!";
    v.empty.error = "签名返回的结构为空";
    return v;
}();
constexpr HttpSignVariant kBsbSign = [] {
    HttpSignVariant v;
    v.name = "BSB";
    v.refused.log = "签名失败!";
    v.refused.error = "签名失败!";
    return v;
}();
constexpr HttpSignVariant kHrbSign = [] {
    HttpSignVariant v;
    v.name = "HRB";
    v.serverFromSignIp = true;
    v.contentType = "INFOSEC_SIGN/1.0";
    v.bodyUtf8 = true;
    v.answerLog = "签名结果:";
    v.setParamFailed.log = "签名失败：http请求设置通讯参数异常";
    v.sendFailed.log = "签名失败：http请求失败";
    v.refused.log = "签名返回失败";
    v.refused.error = "签名返回失败";
    v.empty.log = "签名返回失败";
    v.empty.error = "签名返回失败";
    return v;
}();
constexpr HttpSignVariant kCdrSign = [] {
    HttpSignVariant v;
    v.name = "CDR";
    v.dataLog = nullptr;
    v.answerLog = "签名响应报文:\r\n";
    v.setParamFailed.log = "签名请求失败：http通讯参数设置异常 ";
    v.setParamFailed.error = "签名请求失败：http通讯参数设置异常 ";
    v.setParamFailed.withConnectorText = true;
    v.sendFailed.log = "签名请求失败：http报文发送异常 ";
    v.sendFailed.error = "签名请求失败：http报文发送异常 ";
    v.sendFailed.withConnectorText = true;
    v.refused.log = "签名失败：签名响应报文中result不为0";
    v.refused.error = "签名失败：签名响应报文中result不为0";
    return v;
}();
constexpr HttpSignVariant kCdbnSign = [] {
    HttpSignVariant v;
    v.name = "CDB";
    v.pathFromSigPrm = true;
    v.contentType = "";
    v.bodyUtf8 = true;
    v.requireStatus200 = true;
    v.dataLog = nullptr;
    v.answerLog = nullptr;
    // No result element is read in this form: once the send has returned 0, a non-empty body
    // counts as the signature.
    v.form = SignatureForm::kWholeBody;
    v.setParamFailed.error = "签名连接参数设置错误:";
    v.setParamFailed.withConnectorText = true;
    v.sendFailed.error = "签名错误:";
    v.sendFailed.withConnectorText = true;
    v.refused.error = "签名错误:";
    v.empty.log = nullptr;
    v.empty.error = "签名错误:签名失败，签名数据为空！";
    return v;
}();

constexpr HttpSignVariant kQdbSign = [] {
    HttpSignVariant v;
    v.name = "QDB";
    v.answerLog = "签名返回：\r\n";
    v.refused.log = "签名失败";
    v.refused.error = "签名失败";
    return v;
}();
// QLB, XIB and LSB: the connector's text after their own on a failed send, a refusal in the
// answer's own words, every text cut to 250 bytes.
constexpr HttpSignVariant kQlbSign = [] {
    HttpSignVariant v;
    v.name = "QLB";
    v.answerLog = "签名返回结果：";
    v.sendFailed.error = "发送请求数据失败！错误信息：";
    v.sendFailed.withConnectorText = true;
    v.refusalTextTag = "TITLE";
    v.errorMax = 250;
    return v;
}();
constexpr HttpSignVariant kXibSign = [] {
    // Starts as a copy of the QLB row, so a change there reaches XIB and, through it, LSB; the
    // three must stay in this order.
    HttpSignVariant v = kQlbSign;
    v.name = "XIB";
    v.refusalTextTag = "title";
    return v;
}();
constexpr HttpSignVariant kLsbSign = [] {
    HttpSignVariant v = kXibSign;
    v.name = "LSB";
    return v;
}();
constexpr HttpSignVariant kXmbSign = [] {
    HttpSignVariant v;
    v.name = "XMB";
    v.contentType = "";
    v.refused.error = "签名失败";
    v.contentTypeKey = "SIGTYP";
    v.emptyPath = true;
    v.refusedFormat = "签名失败，返回result = %s，%s";
    return v;
}();

std::string MissingSignPlaceText(const std::string& placeholder) { return "签名位置" + placeholder + "不存在"; }

SignAnswer ReadSignAnswer(const HttpSignVariant& variant, const std::string& answer, std::string& signature) {
    if (variant.form == SignatureForm::kWholeBody) {
        signature = answer;
    } else {
        // The comparison is exact, so "00" is a refusal too; signature then stays as it was.
        if (GetStringBetween(answer, "<result>", "</result>", false) != "0") return SignAnswer::kRefused;
        signature = GetStringBetween(answer, "<sign>", "</sign>", false);
        // The tags go only around a non-empty signature; otherwise "<sign></sign>" would pass the
        // emptiness test below.
        if (!signature.empty() && variant.form == SignatureForm::kWithTags) signature = "<sign>" + signature + "</sign>";
    }
    return signature.empty() ? SignAnswer::kEmpty : SignAnswer::kSigned;
}

namespace {

// Returns false in every case, so callers can return its result directly. connectorText is the
// connector's message or, for a refusal read through refusalTextTag, the answer's own words.
bool Report(const HttpSignVariant& variant, const SignFailureText& text, const char* connectorText, char* errBuf,
            int errLen) {
    // The extra byte is for the terminator: with errorMax 250, an errLen of 512 becomes 251, while
    // one of 100 stays 100.
    if (variant.errorMax > 0 && errLen > variant.errorMax + 1) errLen = variant.errorMax + 1;
    const std::string tail = text.withConnectorText ? connectorText : "";
    if (text.log) WriteLog(text.log + tail);
    if (text.error) {
        SetErrorText(errBuf, errLen, text.error + tail);
    } else {
        SetErrorText(errBuf, errLen, connectorText);
    }
    return false;
}

}  // namespace

bool HttpSign(const HttpSignVariant& variant, const std::string& data, std::string& signature, char* errBuf,
              int errLen) {
    const CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) {
        return Fail(errBuf, errLen, kNoContextText);
    }
    QVProperty params = context->parameters;
    params.Set("SENDPT", params.Get("SIGNPT"));
    if (variant.serverFromSignIp) params.Set("SERVIP", params.Get("SIGNIP"));
    if (variant.pathFromSigPrm) params.Set("CMDSTR", params.Get("SIGPRM"));
    if (variant.emptyPath) params.Set("CMDSTR", "");
    // The first match decides: the named key, then SIGNCT for a null contentType, then a non-empty
    // literal. An empty literal matches no branch and leaves CTNTYP as copied. So XMB takes
    // SIGTYP, HBC takes SIGNCT, HRB sends its literal and CDB keeps the thread's value.
    if (variant.contentTypeKey) {
        params.Set("CTNTYP", params.Get(variant.contentTypeKey));
    } else if (!variant.contentType) {
        params.Set("CTNTYP", params.Get("SIGNCT"));
    } else if (*variant.contentType) {
        params.Set("CTNTYP", variant.contentType);
    }

    // Whatever the adapter's own connector, the signing request goes over our HTTP layer.
    CHttpConnectEx connector;
    char connectorText[260] = {};
    if (!connector.SetParam(params, connectorText, sizeof connectorText)) {
        return Report(variant, variant.setParamFailed, connectorText, errBuf, errLen);
    }
    // Logged before the conversion below, so the log shows the data in the caller's encoding.
    if (variant.dataLog) WriteLog(variant.dataLog + data);
    std::string body = data;
    if (variant.bodyUtf8) AnsiToUtf8(body);
    connector.SetSendData(body);

    std::string answer;
    int rc;
    if (variant.requireStatus200) {
        std::string head;
        rc = connector.SendAndGetHead(answer, head, connectorText, sizeof connectorText);
    } else {
        rc = connector.Send(answer, connectorText, sizeof connectorText);
    }
    if (rc != 0) return Report(variant, variant.sendFailed, connectorText, errBuf, errLen);
    // Written before the answer is judged, so refused and empty answers are logged too.
    if (variant.answerLog) WriteLog(variant.answerLog + answer);

    std::string found;
    switch (ReadSignAnswer(variant, answer, found)) {
        case SignAnswer::kRefused:
            if (variant.refusedFormat) {
                std::string text = variant.refusedFormat;
                const std::string values[] = {GetStringBetween(answer, "<result>", "</result>", false),
                                              GetStringBetween(answer, "<TITLE>", "</TITLE>", false)};
                // at moves past each inserted value, so a "%s" inside the answer is not filled in
                // turn. With result "%s" and title "T" the text ends in "%s，T"; searching again
                // from the same place would give "T，%s".
                std::size_t at = 0;
                for (const std::string& value : values) {
                    at = text.find("%s", at);
                    if (at == std::string::npos) break;
                    text.replace(at, 2, value);
                    at += value.size();
                }
                return Fail(errBuf, errLen, text);
            }
            if (variant.refusalTextTag) {
                // The answer's words reach errBuf only because these rows leave refused.error
                // null; with an error set, Report would write that instead and add them only if
                // withConnectorText were true.
                const std::string text = TagText(answer, variant.refusalTextTag);
                return Report(variant, variant.refused, text.c_str(), errBuf, errLen);
            }
            return Report(variant, variant.refused, "", errBuf, errLen);
        case SignAnswer::kEmpty:
            return Report(variant, variant.empty, "", errBuf, errLen);
        case SignAnswer::kSigned:
            break;
    }
    // Assigned only on success, so a failed exchange leaves the caller's string unchanged.
    signature = found;
    return true;
}

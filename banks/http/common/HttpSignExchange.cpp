#include "banks/http/common/HttpSignExchange.h"

#include "banks/http/common/HttpFrameFamily.h"
#include "channels/CHttpConnectEx.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"

const char* const kEmptySignatureText = "签名失败，签名数据为空！";

//                                 name   SIGNIP SIGPRM content  utf8   200    data log         answer log
const HttpSignVariant kHbcSign = {"HBC", false, false, nullptr, true, false, "待签名数据：", "签名返回：\r\n",
                                  SignatureForm::kWithTags,
                                  {"签名失败：http请求设置通讯参数异常", nullptr, false},
                                  {"签名失败：http请求失败", nullptr, false},
                                  {"签名失败", "签名失败", false},
                                  {kEmptySignatureText, kEmptySignatureText, false}};
const HttpSignVariant kGwbSign = {"GWB", false, false, nullptr, false, false, "待签名数据：", "签名返回：",
                                  SignatureForm::kInner,
                                  {nullptr, nullptr, false},
                                  {nullptr, "请求签名失败", false},
                                  {"签名失败!", "签名返回失败", false},
                                  {"签名结果为空!", "签名返回的结构为空", false}};
const HttpSignVariant kBsbSign = {"BSB", false, false, nullptr, false, false, "待签名数据：", "签名返回：",
                                  SignatureForm::kInner,
                                  {nullptr, nullptr, false},
                                  {nullptr, nullptr, false},
                                  {"签名失败!", "签名失败!", false},
                                  {kEmptySignatureText, kEmptySignatureText, false}};
const HttpSignVariant kHrbSign = {"HRB", true, false, "INFOSEC_SIGN/1.0", true, false, "待签名数据：", "签名结果:",
                                  SignatureForm::kInner,
                                  {"签名失败：http请求设置通讯参数异常", nullptr, false},
                                  {"签名失败：http请求失败", nullptr, false},
                                  {"签名返回失败", "签名返回失败", false},
                                  {"签名返回失败", "签名返回失败", false}};
const HttpSignVariant kCdrSign = {"CDR", false, false, nullptr, false, false, nullptr, "签名响应报文:\r\n",
                                  SignatureForm::kInner,
                                  {"签名请求失败：http通讯参数设置异常 ", "签名请求失败：http通讯参数设置异常 ", true},
                                  {"签名请求失败：http报文发送异常 ", "签名请求失败：http报文发送异常 ", true},
                                  {"签名失败：签名响应报文中result不为0", "签名失败：签名响应报文中result不为0", false},
                                  {kEmptySignatureText, kEmptySignatureText, false}};
const HttpSignVariant kCdbnSign = {"CDB", false, true, "", true, true, nullptr, nullptr,
                                   SignatureForm::kWholeBody,
                                   {nullptr, "签名连接参数设置错误:", true},
                                   {nullptr, "签名错误:", true},
                                   {nullptr, "签名错误:", false},
                                   {nullptr, "签名错误:签名失败，签名数据为空！", false}};

const HttpSignVariant kQdbSign = {"QDB", false, false, nullptr, false, false, "待签名数据：", "签名返回：\r\n",
                                  SignatureForm::kInner,
                                  {nullptr, nullptr, false},
                                  {nullptr, nullptr, false},
                                  {"签名失败", "签名失败", false},
                                  {kEmptySignatureText, kEmptySignatureText, false}};
const HttpSignVariant kQlbSign = {"QLB", false, false, nullptr, false, false, "待签名数据：", "签名返回结果：",
                                  SignatureForm::kInner,
                                  {nullptr, nullptr, false},
                                  {nullptr, "发送请求数据失败！错误信息：", true},
                                  {nullptr, nullptr, false},
                                  {kEmptySignatureText, kEmptySignatureText, false},
                                  "TITLE", 250};
const HttpSignVariant kXibSign = {"XIB", false, false, nullptr, false, false, "待签名数据：", "签名返回结果：",
                                  SignatureForm::kInner,
                                  {nullptr, nullptr, false},
                                  {nullptr, "发送请求数据失败！错误信息：", true},
                                  {nullptr, nullptr, false},
                                  {kEmptySignatureText, kEmptySignatureText, false},
                                  "title", 250};
const HttpSignVariant kLsbSign = {"LSB", false, false, nullptr, false, false, "待签名数据：", "签名返回结果：",
                                  SignatureForm::kInner,
                                  {nullptr, nullptr, false},
                                  {nullptr, "发送请求数据失败！错误信息：", true},
                                  {nullptr, nullptr, false},
                                  {kEmptySignatureText, kEmptySignatureText, false},
                                  "title", 250};
const HttpSignVariant kXmbSign = {"XMB", false, false, "", false, false, "待签名数据：", "签名返回：",
                                  SignatureForm::kInner,
                                  {nullptr, nullptr, false},
                                  {nullptr, nullptr, false},
                                  {nullptr, "签名失败", false},
                                  {kEmptySignatureText, kEmptySignatureText, false},
                                  nullptr, 0, "SIGTYP", true, "签名失败，返回result = %s，%s"};

std::string MissingSignPlaceText(const std::string& placeholder) { return "签名位置" + placeholder + "不存在"; }

SignAnswer ReadSignAnswer(const HttpSignVariant& variant, const std::string& answer, std::string& signature) {
    if (variant.form == SignatureForm::kWholeBody) {
        signature = answer;
    } else {
        if (GetStringBetween(answer, "<result>", "</result>", false) != "0") return SignAnswer::kRefused;
        signature = GetStringBetween(answer, "<sign>", "</sign>", false);
        if (!signature.empty() && variant.form == SignatureForm::kWithTags) signature = "<sign>" + signature + "</sign>";
    }
    return signature.empty() ? SignAnswer::kEmpty : SignAnswer::kSigned;
}

namespace {

bool Report(const HttpSignVariant& variant, const SignFailureText& text, const char* connectorText, char* errBuf,
            int errLen) {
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
        SetErrorText(errBuf, errLen, httpframe::kNoContextText);
        return false;
    }
    QVProperty params = context->parameters;
    params.Set("SENDPT", params.Get("SIGNPT"));
    if (variant.serverFromSignIp) params.Set("SERVIP", params.Get("SIGNIP"));
    if (variant.pathFromSigPrm) params.Set("CMDSTR", params.Get("SIGPRM"));
    if (variant.emptyPath) params.Set("CMDSTR", "");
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
    if (variant.answerLog) WriteLog(variant.answerLog + answer);

    std::string found;
    switch (ReadSignAnswer(variant, answer, found)) {
        case SignAnswer::kRefused:
            if (variant.refusedFormat) {
                std::string text = variant.refusedFormat;
                const std::string values[] = {GetStringBetween(answer, "<result>", "</result>", false),
                                              GetStringBetween(answer, "<TITLE>", "</TITLE>", false)};
                std::size_t at = 0;
                for (const std::string& value : values) {
                    at = text.find("%s", at);
                    if (at == std::string::npos) break;
                    text.replace(at, 2, value);
                    at += value.size();
                }
                SetErrorText(errBuf, errLen, text);
                return false;
            }
            if (variant.refusalTextTag) {
                const std::string text = TagText(answer, variant.refusalTextTag);
                return Report(variant, variant.refused, text.c_str(), errBuf, errLen);
            }
            return Report(variant, variant.refused, "", errBuf, errLen);
        case SignAnswer::kEmpty:
            return Report(variant, variant.empty, "", errBuf, errLen);
        case SignAnswer::kSigned:
            break;
    }
    signature = found;
    return true;
}

/*
 * Runs the inherited Exchange with the step texts of the parent's Send, then collects head and
 * body in local strings, so reply is replaced only once both have been read.
 */
#include "channels/CHttpConnectExHead.h"

#include "foundation/Base64.h"
#include "foundation/ErrorText.h"

CHttpConnectExHead::CHttpConnectExHead() = default;
CHttpConnectExHead::~CHttpConnectExHead() = default;

int CHttpConnectExHead::Send(std::string& reply, char* errBuf, int errLen) {
    platform::HttpClient http;
    std::string failure;
    if (!Exchange(http, kSendSteps, platform::ClientCertificateRequest::kFail, &failure)) {
        return FailCode(errBuf, errLen, failure);
    }
    std::string head;
    if (!http.QueryHeaders(head, 0)) {
        return FailCode(errBuf, errLen, "查询HTTP头失败: " + ReasonText(http.Error()));
    }
    std::string body;
    if (!http.ReadData(body)) {
        return FailCode(errBuf, errLen, "读取HTTP数据失败: " + ReasonText(http.Error()));
    }
    // Base64 text holds no angle brackets, so tags inside the body cannot be taken for the
    // wrapper's: a body "abc" goes in as "YWJj".
    reply = "<KPXDATA>\r\n\t<HEAD>" + Base64Encode(head) + "</HEAD>\r\n\t<BODY>" + Base64Encode(body) +
            "</BODY>\r\n</KPXDATA>";
    return 0;
}

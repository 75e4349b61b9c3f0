#include "security/SignServerMessage.h"

#include "foundation/QVString.h"

namespace {

const char kVerifyRefused[] = "验签失败！原因：";

}  // namespace

std::string BuildSignServerRequest(int type, const std::string& data, const std::string& signature) {
    std::string request;
    request.reserve(data.size() + signature.size() + 320);
    request += "<?xml version='1.0' encoding='gb2312'?>\r\n";
    request += "<msg>\r\n";
    request += "<msg_head>\r\n";
    request += "<msg_type>0</msg_type>\r\n";
    request += type == kSignServerSign ? "<msg_id>1005</msg_id>\r\n" : "<msg_id>1006</msg_id>\r\n";
    request += "<msg_sn>0</msg_sn>\r\n";
    request += "<version>1</version>\r\n";
    request += "</msg_head>\r\n";
    request += "<msg_body>\r\n";
    request += "<origin_data_len>" + std::to_string(data.size()) + "</origin_data_len>\r\n";
    request += "<origin_data>" + data + "</origin_data>\r\n";
    if (type != kSignServerSign) request += "<signed_data>" + signature + "</signed_data>\r\n";
    request += "</msg_body>\r\n";
    request += "</msg>";
    return request;
}

bool ReadSignServerAnswer(int type, const std::string& answer, std::string& signature, std::string& message) {
    if (type == kSignServerSign) {
        std::string value = GetStringBetween(answer, "<signed_data>", "</signed_data>", false);
        if (value.empty()) {
            message = "签名结果缺失";
            return false;
        }
        signature.swap(value);
        return true;
    }
    // An empty, cut-off or foreign answer carries no verdict, so it must not pass as "valid".
    if (answer.find("</msg>") == std::string::npos) {
        message = std::string(kVerifyRefused) + "签名服务器返回报文不完整";
        return false;
    }
    const std::string error = GetStringBetween(answer, "<error_no>", "</error_no>", false);
    if (!error.empty()) {
        message = kVerifyRefused + error;
        return false;
    }
    return true;
}

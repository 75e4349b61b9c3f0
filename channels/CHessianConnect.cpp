#include "channels/CHessianConnect.h"

#include <algorithm>
#include <exception>

#include "channels/HessianCall.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/QVString.h"
#include "foundation/QVProperty.h"
#include "foundation/TException.h"

namespace {

// The parameter failure keeps the first 250 bytes of its text.
constexpr int kParamTextLimit = 251;
const char kSendFailed[] = "发送业务到对方银行失败：";

// The pieces of the URL go in as they are: a blank or a control character would change it.
std::string Checked(const QVProperty& params, const char* key, bool required, bool inUrl = true) {
    const std::string value = params.Get(key);
    if (required && value.empty()) throw TException(std::string("参数") + key + "为空,请检查通讯参数预处理");
    if (inUrl && std::any_of(value.begin(), value.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
        throw TException(std::string("参数") + key + "含有空格、回车、换行或控制字符");
    return value;
}

}  // namespace

CHessianConnect::CHessianConnect() = default;
CHessianConnect::~CHessianConnect() = default;

std::string CHessianConnect::ServiceAddress() const {
    return (m_https ? "https://" : "http://") + m_server + ":" + m_port + m_path;
}

bool CHessianConnect::SetParam(const QVProperty& params, char* errBuf, int errLen) {
    return Guarded(errBuf, std::min(errLen, kParamTextLimit), ThrownTexts::Prefixed("设置通讯参数异常："), false, [&]() -> bool {
        m_server = Checked(params, "SERVIP", true);
        m_port = Checked(params, "SENDPT", true);
        m_method = Checked(params, "HESCAL", true, false);  // goes into the call's body, not the URL
        const std::string path = Checked(params, "CMDSTR", false);
        if (!path.empty()) m_path = path;
        if (params.Get("BHTTPS") == "true") m_https = true;
        return true;
    });
}

void CHessianConnect::SetSendData(const std::string& request) { m_request = request; }

int CHessianConnect::Send(std::string& reply, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed(kSendFailed).Shaped(WithoutAnyLineBreak), 1, [&]() -> int {
        // A copy: a repeated Send must not convert the stored text twice.
        std::string argument = m_request;
        AnsiToUtf8(argument);
        std::string result;
        std::string error;
        if (!HessianCall(argument, ServiceAddress(), m_method, result, error)) {
            return FailCode(errBuf, errLen, kSendFailed + WithoutAnyLineBreak(error));
        }
        Utf8ToAnsi(result);
        reply.swap(result);
        return 0;
    });
}

#include "banks/http/CPdbBank.h"

#include <atomic>
#include <exception>

#include "banks/http/common/HttpFrame.h"
#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

constexpr int kSignerWaitSeconds = 240;
constexpr std::size_t kPrefixLength = 6;
constexpr std::size_t kMaxPacket = 999999;
const char* const kDeclaration = "<?xml version='1.0' encoding='GB2312'?>";

std::atomic<int> s_signerWaitSeconds{kSignerWaitSeconds};

std::string Trimmed(const std::string& text, const char* tag) {
    return Trim(GetStringBetween(text, std::string("<") + tag + ">", std::string("</") + tag + ">", false));
}

}  // namespace

CPdbBank::CPdbBank(int connectType) : CBaseBank(connectType) {}

void CPdbBank::SetSignerWaitForTesting(int seconds) {
    s_signerWaitSeconds = seconds > 0 ? seconds : kSignerWaitSeconds;
}

std::string CPdbBank::PostToSigner(const std::string& body, bool signing) {
    const QVProperty params = httpframe::ThreadParameters();
    InfosecSettings settings;
    settings.host = params.Get("SERVIP");
    settings.port = params.Get("SIGNPT");
    settings.expectLine = false;
    settings.wait = InfosecWait::kReadableSeconds;
    settings.readableSeconds = s_signerWaitSeconds;
    settings.socketText = "创建网络环境失败(socket):";
    settings.connectText = "和签名服务器建立连接失败(connect):";
    settings.sendText = "发送数据到签名服务器失败(send):";
    settings.receiveText = "从签名服务器接收数据失败(recv):";
    settings.waitText = "接收数据超时(select):";
    if (signing) {
        settings.resultText = "签名结果错误:";
    } else {
        settings.contentType = "INFOSEC_VERIFY_SIGN/1.0";
        settings.resultText = "解签名结果错误:";
        settings.signTag = "sic";
    }
    return InfosecSign(body, settings);
}

std::string CPdbBank::SignPacket(const std::string& message) {
    // Only the exact element is signed: anything else would go out unsigned.
    const std::size_t open = message.find("<body>");
    const std::size_t close = message.find("</body>");
    if (open == std::string::npos || close == std::string::npos || close < open) {
        throw TException("报文缺少<body>节点");
    }
    std::string packet;
    try {
        const std::string head = "<head>" + Trimmed(message, "head") + "</head>";
        const std::string body = "<body>" + Trimmed(message, "body") + "</body>";
        const std::string signature = PostToSigner(body, true);
        if (signature.empty()) throw TException(kEmptySignatureText);
        packet = std::string(kDeclaration) + "\r\n<packet>\r\n" + head + "\r\n<body>\r\n  <signature>\r\n" +
                 signature + "\r\n  </signature>\r\n</body>\r\n</packet>";
    } catch (const TException& e) {
        throw TException("签名结果失败:" + e.GetMsg());
    }
    const std::size_t total = packet.size() + kPrefixLength;
    if (total > kMaxPacket) throw TException("交易待签名字段超长");
    return PadString(std::to_string(total), 6, '0', false) + packet;
}

std::string CPdbBank::VerifyPacket(const std::string& answer) {
    const std::size_t packetAt = answer.find("<packet>");
    const std::string declaration = packetAt == std::string::npos ? kDeclaration : answer.substr(0, packetAt);
    const std::string head = "<head>" + Trimmed(answer, "head") + "</head>";
    try {
        const std::string content = PostToSigner(Trimmed(answer, "signature"), false);
        return declaration + "<packet>\r\n" + head + content + "\r\n</packet>";
    } catch (const TException& e) {
        throw TException("数据解签名出错:" + e.GetMsg());
    }
}

QVProperty CPdbBank::PreRequestParmHandle() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(httpframe::kNoContextText);
    context->parameters.Set("CTNTYP", "text/plain");
    return context->parameters;
}

bool CPdbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    try {
        const std::string text = ReplaceAll(ReplaceAll(message, "<packet>", ""), "</packet>", "");
        std::string packet = SignPacket(text);
        WriteLog("[PreRequestSendDataHandle]: \r\n" + ReplaceAll(packet, "><", ">\r\n<"));
        CBaseBank::PreRequestSendDataHandle(packet, errBuf, errLen);
        return true;
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, "签名失败 ", e.GetMsg().c_str());
    }
    return false;
}

bool CPdbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    try {
        if (reply.size() < kPrefixLength) throw TException("银行返回报文不足六个字节");
        std::string text = reply.substr(kPrefixLength);
        if (!Trimmed(text, "signature").empty()) {
            text = VerifyPacket(text);
        } else {
            WriteLog("银行返回报文无签名，未验签");
        }
        WriteLog("[PostRev Response]: \r\n" + ReplaceAll(text, "><", ">\r\n<"));
        *out = CopyToHostBuffer(text);
        return true;
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, httpframe::kReplyCatch, e.GetMsg().c_str());
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, httpframe::kReplyCatch, e.what());
    }
    return false;
}

#include "security/SignServerClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstddef>

#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/SystemInfo.h"
#include "foundation/TException.h"
#include "platform/Socket.h"

namespace {

constexpr int kDefaultTimeoutMs = 120000;
constexpr std::size_t kReceiveBuffer = 10240;

// The code behind a failed platform send: errno as the failing system call left it, or
// ETIMEDOUT when the call gave up waiting (its poll leaves no code of its own then).
int SendFailureCode() {
    const int err = errno;
    if (err == 0 || err == EINTR || err == EAGAIN || err == EWOULDBLOCK) return ETIMEDOUT;
    return err;
}

// Reads until the server closes the connection, which is when an answer is complete. False with
// the failure's code in code: ETIMEDOUT when a wait runs out, EMSGSIZE past maxAnswer bytes.
bool ReceiveUntilClosed(int fd, int timeoutMs, std::size_t maxAnswer, std::string& answer, int& code) {
    std::string error;
    char buffer[kReceiveBuffer];
    while (true) {
        const int ready = platform::WaitReadable(fd, timeoutMs, &error);
        const int waitCode = errno;
        const long got = ready > 0 ? platform::ReceiveSome(fd, buffer, sizeof buffer, &error) : -1;
        if (got < 0) {
            code = ready == 0 ? ETIMEDOUT : (ready < 0 ? waitCode : errno);
            return false;
        }
        if (got == 0) return true;
        // A server that never stops sending must not exhaust the host's memory.
        if (answer.size() + static_cast<std::size_t>(got) > maxAnswer) {
            code = EMSGSIZE;
            return false;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
}

using ::Fail;  // the overload below must not hide the plain ones

bool Fail(char* errBuf, int errLen, const char* prefix, int code) {
    return Fail(errBuf, errLen, prefix + GetErrorText(code));
}

// Connects without any name lookup or time-out of its own; errno says why when it fails.
bool ConnectDotted(int fd, const QVProperty& params, const char* serverKey) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    const int port = params.Get("SIGNPT").ToInt();
    if (!platform::ParseDottedIpv4(params.Get(serverKey), &addr.sin_addr) || port <= 0 || port > 65535) {
        errno = EINVAL;
        return false;
    }
    addr.sin_port = htons(static_cast<unsigned short>(port));
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// Login traffic shows only its size.
std::string Shown(const std::string& text, bool quiet) {
    if (!quiet) return text;
    return HiddenLoginText(text.size());
}

}  // namespace

int SignServerTimeoutMillis(const QVProperty& params) {
    const QVString text = params.Get("SIGNTM");
    if (text.empty()) return kDefaultTimeoutMs;
    const long seconds = text.ToLong();
    if (seconds <= 0) return kDefaultTimeoutMs;
    if (seconds > INT_MAX / 1000) return INT_MAX;
    return static_cast<int>(seconds * 1000);
}

bool CallSignServer(int type, const std::string& data, std::string& signature, QVProperty& params, char* errBuf,
                    int errLen) {
    return CallSignServer(type, data, signature, params, errBuf, errLen, SignServerOptions());
}

bool CallSignServer(int type, const std::string& data, std::string& signature, QVProperty& params, char* errBuf,
                    int errLen, const SignServerOptions& options) {
    if (type != kSignServerSign && type != kSignServerVerify) {
        return Fail(errBuf, errLen, "签名请求类型参数不合法！");
    }
    const bool signing = type == kSignServerSign;
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Fail(errBuf, errLen, "创建socket网络环境失败(socket), ", errno);
    const int timeoutMs = SignServerTimeoutMillis(params);
    if (!ConnectDotted(fd.Get(), params, options.serverKey)) {
        return Fail(errBuf, errLen, "与签名服务器建立连接失败(connect), ", errno);
    }

    std::string request = BuildSignServerRequest(type, data, signature);
    if (options.firstLine) request = options.firstLine + request.substr(request.find("\r\n") + 2);
    WriteLog((signing ? "[签名发送]: \r\n" : "[验签发送]: \r\n") + Shown(request, options.quiet));
    std::string error;
    errno = 0;
    // Bounded like the receive, so a server that stops reading cannot hold the caller.
    if (!platform::SendAll(fd.Get(), request.data(), request.size(), timeoutMs, &error)) {
        return Fail(errBuf, errLen, "向签名服务器发送数据失败(send), ", SendFailureCode());
    }

    std::string answer;
    int code = 0;
    if (!ReceiveUntilClosed(fd.Get(), timeoutMs, answer.max_size(), answer, code)) {
        return Fail(errBuf, errLen, "从签名服务器获取数据失败(recv), ", code);
    }
    fd.Reset();

    WriteLog((signing ? "[签名返回]: \r\n" : "[验签返回]: \r\n") +
             Shown(TagBreaks(answer), options.quiet));
    std::string message;
    if (!ReadSignServerAnswer(type, answer, signature, message)) {
        if (signing) message = options.emptyText;  // a signing answer fails only by an empty signature
        SetErrorText(errBuf, errLen, message);
        WriteLog(signing ? "签名失败！" : "验签失败！");
        return false;
    }
    WriteLog(signing ? "签名成功!" : "验签成功！");
    return true;
}

namespace {

// A network failure of the socket exchange, written or thrown as the bank's settings say.
bool NetworkFailure(const SocketSignSettings& settings, const char* text, int code, char* errBuf, int errLen) {
    const std::string message = text + std::string(settings.separator) + GetErrorText(code);
    if (settings.throwNetwork) throw TException(message);
    return Fail(errBuf, errLen, message);
}

}  // namespace

std::string BuildSocketSignRequest(const std::string& data, const SocketSignSettings& settings) {
    std::string request = BuildSignServerRequest(kSignServerSign, data, std::string());
    if (settings.declaration) request = settings.declaration + request.substr(request.find("\r\n"));
    if (!settings.lengthFrame) return request;
    std::string length = std::to_string(request.size());
    if (length.size() < 5) length.insert(0, 5 - length.size(), '0');
    return length + request;
}

bool SignAtSocketServer(const std::string& data, std::string& signature, const QVProperty& params, char* errBuf,
                        int errLen, const SocketSignSettings& settings) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return NetworkFailure(settings, settings.socketText, errno, errBuf, errLen);
    const int timeoutMs = SignServerTimeoutMillis(params);
    if (!ConnectDotted(fd.Get(), params, settings.serverKey)) {
        return NetworkFailure(settings, settings.connectText, errno, errBuf, errLen);
    }

    const std::string request = BuildSocketSignRequest(data, settings);
    std::string shown = request;
    if (settings.requestLogFromUtf8) Utf8ToAnsi(shown);
    WriteLog(settings.requestLabel + Shown(shown, settings.quiet));
    std::string error;
    errno = 0;
    if (!platform::SendAll(fd.Get(), request.data(), request.size(), timeoutMs, &error)) {
        return NetworkFailure(settings, settings.sendText, SendFailureCode(), errBuf, errLen);
    }

    std::string answer;
    int code = 0;
    if (!ReceiveUntilClosed(fd.Get(), timeoutMs, settings.maxAnswer, answer, code)) {
        return NetworkFailure(settings, settings.receiveText, code, errBuf, errLen);
    }
    fd.Reset();

    WriteLog(settings.answerLabel +
             Shown(settings.breakAnswerLog ? TagBreaks(answer) : answer,
                   settings.quiet));
    if (answer.find("<signed_data>") == std::string::npos) {
        WriteLog(settings.missingText);
        if (settings.missingWritten) SetErrorText(errBuf, errLen, settings.missingText);
        return false;
    }
    std::string value = GetStringBetween(answer, "<signed_data>", "</signed_data>", false);
    if (value.empty() && settings.emptyText) {
        WriteLog(settings.emptyText);
        return Fail(errBuf, errLen, settings.emptyText);
    }
    signature.swap(value);
    WriteLog("签名成功!");
    return true;
}

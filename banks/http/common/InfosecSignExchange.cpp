/*
 * Has text signed or verified by a signing server that answers in tagged fields, either over a raw
 * socket carrying a hand-built HTTP POST or through one of the HTTP connectors. InfosecRow turns a
 * member and its parameters into settings, which steer all later steps. InfosecExchange cuts the
 * body to its configured form, picks the transport and returns the raw answer; ReadInfosecAnswer
 * checks the result and takes out the signature. Failures travel as TException, and only the
 * InfosecSign overload with an error buffer turns them into false.
 */
#include "banks/http/common/InfosecSignExchange.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <memory>

#include "channels/CHttpConnectEx.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/SystemInfo.h"
#include "foundation/TException.h"
#include "platform/Socket.h"

namespace {

constexpr int kDefaultTimeoutMs = 60000;
// One day; in milliseconds that is 86400000, which still fits an int.
constexpr long kMaxTimeoutSeconds = 86400;
constexpr std::size_t kReceivePiece = 10240;
constexpr std::size_t kMaxAnswer = 256u * 1024 * 1024;

// code is passed by value, so errno is captured before the string work here can change it.
[[noreturn]] void Fail(const InfosecSettings& settings, const std::string& text, int code) {
    throw TException(text + GetErrorText(code) + settings.textEnd);
}

// A poll that runs out returns 0 and does not set errno, so the timeout code has to be supplied
// here.
int WaitCode(int pollResult) { return pollResult == 0 ? ETIMEDOUT : errno; }

std::string Field(const std::string& answer, const std::string& tag) {
    return Trim(TagText(answer, tag));
}

std::string BodyOf(const std::string& text, const InfosecSettings& settings) {
    switch (settings.bodyForm) {
        case InfosecBodyForm::kElement: {
            const std::string open = "<" + settings.bodyElement + ">";
            const std::string close = "</" + settings.bodyElement + ">";
            // Only the content is trimmed; the search leaves the tags out, so they are put back
            // around it.
            return open + Trim(GetStringBetween(text, open, close, false)) + close;
        }
        case InfosecBodyForm::kWithoutKpxData: {
            const std::string block = GetStringBetween(text, "<KPXDATA>", "</KPXDATA>", true);
            // A text without the block goes out unchanged; otherwise every identical copy of the
            // block is removed.
            return block.empty() ? text : ReplaceAll(text, block, "");
        }
        case InfosecBodyForm::kBase64Decoded:
            return Base64Decode(text);
        case InfosecBodyForm::kUnchanged:
            break;
    }
    return text;
}

// The wait before one receive, in milliseconds.
int ReceiveWaitMillis(const InfosecSettings& settings) {
    // A value outside 1 to 86400 falls through to the millisecond setting. 240 seconds gives
    // 240000.
    if (settings.wait == InfosecWait::kReadableSeconds && settings.readableSeconds > 0 &&
        settings.readableSeconds <= kMaxTimeoutSeconds) {
        return settings.readableSeconds * 1000;
    }
    return settings.receiveTimeoutMs > 0 ? settings.receiveTimeoutMs : kDefaultTimeoutMs;
}

// Connects to a dotted address only (no name lookup), within timeoutMs.
void Connect(int fd, const InfosecSettings& settings, int timeoutMs) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Ports such as 0 or 70000 are reported as EINVAL before any connection attempt.
    const long port = QVString(settings.port).ToLong();
    if (!platform::ParseDottedIpv4(settings.host, &addr.sin_addr) || port <= 0 || port > 65535) {
        Fail(settings, settings.connectText, EINVAL);
    }
    addr.sin_port = htons(static_cast<unsigned short>(port));
    const int flags = fcntl(fd, F_GETFL);
    // Non-blocking mode makes connect return at once with EINPROGRESS, so that poll can apply
    // timeoutMs instead of the system's own connect timeout.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) Fail(settings, settings.connectText, errno);
        pollfd p{fd, POLLOUT, 0};
        int rc;
        // An interrupted poll starts again with the full timeout, so signals can lengthen the
        // wait.
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
        if (rc <= 0) Fail(settings, settings.connectText, WaitCode(rc));
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int soError = 0;
        socklen_t len = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) Fail(settings, settings.connectText, soError);
    }
    // The earlier mode comes back for the send and receive calls. On a failure above it is not
    // restored, as the caller's descriptor is closed while the exception unwinds.
    fcntl(fd, F_SETFL, flags);
}

}  // namespace

// Fields that a member does not set keep the InfosecSettings defaults. The connector transports
// keep a full copy of params, because ExchangeOverConnector builds its connector's parameters from
// it.
InfosecSettings InfosecRow(InfosecMember member, const QVProperty& params) {
    InfosecSettings settings;
    const bool verifying = member == InfosecMember::kPdbVerify || member == InfosecMember::kWzbVerify;
    if (verifying) {
        settings.contentType = "INFOSEC_VERIFY_SIGN/1.0";
        settings.signTag = "sic";
    }
    switch (member) {
        case InfosecMember::kIcb:
        case InfosecMember::kIcba:
            settings.host = params.Get("SERVIP");
            settings.port = params.Get("SIGNPT");
            // Used on the own socket only; with BNEWCN the connector works from its copied
            // parameters.
            settings.receiveTimeoutMs = InfosecTimeoutMillis(params.Get("TIMOUT"));
            if (member == InfosecMember::kIcba) {
                settings.pieceLog = true;
                if (params.Get("BNEWCN") == "true") {
                    // The connector's own text stands alone after the caller's prefix.
                    settings.transport = InfosecTransport::kHostConnector;
                    settings.connectorParams = params;
                    settings.connectText.clear();
                    settings.sendText.clear();
                }
            }
            break;
        case InfosecMember::kPdbSign:
        case InfosecMember::kPdbVerify:
            settings.host = params.Get("SERVIP");
            settings.port = params.Get("SIGNPT");
            settings.expectLine = false;
            settings.wait = InfosecWait::kReadableSeconds;
            // This also limits the connect and the send, since InfosecExchange uses one wait for
            // all three.
            settings.readableSeconds = 240;
            settings.socketText = "创建网络环境失败(socket):";
            settings.connectText = "和签名服务器建立连接失败(connect):";
            settings.sendText = "发送数据到签名服务器失败(send):";
            settings.receiveText = "从签名服务器接收数据失败(recv):";
            settings.waitText = "接收数据超时(select):";
            settings.resultText = verifying ? "解签名结果错误:" : "签名结果错误:";
            break;
        case InfosecMember::kWzbSign:
        case InfosecMember::kWzbVerify:
            settings.transport = InfosecTransport::kHttpConnector;
            settings.connectorParams = params;
            settings.host = params.Get("SIGNIP");
            settings.port = params.Get("SIGNPT");
            if (verifying) settings.bodyForm = InfosecBodyForm::kBase64Decoded;
            // A signature's or a plain text's edge bytes may be blanks.
            settings.trimSign = false;
            settings.requestLog = "待签名数据：";
            settings.answerLog = "签名结果:";
            // Its own failure lines, verifying too; the connector's text follows them alone.
            settings.refusedLog = "签名失败：http请求设置通讯参数异常";
            settings.sendFailedLog = "签名失败：http请求失败";
            settings.connectText.clear();
            settings.sendText.clear();
            break;
    }
    return settings;
}

int InfosecTimeoutMillis(const std::string& timout) {
    const int seconds = QVString(timout).ToInt();
    // Out-of-range values get the default, not the nearest limit: "30" gives 30000, but "0" and
    // "86401" both give 60000.
    if (seconds <= 0 || seconds > kMaxTimeoutSeconds) return kDefaultTimeoutMs;
    return seconds * 1000;
}

std::string BuildInfosecRequest(const std::string& body, const InfosecSettings& settings) {
    std::string request = "POST / HTTP/1.1\r\n";
    request += "Content-Type: " + settings.contentType + "\r\n";
    // Counts bytes of the body after BodyOf has reshaped it, so it must be taken from the same
    // string that is appended below.
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The body follows in the same send without waiting for an interim reply; such a reply would
    // simply become part of the collected answer.
    if (settings.expectLine) request += "Expect: 100-continue\r\n";
    request += "Connection: Keep-Alive\r\n";
    request += "Host: " + settings.host + "\r\n";
    request += "\r\n";
    request += body;
    return request;
}

std::string ReadInfosecAnswer(const std::string& answer, const InfosecSettings& settings) {
    // The result is trimmed before the comparison, so " 0 " passes while "00" throws with the
    // title text.
    if (Field(answer, settings.resultTag) != "0") {
        throw TException(settings.resultText + Field(answer, settings.titleTag));
    }
    return settings.trimSign ? Field(answer, settings.signTag) : TagText(answer, settings.signTag);
}

namespace {

std::string ExchangeOverConnector(const std::string& body, const InfosecSettings& settings) {
    QVProperty params = settings.connectorParams;
    // Set after the copy so that the signing server's address, port and content type replace the
    // bank's; for WZB, SERVIP becomes the value of SIGNIP.
    params.Set("SERVIP", settings.host);
    params.Set("SENDPT", settings.port);
    params.Set("CTNTYP", settings.contentType);
    std::unique_ptr<CHttpConnect> made;
    if (settings.transport == InfosecTransport::kHostConnector) {
        made = std::make_unique<CHttpConnect>();
    } else {
        made = std::make_unique<CHttpConnectEx>();
    }
    CHttpConnect& connector = *made;
    char text[260] = {};
    if (!connector.SetParam(params, text, sizeof text)) {
        if (!settings.refusedLog.empty()) WriteLog(settings.refusedLog);
        // Where InfosecRow has cleared connectText, the message is the connector's text alone.
        throw TException(settings.connectText + text);
    }
    if (!settings.requestLog.empty()) WriteLog(settings.requestLog + body);
    connector.SetSendData(body);
    std::string answer;
    if (connector.Send(answer, text, sizeof text) != 0) {
        if (!settings.sendFailedLog.empty()) WriteLog(settings.sendFailedLog);
        throw TException(settings.sendText + text);
    }
    if (!settings.answerLog.empty()) WriteLog(settings.answerLog + answer);
    return answer;
}

}  // namespace

std::string InfosecSign(const std::string& text, const InfosecSettings& settings) {
    // Throws on any failure; the exchange must finish before the answer is read.
    return ReadInfosecAnswer(InfosecExchange(text, settings), settings);
}

std::string InfosecExchange(const std::string& text, const InfosecSettings& settings) {
    if (settings.transport != InfosecTransport::kOwnSocket) return ExchangeOverConnector(BodyOf(text, settings), settings);
    const std::string request = BuildInfosecRequest(BodyOf(text, settings), settings);
    const int waitMs = ReceiveWaitMillis(settings);

    // SOCK_CLOEXEC keeps the descriptor out of programs started by other threads during the
    // exchange.
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) Fail(settings, settings.socketText, errno);
    Connect(fd.Get(), settings, waitMs);
    if (!settings.requestLog.empty()) WriteLog(settings.requestLog + request);

    std::string error;
    // Cleared so that a stale code is not taken for the reason of a failed send; 0, EAGAIN and
    // EINTR are then reported as a timeout.
    errno = 0;
    if (!platform::SendAll(fd.Get(), request.data(), request.size(), waitMs, &error)) {
        const int err = errno;
        Fail(settings, settings.sendText, err == 0 || err == EAGAIN || err == EINTR ? ETIMEDOUT : err);
    }

    // The answer is whole only when the front closes the connection.
    std::string answer;
    char buffer[kReceivePiece];
    while (true) {
        // waitMs applies to each piece, not to the whole answer: with 60000, a server sending a
        // little every 50 seconds never times out. If the peer stays silent without closing, the
        // wait ends in an exception and the pieces already received are dropped.
        const int ready = platform::WaitReadable(fd.Get(), waitMs, &error);
        if (ready <= 0) {
            Fail(settings, settings.waitText.empty() ? settings.receiveText : settings.waitText, WaitCode(ready));
        }
        const long got = platform::ReceiveSome(fd.Get(), buffer, sizeof buffer, &error);
        if (got < 0) Fail(settings, settings.receiveText, errno);
        if (got == 0) break;
        // Checked before the append, so answer never grows past the limit: exactly 268435456 bytes
        // are accepted, one more fails.
        if (answer.size() + static_cast<std::size_t>(got) > kMaxAnswer) Fail(settings, settings.receiveText, EMSGSIZE);
        answer.append(buffer, static_cast<std::size_t>(got));
        // Logs the size of the piece, not its content.
        if (settings.pieceLog) WriteLog("\r\n#---[" + std::to_string(got) + "]---#\r\n");
    }
    fd.Reset();
    if (!settings.answerLog.empty()) WriteLog(settings.answerLog + answer);
    return answer;
}

bool InfosecSign(const std::string& body, const InfosecSettings& settings, std::string& signature, char* errBuf,
                 int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&]() -> bool {
        // The two-argument overload throws before the assignment, so signature keeps its old value
        // on failure.
        signature = InfosecSign(body, settings);
        return true;
    });
}

/*
 * Gets a signature from the signing server over a TCP connection of its own. NcSign checks the
 * address, connects, sends the text NcSignRequest builds and gathers the answer until the server
 * closes; ReadNcSignAnswer then judges the whole text. Each failure returns at once through Fail
 * with the text of its step, and the UniqueFd local to NcSign owns the connection on every path.
 */
#include "banks/http/common/NcSignExchange.h"

#include <netinet/in.h>

#include "banks/http/common/HttpSignExchange.h"
#include "foundation/ErrorText.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "platform/Socket.h"

namespace {

constexpr int kSendTimeoutMs = 10000;
constexpr long kDefaultWaitSeconds = 120;
constexpr long kMaxWaitSeconds = 24L * 3600;
constexpr std::size_t kPiece = 10240;

// SIGNTM is capped before it is multiplied, so the product fits an int: 0 gives 120000 ms, 30
// gives 30000 ms, and 100000 is cut to 86400 and gives 86400000 ms.
int WaitMillis(const QVProperty& params) {
    long seconds = QVString(params.Get("SIGNTM")).ToLong();
    if (seconds <= 0) seconds = kDefaultWaitSeconds;
    if (seconds > kMaxWaitSeconds) seconds = kMaxWaitSeconds;
    return static_cast<int>(seconds * 1000);
}

}  // namespace

// data goes in unescaped, so the caller must pass text that holds no markup of its own.
std::string NcSignRequest(const std::string& data) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\t<ncsign>\r\n\t<type>1</type>\r\n\t<data>" + data +
           "</data>\r\n</ncsign>";
}

// Writes either error or signature and leaves the other as it was; a missing <result> counts as a
// refusal because only "0" passes.
bool ReadNcSignAnswer(const std::string& answer, std::string& signature, std::string& error) {
    const std::string result = Trim(GetStringBetween(answer, "<result>", "</result>", false));
    if (result != "0") {
        error = "签名结果错误，错误码：" + result;
        return false;
    }
    const std::string found = Trim(GetStringBetween(answer, "<data>", "</data>", false));
    if (found.empty()) {
        error = kEmptySignatureText;
        return false;
    }
    signature = found;
    return true;
}

bool NcSign(const QVProperty& params, const std::string& data, std::string& signature, char* errBuf, int errLen) {
    const std::string host = params.Get("SIGNIP");
    const long port = QVString(params.Get("SIGNPT")).ToLong();
    in_addr address{};
    // The range test comes before the cast to unsigned short, which would turn 65537 into port 1.
    if (!platform::ParseDottedIpv4(host, &address) || port <= 0 || port > 65535) {
        return Fail(errBuf, errLen, "和签名服务器建立连接失败(connect): ", "签名服务器地址" + host + ":" +
                                                                             params.Get("SIGNPT") + "不正确");
    }
    const int waitMs = WaitMillis(params);
    std::string reason;
    platform::UniqueFd fd = platform::ConnectTcp(host, static_cast<unsigned short>(port), waitMs, &reason);
    if (!fd) return Fail(errBuf, errLen, "和签名服务器建立连接失败(connect): ", reason);
    const std::string request = NcSignRequest(data);
    if (!platform::SendAll(fd.Get(), request.data(), request.size(), kSendTimeoutMs, &reason)) {
        return Fail(errBuf, errLen, "发送数据到签名服务器失败(send): ", reason);
    }
    std::string answer;
    char piece[kPiece];
    for (;;) {
        // The limit holds for each piece, not for the whole answer: the wait starts afresh after
        // every receive.
        const int ready = platform::WaitReadable(fd.Get(), waitMs, &reason);
        if (ready == 0) reason = "等待签名服务器应答超时";
        if (ready <= 0) return Fail(errBuf, errLen, "从签名服务器接收数据失败(recv): ", reason);
        const long got = platform::ReceiveSome(fd.Get(), piece, sizeof piece, &reason);
        if (got < 0) return Fail(errBuf, errLen, "从签名服务器接收数据失败(recv): ", reason);
        if (got == 0) break;
        // Tested before the append, so answer never grows past the maximum.
        if (answer.size() + static_cast<std::size_t>(got) > kNcSignAnswerMax) {
            return Fail(errBuf, errLen, "从签名服务器接收数据失败(recv): ", "应答过长");
        }
        answer.append(piece, static_cast<std::size_t>(got));
    }
    std::string error;
    if (!ReadNcSignAnswer(answer, signature, error)) return Fail(errBuf, errLen, "", error);
    return true;
}

/*
 * Runs one HTTP exchange per call with the settings held by the base class. Send and
 * SendAndGetHead each use an HttpClient of their own, clear the kept status and share Exchange,
 * which goes as far as the answer head and words a failure with the step texts handed in. After
 * that the status is kept and the body read.
 */
#include "channels/CHttpConnectEx.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "foundation/ErrorText.h"

namespace {

constexpr int kResolveMs = 30000;
constexpr int kConnectMs = 60000;
constexpr int kSendMs = 30000;
constexpr int kDefaultAnswerSeconds = 180;
// The platform's buffer for the answer head of SendAndGetHead.
constexpr std::size_t kHeadBufferBytes = 5000;

// The answer time-out in milliseconds. 0 (also what a text that is no number gives) would
// wait without end, so it takes the default; a negative value fails the time-out step.
int AnswerTimeoutMillis(int seconds) {
    // Multiplied in 64 bits because an int would overflow above 2147483 seconds: 3000000 gives
    // 3000000000 ms and is cut to INT_MAX, while 0 gives 180000.
    const std::int64_t ms = static_cast<std::int64_t>(seconds == 0 ? kDefaultAnswerSeconds : seconds) * 1000;
    if (ms > INT_MAX) return INT_MAX;
    // Keeps a large negative value negative, so the time-out step still fails on it; narrowing
    // -3000000000 to 32 bits could turn it into a positive wait.
    if (ms < INT_MIN) return INT_MIN;
    return static_cast<int>(ms);
}

}  // namespace

// Filled by position, so the texts must keep the member order of StepTexts.
const CHttpConnectEx::StepTexts CHttpConnectEx::kSendSteps = {
    "打开HTTP连接失败: ", "设置HTTP超时时间失败: ", "建立HTTP连接失败: ",
    "打开HTTP请求失败: ", "发送HTTP请求失败: ",     "接收HTTP响应失败: "};

CHttpConnectEx::CHttpConnectEx() = default;
CHttpConnectEx::~CHttpConnectEx() = default;

bool CHttpConnectEx::Exchange(platform::HttpClient& http, const StepTexts& texts,
                              platform::ClientCertificateRequest certificate, std::string* failure) const {
    // Reads the client's error at the moment of the call, so it must follow the failed step
    // directly, before http is used again.
    auto fail = [&](const char* step) {
        *failure = step + ReasonText(http.Error());
        return false;
    };
    if (!http.Open(GetUserAgent(), platform::HttpProxyMode::kSystem)) return fail(texts.open);
    if (!http.SetTimeouts(kResolveMs, kConnectMs, kSendMs, AnswerTimeoutMillis(GetTimeout()))) {
        return fail(texts.timeouts);
    }
    if (!http.Connect(GetServer(), PortNumber())) return fail(texts.connect);
    if (!http.OpenRequest(GetMethod() != 0 ? "GET" : "POST", GetPath(), GetHttps())) return fail(texts.openRequest);
    http.SetClientCertificateRequest(certificate);
    // Checked before any header goes out. The refusal is our own, so its reason comes from
    // fieldError and not from http.Error().
    const std::string fieldError = CheckHeaderFields();
    if (!fieldError.empty()) {
        *failure = texts.send + fieldError;
        return false;
    }
    std::string headers;
    GetHeaderText(headers);
    if (!http.SendRequest(headers, GetSendData())) return fail(texts.send);
    if (!http.ReceiveResponse()) return fail(texts.receive);
    return true;
}

void CHttpConnectEx::KeepStatus(platform::HttpClient& http) {
    if (!http.QueryStatusCode(m_lastStatusCode)) m_lastStatusCode.clear();
    if (!http.QueryStatusText(m_lastStatusText)) m_lastStatusText.clear();
}

int CHttpConnectEx::Send(std::string& reply, char* errBuf, int errLen) {
    platform::HttpClient http;
    std::string failure;
    m_lastStatusCode.clear();
    m_lastStatusText.clear();
    if (!Exchange(http, kSendSteps, platform::ClientCertificateRequest::kFail, &failure)) {
        return FailCode(errBuf, errLen, failure);
    }
    // Kept before the body is read, so the status is still available when ReadData fails.
    KeepStatus(http);
    // The status is not examined: banks put their refusals in error pages that adapters read.
    if (!http.ReadData(reply)) {
        return FailCode(errBuf, errLen, "读取HTTP数据失败: " + ReasonText(http.Error()));
    }
    return 0;
}

int CHttpConnectEx::SendAndGetHead(std::string& body, std::string& head, char* errBuf, int errLen) {
    static const StepTexts kTexts = {"打开HTTP请求失败: ",   "设置HTTP超时时间失败: ", "建立HTTP连接失败: ",
                                     "发送HTTP请求失败: ",   "发送HTTP数据失败: ",     "接收HTTP数据失败: "};
    const std::string frame = "HTTP交互失败：";
    platform::HttpClient http;
    std::string failure;
    m_lastStatusCode.clear();
    m_lastStatusText.clear();
    if (!Exchange(http, kTexts, platform::ClientCertificateRequest::kContinueWithout, &failure)) {
        return FailCode(errBuf, errLen, frame + failure);
    }
    KeepStatus(http);
    if (!http.ReadData(body)) {
        return FailCode(errBuf, errLen, frame + "读取HTTP数据失败: " + ReasonText(http.Error()));
    }
    std::string headers;
    if (!http.QueryHeaders(headers, kHeadBufferBytes)) {
        return FailCode(errBuf, errLen, frame + "获取HTTP响应头: " + ReasonText(http.Error()));
    }
    // head changes only here: an earlier failure leaves the caller's text alone, though body may
    // already have grown.
    head = headers;
    std::string code;
    // Asked again because KeepStatus passes over a failed query, which here ends the call with an
    // error.
    if (!http.QueryStatusCode(code)) {
        return FailCode(errBuf, errLen, frame + "获取HTTP状态码: " + ReasonText(http.Error()));
    }
    // Any other status, 204 included, sets an error text and comes back as its number.
    if (code == "200") return 0;
    std::string statusText;
    if (http.QueryStatusText(statusText)) {
        SetErrorText(errBuf, errLen, "对端返回失败，状态码" + code + ": " + statusText);
    } else {
        SetErrorText(errBuf, errLen, "获取HTTP状态码说明: " + ReasonText(http.Error()));
    }
    return std::atoi(code.c_str());
}

#include "channels/CHttpConnect.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/TQVCom.h"
#include "foundation/ThreadContext.h"
#include "platform/CodePage.h"
#include "security/NetworkUtils.h"

namespace {

// The parameter failure keeps the first 250 bytes of its text.
constexpr int kParamTextLimit = 251;
constexpr int kDownloadReasonBytes = 511;
const char kSendFailed[] = "发送业务到对方银行失败：";
const char kDownloadFailed[] = "HTTP下载文件失败：";

bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

bool HasBlankOrControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

// The host library builds the request from these pieces; none may carry a line end into it.
std::string CheckLibraryArguments(const std::string& server, const std::string& port, const std::string& path,
                                  const std::string& contentType, const std::string& proxy) {
    const struct {
        const char* key;
        const std::string& value;
        bool blankAllowed;
    } pieces[] = {{"SERVIP", server, false},
                  {"SENDPT", port, false},
                  {"CMDSTR", path, false},
                  {"CTNTYP", contentType, true},
                  {"PROXIP", proxy, false}};
    for (const auto& piece : pieces) {
        if (piece.blankAllowed ? HasControl(piece.value) : HasBlankOrControl(piece.value)) {
            return std::string("参数") + piece.key + (piece.blankAllowed ? "含有回车、换行或控制字符" :
                                                                         "含有空格、回车、换行或控制字符");
        }
    }
    return "";
}

// Empty, or why one of the fixed header lines cannot go out.
std::string FixedLinesFault(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string fault = platform::HeaderLineFault(lines[i]);
        if (!fault.empty()) return "附加请求头第" + std::to_string(i + 1) + "行" + fault;
    }
    return "";
}

}  // namespace

CHttpConnect::CHttpConnect() = default;
CHttpConnect::~CHttpConnect() = default;

bool CHttpConnect::SetParam(const QVProperty& params, char* errBuf, int errLen) {
    // A key given with an empty value stands for "none on this request": the field goes back
    // to its default, so what an earlier request set (a header line, a port) is not sent again.
    auto text = [&params](const char* key, std::string& field, const char* defaultValue) {
        if (!params.Has(key)) return;
        const QVString value = params.Get(key);
        field = value.empty() ? std::string(defaultValue) : std::string(value);
    };
    auto number = [&params](const char* key, int& field, int defaultValue) {
        if (!params.Has(key)) return;
        const QVString value = params.Get(key);
        field = value.empty() ? defaultValue : value.ToInt();
    };
    return Guarded(errBuf, std::min(errLen, kParamTextLimit), ThrownTexts::Prefixed("设置通讯参数异常："), false, [&]() -> bool {
        if (params.Get("BHTTPS") == "true") m_https = true;
        number("METHOD", m_method, kDefaultMethod);
        text("PROXIP", m_proxy, kDefaultProxy);
        const QVString server = params.Get("SERVIP");
        if (server.empty()) throw TException("参数SERVIP为空,请检查通讯参数预处理");
        m_server = server;
        text("SENDPT", m_port, "");
        m_path = params.Get("CMDSTR");
        text("CTNTYP", m_contentType, kDefaultContentType);
        text("USRAGT", m_userAgent, kDefaultUserAgent);
        number("HTTPOT", m_timeout, kDefaultTimeout);
        text("ACCEPT", m_accept, "");
        if (params.Get("BALIVE") == "true") m_keepAlive = true;
        if (params.Has("HEADER")) SetHeader(params.Get("HEADER"));
        text("CLCERT", m_clientCert, "");
        return true;
    });
}

void CHttpConnect::SetSendData(const std::string& request) { m_body = request; }

void CHttpConnect::SetHeader(const std::string& header) {
    // Adapters compose their lines each ended by CR LF; the empty lines that leaves would end
    // the head early, so only the lines with text are kept.
    m_header.clear();
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find("\r\n", pos);
        if (end == std::string::npos) end = header.size();
        if (end > pos) {
            if (!m_header.empty()) m_header += "\r\n";
            m_header.append(header, pos, end - pos);
        }
        pos = end + 2;
    }
}

int CHttpConnect::Send(std::string& reply, char* errBuf, int errLen) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context || !context->backEnd) {
        return FailCode(errBuf, errLen, std::string(kSendFailed) + "当前线程未初始化，没有后台通讯对象");
    }
    std::string refused = CheckLibraryArguments(m_server, m_port, m_path, m_contentType, m_proxy);
    if (refused.empty()) refused = FixedLinesFault(m_fixedLines);
    if (!refused.empty()) {
        return FailCode(errBuf, errLen, kSendFailed + refused);
    }
    // The host library writes the content type as a header line; lines of ours follow it there.
    std::string contentType = m_contentType;
    for (const std::string& line : m_fixedLines) contentType += "\r\n" + line;
    const ThrownTexts texts = ThrownTexts::TExceptionPrefixed(kSendFailed).Shaped(WithoutLineBreaks);
    return Guarded(errBuf, errLen, texts, 1, [&]() -> int {
        context->backEnd->RequestExt(m_https, m_method, m_proxy, m_server, m_port, m_path, contentType, m_body,
                                     reply);
        return 0;
    });
}

bool CHttpConnect::HasConnection(char* errBuf, int errLen) {
    return TestTcpConnect(m_server, static_cast<unsigned short>(QVString(m_port).ToInt()), errBuf, errLen);
}

unsigned short CHttpConnect::PortNumber() const {
    return m_port.empty() ? 0 : static_cast<unsigned short>(QVString(m_port).ToInt());
}

std::string CHttpConnect::CheckHeaderFields() const {
    if (HasControl(m_contentType)) return "参数CTNTYP含有回车、换行或控制字符";
    if (HasControl(m_accept)) return "参数ACCEPT含有回车、换行或控制字符";
    return FixedLinesFault(m_fixedLines);
}

std::string CHttpConnect::ReasonText(const platform::HttpError& error) {
    if (error.code == 0) return error.text;
    return "错误码:" + std::to_string(error.code) + ", " + error.text;
}

void CHttpConnect::GetHeaderText(std::string& text) const {
    std::vector<std::string> extra;
    for (std::size_t pos = 0; pos < m_header.size();) {
        std::size_t end = m_header.find("\r\n", pos);
        if (end == std::string::npos) end = m_header.size();
        extra.push_back(m_header.substr(pos, end - pos));
        pos = end + 2;
    }
    // An extra line of the same name takes the place of the connector's own, so a peer never
    // sees two of them.
    auto own = [&extra, &text](const char* name, const std::string& value) {
        const std::string lowerName = ToLower(name);
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            const std::size_t colon = it->find(':');
            if (colon != std::string::npos && ToLower(it->substr(0, colon)) == lowerName) {
                text += *it + "\r\n";
                extra.erase(it);
                return;
            }
        }
        if (!value.empty()) text += std::string(name) + ": " + value + "\r\n";
    };
    own("Content-Type", m_contentType);
    for (const std::string& line : m_fixedLines) text += line + "\r\n";
    own("Connection", m_keepAlive ? "Keep-Alive" : "close");
    own("Accept", m_accept);
    for (const std::string& line : extra) text += line + "\r\n";
}

void CHttpConnect::BuildRequestHeaders(std::u16string& headers) const {
    std::string text;
    GetHeaderText(text);
    headers += platform::MultiByteToUtf16(text.data(), text.size(), platform::AnsiCodePage());
}

bool CHttpConnect::DownLoadFile(const std::string& url, const std::string& localFile, std::string& content,
                                char* errBuf, int errLen) {
    platform::HttpClient http;
    std::string detail;  // why, for the log only: the step texts carry no reason
    // Each step answers the empty text or its failure text.
    auto download = [&]() -> std::string {
        platform::HttpUrl parts;
        if (!platform::SplitHttpUrl(url, &parts, &detail)) {
            return "解析URL(" + platform::MaskUrlCredentials(url) + ")失败";
        }
        if (!http.Open("", platform::HttpProxyMode::kNone)) return "创建HTTP会话失败";
        http.SetTimeouts(30000, 60000, 30000, 180000);  // cannot fail with these values
        if (!http.Connect(parts.host, parts.port)) return "创建HTTP连接失败";
        // The query names the file as much as the path does, so it goes with it.
        if (!http.OpenRequest("GET", platform::EscapeUnsafePathBytes(parts.pathAndQuery), parts.secure)) {
            return "创建HTTP请求失败";
        }
        detail = CheckHeaderFields();
        if (!detail.empty()) return "发送HTTP请求失败";
        std::string headers;
        GetHeaderText(headers);
        if (!http.SendRequest(headers, "")) return "发送HTTP请求失败";
        if (!http.ReceiveResponse()) return "接收HTTP应答失败";
        content.clear();
        if (!http.ReadData(content)) return "接收HTTP数据出错";
        std::string code;
        std::string statusText;
        http.QueryStatusCode(code);
        // A bank's error page is no file.
        if (code.size() != 3 || code[0] != '2') {
            http.QueryStatusText(statusText);
            return "对端返回失败，状态码" + code + ": " + statusText;
        }
        if (!localFile.empty() && !WriteWholeFile(localFile, content, "wb")) return "写入文件(" + localFile + ")失败";
        return "";
    };
    std::string failure = download();
    if (failure.empty()) return true;
    if (detail.empty() && http.FailedStep() != platform::HttpStep::kNone) detail = ReasonText(http.Error());
    failure.resize(static_cast<std::size_t>(SafeCutLength(failure, kDownloadReasonBytes)));
    const std::string text = kDownloadFailed + failure;
    SetErrorText(errBuf, errLen, text);
    WriteLog("[DownLoadFile]: " + text + (detail.empty() ? std::string() : "，原因：" + detail));
    return false;
}

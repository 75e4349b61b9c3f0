// Downloads of a whole URL into memory (and a file) over our HTTP layer, and the reading of a
// block of HTTP header lines.
#include <cctype>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "core/CBaseBank.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/TextValidators.h"
#include "platform/HttpClient.h"
#include "security/ContentDecoding.h"

namespace {

// At 5, Fetch makes at most six requests: the first one and one for each redirect it follows.
constexpr int kMaxRedirects = 5;
// 256 MiB, or 268435456 bytes. The client and DecodeContent are both given this limit, and a size
// up to it fits the int length that HttpDownload reports.
constexpr std::size_t kBodyLimit = std::size_t(256) << 20;
constexpr int kReasonMax = 511;
const char* const kDownloadFailed = "HTTP下载文件失败：";

// What differs between the two public downloads. timeoutMs serves as all four timeouts of the
// client, headers goes to SendRequest as it stands, and a null log text means that no extra line
// is logged for that failure.
struct DownloadKind {
    int timeoutMs;
    const char* headers;     // extra request headers
    const char* noAnswerLog; // logged before the failure when the URL gives no answer
    const char* badStatusLog;
};

const DownloadKind kFileDownload{20000, "Accept: */*\r\nAccept-Encoding: gzip, deflate", nullptr, nullptr};
const DownloadKind kTextDownload{5000, "", "链接无法访问", "下载文件失败"};

bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower is undefined for negative values, so bytes above 0x7F must pass through unsigned
        // char first.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The value of the first header line called name in an answer head; empty when there is none.
std::string HeaderValue(const std::string& head, const std::string& name) {
    std::size_t start = head.find("\r\n");  // past the status line
    // start stands on the line break before the line to read. When the last line has no break
    // after it, end is npos and the loop stops after that line.
    while (start != std::string::npos && start + 2 < head.size()) {
        start += 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && SameNoCase(line.substr(0, colon), name)) {
            const std::size_t first = line.find_first_not_of(" \t", colon + 1);
            if (first == std::string::npos) return std::string();
            // Trims blanks on both sides. For "Location: /a " the colon is at 8, first is 10 and
            // the last non-blank is 11, so the two characters "/a" are returned.
            return line.substr(first, line.find_last_not_of(" \t") - first + 1);
        }
        start = end;
    }
    return std::string();
}

// An RFC 3986 scheme followed by ":" at the start of reference.
bool HasScheme(const std::string& reference) {
    const std::size_t colon = reference.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(reference[0]))) {
        return false;
    }
    // A slash before the colon ends the test, so "a/b:c" counts as a relative path while
    // "mailto:x" has a scheme.
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(reference[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// The redirect target: location taken against base (an http or https URL).
std::string ResolveLocation(const std::string& base, const std::string& location) {
    if (HasScheme(location)) return location;
    const std::size_t schemeEnd = base.find("://");
    const std::string scheme = base.substr(0, schemeEnd);
    // This has to come before the single-slash test below, which would otherwise take the host in
    // "//host/x" for a path on the old host.
    if (location.compare(0, 2, "//") == 0) return scheme + ":" + location;
    const std::size_t pathStart = base.find('/', schemeEnd + 3);
    const std::string origin = base.substr(0, pathStart);
    // Here location is a path from the root and replaces the whole path and query of base.
    if (!location.empty() && location[0] == '/') return origin + location;
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// Other 3xx codes, such as 304, are not followed; Fetch reports them as a bad status.
bool IsRedirect(const std::string& status) {
    return status == "301" || status == "302" || status == "303" || status == "307" || status == "308";
}

// The ending of a failure message, taken from the client's last error. It is empty when there is
// no error text, so the message does not end in a label with nothing after it.
std::string Reason(const platform::HttpClient& http) {
    const std::string text = platform::MaskUrlCredentials(http.Error().text);
    return text.empty() ? std::string() : "，原因：" + text;
}

// GET of url, following up to kMaxRedirects redirects within http and https (never from https
// to http), into body (the content decoded). Throws a TException that says what went wrong.
void Fetch(const std::string& url, const DownloadKind& kind, std::string& body) {
    const std::string shown = platform::MaskUrlCredentials(url);
    std::string current = url;
    // Each turn is one complete request with a client of its own. It ends in a throw, in a
    // continue with the next address, or in the return after a decoded 200 answer.
    for (int redirects = 0;; ++redirects) {
        platform::HttpUrl parts;
        std::string why;
        if (!platform::SplitHttpUrl(current, &parts, &why)) {
            if (kind.noAnswerLog) WriteLog(kind.noAnswerLog);
            throw TException("链接" + platform::MaskUrlCredentials(current) + "无法访问，原因：" + why);
        }
        platform::HttpClient http;
        http.SetBodyLimit(kBodyLimit);
        // The chain stops at the first step that fails, so Reason below reads the error of that
        // step and not of a later one.
        const bool answered = http.Open("download", platform::HttpProxyMode::kSystem) &&
                              http.SetTimeouts(kind.timeoutMs, kind.timeoutMs, kind.timeoutMs, kind.timeoutMs) &&
                              http.Connect(parts.host, parts.port) &&
                              http.OpenRequest("GET", platform::EscapeUnsafePathBytes(parts.pathAndQuery),
                                               parts.secure) &&
                              http.SendRequest(kind.headers, "") && http.ReceiveResponse();
        if (!answered) {
            if (kind.noAnswerLog) WriteLog(kind.noAnswerLog);
            throw TException("链接" + shown + "无法访问" + Reason(http));
        }
        std::string head;
        std::string status;
        http.QueryHeaders(head, 0);
        http.QueryStatusCode(status);
        if (IsRedirect(status)) {
            const std::string location = HeaderValue(head, "Location");
            if (location.empty()) throw TException("访问" + shown + "出错，状态码" + status + "无重定向地址");
            // redirects counts those already followed: with 0 to 4 another one is allowed, and
            // with 5 a further redirect is refused.
            if (redirects == kMaxRedirects) {
                throw TException("访问" + shown + "出错，重定向超过" + std::to_string(kMaxRedirects) + "次");
            }
            const std::string next = ResolveLocation(current, location);
            platform::HttpUrl nextParts;
            // The target is split here, ahead of the next turn, because its secure flag is needed
            // below and because a bad target gets a message of its own.
            if (!platform::SplitHttpUrl(next, &nextParts, nullptr)) {
                throw TException("访问" + shown + "出错，重定向地址" + platform::MaskUrlCredentials(next) +
                                      "不是http或https地址");
            }
            // What was asked for over TLS never arrives in the clear.
            if (parts.secure && !nextParts.secure) {
                throw TException("访问" + shown + "出错，重定向地址" + platform::MaskUrlCredentials(next) +
                                      "不是https地址");
            }
            // Later relative targets are resolved against this address, while the messages about
            // status and data keep showing the address first asked for.
            current = next;
            continue;
        }
        if (status != "200") {
            if (kind.badStatusLog) WriteLog(kind.badStatusLog);
            throw TException("访问" + shown + "出错，状态码" + status);
        }
        // Nothing has touched body up to here, so a failure before a 200 answer leaves it as the
        // caller passed it.
        body.clear();
        if (!http.ReadData(body)) throw TException("接收" + shown + "的数据失败" + Reason(http));
        // The header of the answer decides on the decoding, not what was asked for, so it also
        // runs for kTextDownload, which sends no Accept-Encoding.
        if (!DecodeContent(HeaderValue(head, "Content-Encoding"), body, kBodyLimit, &why)) {
            throw TException("接收" + shown + "的数据失败，原因：" + why);
        }
        return;
    }
}

// Only the reason is cut to kReasonMax; the prefix comes on top. The caller's buffer and the log
// get the same text.
void WriteFailure(char* errBuf, int errLen, const std::string& reason) {
    const std::string cut = reason.substr(0, static_cast<std::size_t>(SafeCutLength(reason, kReasonMax)));
    SetErrorText(errBuf, errLen, kDownloadFailed + cut);
    WriteLog(kDownloadFailed + cut);
}

// An empty savePath means that no file is wanted and counts as success.
void SaveBody(const std::string& savePath, const std::string& body) {
    if (!savePath.empty() && !WriteWholeFile(savePath, body, "wb")) {
        throw TException("写入文件(" + savePath + ")失败");
    }
}

}  // namespace

// On success the caller owns the array in data and frees it with delete[]. No terminator is added,
// so length is needed to read it. On failure data and length stay unchanged.
bool CBaseBank::HttpDownload(const std::string& url, const std::string& savePath, char** data, int* length,
                             char* errBuf, int errLen) {
    try {
        std::string body;
        Fetch(url, kFileDownload, body);
        SaveBody(savePath, body);
        // An empty body still gets a one-byte array, so data is not null after a success. The file
        // is written before this allocation, so a failed save leaves nothing to free.
        char* copy = new char[body.size() ? body.size() : 1];
        std::memcpy(copy, body.data(), body.size());
        if (data) {
            *data = copy;
        } else {
            delete[] copy;
        }
        if (length) *length = static_cast<int>(body.size());
        WriteLog("HTTP下载文件成功");
        return true;
    } catch (...) {
        WriteFailure(errBuf, errLen, ThrownText());
    }
    return false;
}

// The body is fetched straight into content. When only the save fails, content already holds the
// body although the result is false, so callers must go by the result.
bool CBaseBank::HttpDownloadText(const std::string& url, const std::string& savePath, std::string& content,
                                 char* errBuf, int errLen) {
    try {
        content.clear();
        Fetch(url, kTextDownload, content);
        SaveBody(savePath, content);
        WriteLog("HTTP下载文件成功");
        return true;
    } catch (...) {
        WriteFailure(errBuf, errLen, ThrownText());
    }
    return false;
}

// Entries already in headers stay unless a line has the same name. A name that repeats keeps its
// last value, and names that differ in letter case are separate keys.
void CBaseBank::ParseHttpHeader(const std::string& headerText, std::map<std::string, std::string>& headers) {
    std::vector<std::string> lines;
    SplitByChars(headerText, "\r\n", lines);
    for (const std::string& line : lines) {
        std::vector<std::string> pieces;
        SplitByChars(line, ": ", pieces);
        if (pieces.size() == 2) headers[pieces[0]] = pieces[1];
    }
}

/*
 * Sorts each request by flags in its KPXDATA fields: a download is fetched by HTTP GET and
 * answered at once, an upload is first written to a local folder, and whatever is not a download
 * then goes through the base pipeline without its KPXDATA block. HttpGetFile reports through a
 * code and reason pair, which DownloadFile turns into either an error or an XML answer. The file
 * steps return 0 or 1 and leave the reason in errBuf.
 */
#include "banks/http/CCrbBank.h"

#include <cstdlib>
#include <exception>

#include "banks/common/KpxDataCut.h"
#include "banks/http/common/QueryValue.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/HttpClient.h"

namespace Norvabank {

namespace {

// Used for all four timeouts of the client, so each phase has its own 3 seconds; a whole download
// may take longer.
constexpr int kTimeoutMs = 3000;

// The Content-Length of an answer head; -1 when there is none or it is no number.
long long ContentLength(const std::string& head) {
    // Walks the head line by line. The name is compared in lower case, so "Content-Length: 42" and
    // "content-length:42" both give 42; a status line such as "HTTP/1.1 200 OK" has no colon and
    // is passed over.
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && ToLower(line.substr(0, colon)) == "content-length") {
            std::string value = line.substr(colon + 1);
            // For a blank value the search gives npos and everything is erased; the next line then
            // computes npos + 1 = 0 and erases nothing more, so the empty test below catches it.
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t") + 1);
            // Digits only, checked before strtoll, which would otherwise accept a sign or read
            // "12abc" as 12.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return -1;
            return std::strtoll(value.c_str(), nullptr, 10);
        }
        // When the last line has no line end, this goes past the size and ends the loop.
        start = end + 2;
    }
    return -1;
}

}  // namespace

CCrbBank::CCrbBank(int connectType) : CBaseBank(connectType) {}

CCrbBank::~CCrbBank() = default;

int CCrbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string headerText = header ? header : "";
    const std::string messageText = message ? message : "";
    try {
        // A download is a download only, even when FILEFLAG is set too.
        if (KpxField(messageText, "DOWNLOADFLAG") == "1") {
            WriteLog(LogLine("[Request]: " + headerText + "\r\n", messageText));
            return DownloadFile(messageText, out, errBuf, errLen);
        }
        // A failed upload ends the request here with the reason already in errBuf; a successful
        // one falls through, so the bank still gets the ordinary request.
        if (KpxField(messageText, "FILEFLAG") == "1" && UploadFile(messageText, errBuf, errLen) != 0) return 1;
    } catch (...) {
        // Covers the field reading and file work above; the base call below is outside this try
        // block.
        return FailCode(errBuf, errLen, "发送到对方银行失败,原因:", ThrownText().c_str());
    }
    std::string wire = messageText;
    CutKpxDataBlock(messageText, wire);
    // The header goes on as received, null included; headerText serves the log line.
    return CBaseBank::Request(header, wire.c_str(), out, errBuf, errLen);
}

int CCrbBank::DownloadFile(const std::string& message, char** out, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::RequiredParameters();
    // The action is a value we insert; the further items are query texts the host wrote.
    std::string target = "/presystem/download?action=" + httpframe::EncodeQueryValue(KpxField(message, "DOWNLOADNAME"));
    // Numbering starts at PARAM0 and must have no gap: with PARAM0 and PARAM2 but no PARAM1, the
    // loop stops at 1 and PARAM2 is not sent. Items "a=1" and "b=2" extend the target by
    // "&a=1&b=2".
    for (int i = 0;; ++i) {
        const std::string name = "PARAM" + std::to_string(i);
        const std::string item = KpxField(message, name);
        if (item.empty()) break;
        httpframe::CheckQueryText(name, item);
        target += "&" + item;
    }
    std::string code, reason, content;
    HttpGetFile(params.Get("SERVIP"), params.Get("SENDPT"), target, code, reason, content);
    if (code != "0") {
        return FailCode(errBuf, errLen, "http下载文件失败,原因： ", reason.c_str());
    }
    return ResponseFile(code, reason, content, out);
}

void CCrbBank::HttpGetFile(const std::string& host, const std::string& port, const std::string& target,
                           std::string& code, std::string& reason, std::string& content) {
    // Serves the error texts only, where its credentials are masked; the connection uses host,
    // port and target separately.
    const std::string url = "http://" + host + ":" + port + target;
    const long portNumber = std::strtol(port.c_str(), nullptr, 10);
    platform::HttpClient http;
    // The chain stops at the first failure, and its order matters: the timeouts are set before
    // Connect so that they apply to it. "80a" fails the digit test although strtol reads 80 from
    // it, and an empty port passes that test but gives 0 and fails the next.
    const bool sent = port.find_first_not_of("0123456789") == std::string::npos && portNumber > 0 &&
                      portNumber < 65536 && http.Open("download", platform::HttpProxyMode::kSystem) &&
                      http.SetTimeouts(kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs) &&
                      http.Connect(host, static_cast<unsigned short>(portNumber)) &&
                      http.OpenRequest("GET", target, false) && http.SendRequest("", "") && http.ReceiveResponse();
    if (!sent) {
        code = "1";
        reason = "访问" + platform::MaskUrlCredentials(url) + "异常";
        return;
    }
    std::string status, head;
    if (!http.QueryStatusCode(status) || status != "200") {
        code = "2";
        reason = "打开" + platform::MaskUrlCredentials(url) + "出错";
        return;
    }
    // An answer without a length, or with length 0, is refused before its body is read, so a file
    // sent without Content-Length counts as a failure even with status 200.
    if (!http.QueryHeaders(head, 0) || ContentLength(head) <= 0) {
        code = "3";
        reason = "获取文件长度出错或者长度为0";
        return;
    }
    std::string body;
    if (!http.ReadData(body)) {
        code = "1";
        reason = "访问" + platform::MaskUrlCredentials(url) + "异常";
        return;
    }
    // Kept as received: the file's line ends are the bank's.
    content = body;
    code = "0";
    reason = "成功下载文件";
}

int CCrbBank::ResponseFile(const std::string& code, const std::string& reason, const std::string& content, char** out) {
    // Base64 lets binary bytes travel inside the XML text. The log line repeats the answer with a
    // placeholder in place of the content.
    const std::string encoded = Base64Encode(content);
    const std::string head = "<KPXDATA>\r\n\t<RETCOD>" + code + "</RETCOD>\r\n\t<ERRMSG>" + reason + "</ERRMSG>\r\n\t";
    const std::string tail = "\r\n</KPXDATA>";
    // A null out skips the copy, yet the call still logs and returns 0.
    if (out) *out = CopyToHostBuffer(head + "<FILECONT>" + encoded + "</FILECONT>" + tail);
    WriteLog("[Response]:\r\n" + head + "<FILECONT>文件内容不显示</FILECONT>" + tail);
    return 0;
}

int CCrbBank::UploadFile(const std::string& message, char* errBuf, int errLen) {
    const std::string content = KpxField(message, "FILECONTENT");
    const std::string name = KpxField(message, "FILENAME");
    // Content and name are checked before the disk is touched, so a refused upload leaves neither
    // folder nor file behind.
    if (content.empty()) {
        return FailCode(errBuf, errLen, "上传文件内容为空");
    }
    if (name.empty()) {
        return FailCode(errBuf, errLen, "上传文件名为空！");
    }
    std::string why;
    // The name comes from the message and is joined to the folder below, so it must not carry a
    // path of its own.
    if (!IsPlainFileName(name, &why)) {
        return FailCode(errBuf, errLen, "上传文件名不合法：" + why);
    }
    const std::string folder = ThreadContextMap::RequiredParameters().Get("UPPATH");
    if (!CreateDirectories(folder.c_str())) {
        return FailCode(errBuf, errLen, "无法建立文件目录" + folder + "，请查看文件目录配置的驱动器是否存在");
    }
    // Mode "wb+" truncates, so a second upload under the same name replaces the first; binary mode
    // keeps the decoded bytes unchanged.
    if (!WriteWholeFile(folder + "/" + name, Base64Decode(content), "wb+")) {
        return FailCode(errBuf, errLen, "写文件失败!");
    }
    const std::string plainText = KpxField(message, "FILEPLAINTEXT");
    // A second file with the plain text is written beside an archive: "bill.zip" gets "bill.txt".
    if (!plainText.empty() && EndsWith(name, ".zip")) {
        // The companion is optional for the bank: a failed write does not stop the upload.
        WriteWholeFile(folder + "/" + ReplaceAll(name, ".zip", ".txt"), Base64Decode(plainText), "wb+");
    }
    return 0;
}

}  // namespace Norvabank

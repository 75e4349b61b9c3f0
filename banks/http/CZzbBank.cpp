/*
 * Sends ordinary requests through the URL-password family and handles listed downloads itself. For
 * a download, FetchReceipt builds a .do address from the message and the password parameter, sends
 * it with an empty body, and then looks for the file in a local folder rather than in the reply.
 * ReadReceiptFile turns that file into the KPXDATA answer and removes it. Connection settings come
 * from the thread's parameters, which must be in place before a download runs.
 */
#include "banks/http/CZzbBank.h"

#include <cstdio>

#include "banks/http/common/ListedDownload.h"
#include "banks/http/common/QueryValue.h"
#include "channels/CHttpConnectEx.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kZzb = [] {
    UrlPasswordVariant v;
    v.url = "{type}.do?userPassword={pwd}&{query}";
    v.valueTag = "URLPARAM";
    v.emptyMessage = "无请求数据";
    v.missingType = "请求数据中无URL参数数据或业务类型";
    v.missingValue = "请求数据中无URL参数数据或业务类型";
    v.cut = UrlBodyCut::kFirstTagToFirstEnd;
    v.logFromUtf8 = true;
    v.texts = urlpassword::kNoBlankTexts;
    return v;
}();
}  // namespace

CZzbBank::CZzbBank(int connectType) : UrlPasswordFamily(connectType, kZzb) {}

namespace {

// A relative folder of plain components, "/" or "\" between them.
bool IsRelativePlainPath(const std::string& path, std::string* error) {
    // Walks the components one by one: for "ab/cd" the first separator is at 2, so "ab" is
    // checked, start becomes 3, and "cd" is checked as the last part. A leading, doubled or
    // trailing separator yields an empty component, which goes through the same check.
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!IsPlainFileName(part, error)) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace

int CZzbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    int result = 0;
    const auto fetch = [&](const std::string& text) { return FetchReceipt(text, out, errBuf, errLen); };
    // A true return means the download branch took the request and result holds its code;
    // otherwise the normal family request runs with the same arguments.
    if (httpframe::RunListedDownload(*this, header, message, fetch, result, errBuf, errLen)) return result;
    return UrlPasswordFamily::Request(header, message, out, errBuf, errLen);
}

int CZzbBank::FetchReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string transCode = TagText(message, "TRANSCODE");
    const std::string fileName = TagText(message, "FILNAM");
    const std::string filePath = TagText(message, "FILEPATH");
    const std::string busetype = TagText(message, "BUSETYPE");
    // BUSETYPE becomes part of the URL path unencoded, so it is checked here, while the values
    // after the ? are encoded instead.
    httpframe::CheckPathPiece("BUSETYPE", busetype);
    QVProperty params = ThreadContextMap::RequiredParameters();
    const std::string path = "/eb2e/" + busetype + ".do?userPassword=" + httpframe::EncodeQueryValue(params.Get("LGNPWD")) +
                             "&fileName=" + httpframe::EncodeQueryValue(fileName) +
                             "&transCode=" + httpframe::EncodeQueryValue(transCode);
    params.Set("CMDSTR", path);
    // The log gets a masked copy because path carries LGNPWD.
    WriteLog("CMDSTR:" + httpframe::MaskUrlValue(path, "userPassword"));

    CHttpConnectEx connector;
    if (!connector.SetParam(params, errBuf, errLen)) return 1;
    connector.SetSendData("");
    std::string answer;
    const int sent = connector.Send(answer, errBuf, errLen);
    WriteLog("response:" + answer);
    // A reply that arrived still counts as a failure when "error" occurs anywhere in it; apart
    // from this test the reply is just logged.
    if (sent != 0 || answer.find("error") != std::string::npos) {
        return FailCode(errBuf, errLen, "请求失败");
    }

    const std::string root = params.Get("DLPATH");
    if (fileName.empty() || filePath.empty() || root.empty()) {
        const std::string text = "请求报文中FILNAM/FILEPATH/DLPATH为空";
        WriteLog("电子回单-" + text + ";" + fileName + ";" + filePath);
        return FailCode(errBuf, errLen, text);
    }
    // Host names enter a local path: plain components below DLPATH only.
    std::string refusal;
    if (!IsExactFileName(fileName, &refusal) || !IsRelativePlainPath(filePath, &refusal)) {
        WriteLog("电子回单-" + refusal);
        return FailCode(errBuf, errLen, refusal);
    }
    std::string folder = root;
    // root was found non-empty above, which back() needs. With DLPATH "/d" and FILEPATH "a\b" the
    // folder becomes "/d/a/b".
    if (folder.back() != '/') folder += '/';
    folder += ReplaceAll(filePath, "\\", "/");
    if (!CreateDirectories(folder.c_str())) {
        return FailCode(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    }
    std::string found = fileName;
    if (!FindFileName(folder, found)) {
        WriteLog("文件不存在");
        return FailCode(errBuf, errLen, "文件不存在");
    }
    return ReadReceiptFile(folder, found, out, errBuf, errLen);
}

int CZzbBank::ReadReceiptFile(const std::string& folder, const std::string& name, char** out, char* errBuf,
                              int errLen) {
    const std::string path = folder + "/" + name;
    std::string data;
    if (!ReadRegularFile(path, data)) {
        const std::string text = FileExists(path) ? "电子回单(" + name + ")文件存在但读取失败 "
                                                  : "电子回单(" + name + ")文件不存在";
        WriteLog("[Response]: " + text);
        return FailCode(errBuf, errLen, text);
    }
    WriteLog("[Response]: 电子回单(" + name + ")读取成功");
    // Reached only when the read succeeded, so a file that could not be read stays in the folder.
    // From here on data holds the content.
    std::remove(path.c_str());
    const std::string answer = "<?xml version=\"1.0\" encoding=\"GBK\"?><root>\r\n\t<KPXDATA>\r\n\t\t<RETCOD>0</RETCOD>\r\n"
                               "\t\t<ERRMSG></ERRMSG>\r\n\t\t<FILNAM>" + XmlEscapeText(name) +
                               "</FILNAM>\r\n\t\t<FILCOT>" + Base64Encode(data) +
                               "</FILCOT>\r\n\t</KPXDATA>\r\n</root>";
    if (out) *out = CopyToHostBuffer(answer);
    return 0;
}

}  // namespace Norvabank

/*
 * Delivers one electronic receipt file to the host as Base64 in a KPXDATA envelope. RunEleReceipt
 * checks the names, locks the receipt folder, looks for the file, may fetch and unpack archives
 * through the caller's fetch function when it is absent, and then reads it. Its returns go through
 * Answer, which logs and hands over the envelope, so the host gets a document for failures too. An
 * EleReceiptProcedure value selects the variations in checks, texts and return code.
 */
#include "banks/http/common/EleReceipt.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/CBaseBank.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"

constexpr EleReceiptProcedure kHbbReceipts{};  // the procedure's defaults
// In this form a failure shows as RETCOD 1 with a return value of 0, and FILEZIP decides whether
// to download instead of naming a subfolder.
constexpr EleReceiptProcedure kBocReceipts = [] {
    EleReceiptProcedure v;
    v.emptyTrsTypeFails = false;
    v.fileZipIsSwitch = true;
    v.emptyFileNameText = "请求报文中FILENAME为空";
    v.nameInMessage = true;
    v.alwaysZero = true;
    v.hideText = "<FILECONT>文件内容过大不显示</FILECONT>";
    return v;
}();

namespace {

// out must be non-null, because success and failure both fill it. With alwaysZero the returned 0
// says nothing about the outcome, which then stands in RETCOD.
int Answer(const EleReceiptProcedure& procedure, int result, const std::string& errmsg, const std::string& fileName,
           const std::string& content, char** out) {
    const std::string envelope = EleReceiptEnvelope(result == 0 ? "0" : "1", errmsg, fileName, content);
    WriteLog("[Response]:\r\n" + EleReceiptLogCopy(envelope, procedure.hideText));
    *out = CopyToHostBuffer(envelope);
    return procedure.alwaysZero ? 0 : result;
}

// Fetches and unpacks; 0 when the fetch step ran, 1 with the reason in errBuf.
int FetchReceipts(const EleReceiptProcedure& procedure, const EleReceiptRequest& request, const ReceiptFetch& fetch,
                  char* errBuf, int errLen) {
    if (request.trsType.empty() && procedure.emptyTrsTypeFails) {
        return FailCode(errBuf, errLen, "未设置文件传输方式");
    }
    const int route = DownloadConnectorOf(request.trsType);
    // Route 0 means no download: the step then just unpacks archives already lying in the folder.
    if (route != 0 && fetch(request.folder, request.remoteDir, route, errBuf, errLen) != 0) return 1;
    std::vector<std::string> files;
    ListRegularFiles(request.folder, files, false);
    for (const std::string& archive : files) {
        if (!EndsWith(archive, ".zip")) continue;
        char reason[512] = {};
        if (!UnzipFile(archive, request.folder, reason, sizeof reason)) {
            // Left in place: the next fetch tries it again.
            WriteLog("解压(" + archive + ")失败，原因：" + reason);
            continue;
        }
        if (std::remove(archive.c_str()) != 0) WriteLog("电子回单-删除文件" + archive + "失败");
    }
    return 0;
}

}  // namespace

// errmsg and fileName are escaped; content goes in raw, which suits Base64 because its alphabet
// has no characters that XML reserves.
std::string EleReceiptEnvelope(const std::string& retcod, const std::string& errmsg, const std::string& fileName,
                               const std::string& content) {
    return "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<KPXDATA>\r\n\t<RETCOD>" + retcod + "</RETCOD>\r\n\t<ERRMSG>" +
           XmlEscapeText(errmsg) + "</ERRMSG>\r\n\t<FILENAME>" + XmlEscapeText(fileName) +
           "</FILENAME>\r\n\t<FILECONT>" + content + "</FILECONT>\r\n</KPXDATA>";
}

std::string EleReceiptLogCopy(const std::string& envelope, const char* hideText) {
    // The element is taken with its tags, as the comparison on the next line expects, so hideText
    // has to bring its own tags.
    const std::string element = GetKpxDataValue(envelope, "<FILECONT>", "</FILECONT>", true);
    if (element.empty() || element == "<FILECONT></FILECONT>") return envelope;
    return ReplaceAll(envelope, element, hideText);
}

// "/r" and "a" give "/r/a", as do "/r/" and "a"; an empty b returns a unchanged, so a missing
// FILEZIP means the folder itself.
std::string JoinReceiptPath(const std::string& a, const std::string& b) {
    if (b.empty()) return a;
    if (!a.empty() && a.back() == '/') return a + b;
    return a + "/" + b;
}

EleReceiptRequest EleReceiptRequestFrom(const std::string& message) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    EleReceiptRequest request;
    request.folder = params.Get("FLPATH");
    request.remoteDir = params.Get("DLPATH");
    request.trsType = params.Get("TRSTYP");
    request.fileName = KpxField(message, "FILENAME");
    request.fileZip = KpxField(message, "FILEZIP");
    return request;
}

int RunEleReceipt(const EleReceiptProcedure& procedure, const EleReceiptRequest& request, const ReceiptFetch& fetch,
                  char** out, char* userErrBuf, int userErrLen,
                  const std::function<void(const std::string&)>& clearOld) {
    // A form that answers only in RETCOD leaves the caller's buffer alone.
    char scratch[512] = {};
    // The steps below report into errBuf whichever form runs; with alwaysZero that is scratch,
    // whose fetch reason can still be copied into the envelope.
    char* errBuf = procedure.alwaysZero ? scratch : userErrBuf;
    const int errLen = procedure.alwaysZero ? static_cast<int>(sizeof scratch) : userErrLen;
    std::string fileName = request.fileName;
    if (procedure.emptyFileNameText && fileName.empty()) {
        SetErrorText(errBuf, errLen, procedure.emptyFileNameText);
        return Answer(procedure, 1, procedure.emptyFileNameText, fileName, "", out);
    }
    // Host names that enter a local path are single plain names.
    std::string refusal;
    if (!IsExactFileName(request.fileName, &refusal) ||
        (!request.fileZip.empty() && !IsPlainFileName(request.fileZip, &refusal))) {
        SetErrorText(errBuf, errLen, refusal);
        return Answer(procedure, 1, refusal, fileName, "", out);
    }
    if (!CreateDirectories(request.folder.c_str())) {
        SetErrorText(errBuf, errLen, "无法建立文件目录" + request.folder);
        const std::string text = procedure.nameInMessage ? "创建下载目录" + request.folder + "失败"
                                                         : "无法创建电子回单保存目录" + request.folder;
        return Answer(procedure, 1, text, fileName, "", out);
    }
    // Held until the function returns, so clearing, fetching, unpacking and reading happen under
    // one lock for this folder.
    ReceiptFolderLock lock(request.folder);
    // Runs before the presence test, so a file it removes is not counted as present.
    if (clearOld) clearOld(request.folder);
    // For folder "/r" and FILEZIP "a", the receipt is expected in "/r" when FILEZIP is a switch,
    // else in "/r/a".
    const std::string receiptFolder =
        procedure.fileZipIsSwitch ? request.folder : JoinReceiptPath(request.folder, request.fileZip);
    std::string found = fileName;
    const bool present = procedure.presenceTest && FindFileName(request.folder, found);
    if (!present) {
        // With FILEZIP as a switch and left empty, nothing is fetched and the search below runs on
        // the folder as it is.
        if (!procedure.fileZipIsSwitch || !request.fileZip.empty()) {
            if (FetchReceipts(procedure, request, fetch, errBuf, errLen) != 0) {
                if (procedure.nameInMessage) WriteLog(std::string("下载电子回单-失败，原因：") + errBuf);
                return Answer(procedure, 1, procedure.nameInMessage ? std::string(errBuf) : "下载电子回单失败",
                              fileName, "", out);
            }
        }
        // Starts again from the asked name, because the first search was given found and may have
        // changed it.
        found = fileName;
        if (!FindFileName(receiptFolder, found)) {
            SetErrorText(errBuf, errLen, "电子回单-" + fileName + "不存在");
            return Answer(procedure, 1,
                          procedure.nameInMessage ? "电子回单(" + fileName + ")文件不存在" : "电子回单文件不存在",
                          fileName, "", out);
        }
    }
    fileName = found;
    const std::string path = JoinReceiptPath(receiptFolder, fileName);
    const std::string shown = procedure.nameInMessage ? fileName : path;
    std::string data;
    if (!ReadRegularFile(path, data)) {
        SetErrorText(errBuf, errLen, "电子回单(" + path + ")读取失败");
        return Answer(procedure, 1,
                      procedure.nameInMessage ? "电子回单(" + shown + ")文件存在但读取失败 "
                                              : "电子回单(" + shown + ")读取失败",
                      fileName, "", out);
    }
    // Success also fills ERRMSG, so a host has to judge by RETCOD and not by an empty message.
    return Answer(procedure, 0, "电子回单(" + shown + ")读取成功", fileName, Base64Encode(data), out);
}

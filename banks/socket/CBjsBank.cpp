/*
 * Cuts outgoing messages down to their XML part, storing a file carried behind it first, and
 * serves receipt requests from a downloaded archive. Request clears expired files in FLPATH and
 * picks the path. DownloadReceipt lets ReadReceipt fetch the archive, find the file and encode it,
 * then has BuildReceiptAnswer write the result for success and failure alike. ReadReceipt hands
 * its reason over through errBuf, so that buffer is part of the data flow. Ordinary requests go on
 * to ApReplyFamily.
 */
#include "banks/socket/CBjsBank.h"

#include <exception>
#include <vector>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/socket/common/ReceiptAnswer.h"
#include "banks/socket/common/ReceiptRequest.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {
using NameCheck = ApReplyVariant::NameCheck;
// Built at compile time from the family's defaults with two settings changed; the constructor
// hands it to ApReplyFamily.
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.nameCheck = NameCheck::kNameThenFolder;
    v.logPrefix = "[PostRev Response]: \r\n";
    return v;
}();
const std::string kNameMarker = "file_name=";
const std::string kContentMarker = "file_content=";
const std::string kPartEnd = "\r\n\r\n";

// What follows marker in text, up to the next blank line or the end.
std::string MarkedPart(const std::string& text, const std::string& marker) {
    // The marker must be in text, as the caller checks, since npos plus its length would give a
    // wrong start. "file_name=a.txt", a blank line and "file_content=xyz" give "a.txt" and "xyz";
    // content that itself holds a blank line ends there.
    const std::size_t begin = text.find(marker) + marker.size();
    const std::size_t end = text.find(kPartEnd, begin);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}
}  // namespace

CBjsBank::CBjsBank(int connectType) : ApReplyFamily(connectType, kVariant) {}

bool CBjsBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, "处理发送报文错误 ",
        [&]() -> bool {
            const std::size_t end = message.find("</ap>");
            if (end == std::string::npos) {
                return Fail(errBuf, errLen, "发送给银行的报文节点格式错误，请检查！");
            }
            // The 5 is the length of "</ap>", so the closing tag stays and what follows it is not
            // sent.
            std::string text = message.substr(0, end + 5);
            if (message.find(kNameMarker) != std::string::npos && message.find(kContentMarker) != std::string::npos) {
                // The markers are looked up in the full message, as the cut text may no longer
                // hold them. The file is stored before the send, and a failed write ends the
                // request with nothing sent.
                if (!WriteHostFile(MarkedPart(message, kNameMarker), MarkedPart(message, kContentMarker), errBuf,
                                   errLen)) {
                    return false;
                }
            }
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", text));
            return CBaseBank::PreRequestSendDataHandle(text, errBuf, errLen);
        });
}

int CBjsBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    ClearExpiredFiles(ThreadContextMap::ParametersOrEmpty().Get("FLPATH"), nullptr, 0);
    if (IsReceiptRequest(message)) return DownloadReceipt(message ? message : "", out, errBuf, errLen);
    return ApReplyFamily::Request(header, message, out, errBuf, errLen);
}

int CBjsBank::DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string zipName = KpxField(message, "ZIPNAM");
    const std::string fileName = KpxField(message, "FILNAM");
    // Old text has to go, because ReadReceipt's caller copies errBuf into ERRMSG on success as
    // well as on failure.
    SetErrorText(errBuf, errLen, "");
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("下载回单失败，错误原因："), 1, [&]() -> int {
        std::string content;
        if (ReadReceipt(zipName, fileName, content, errBuf, errLen)) {
            BuildReceiptAnswer("0", errBuf ? errBuf : "", fileName, content, out);
            return 0;
        }
        // The host gets an answer with the reason in this case too, along with the return value 1.
        const std::string reason = errBuf ? errBuf : "";
        BuildReceiptAnswer("1", "下载回单失败，错误原因：" + reason, fileName, "", out);
        return 1;
    });
}

bool CBjsBank::ReadReceipt(const std::string& zipName, const std::string& fileName, std::string& content,
                           char* errBuf, int errLen) {
    // The archive name becomes a path in FLPATH and must be a plain file name. fileName is only
    // compared with listed paths, never joined to one, so it may hold folders.
    if (!CheckPlainFileName(zipName, errBuf, errLen)) return false;
    const std::string folder = ThreadContextMap::ParametersOrEmpty().Get("FLPATH");
    if (!FetchReceiptArchive(zipName, folder, folder, errBuf, errLen)) return false;
    // Paths here are "/"-separated; a receipt name written with "\" matches them all the same.
    const std::string wanted = ReplaceAll(fileName, "\\", "/");
    std::vector<std::string> files;
    ListRegularFiles(folder, files, true);
    std::string found;
    for (const std::string& path : files) {
        if (ToUpper(path).find(wanted) != std::string::npos) {
            found = path;
            break;
        }
    }
    // An empty fileName is found in every path, so the loop would pick the first file; the second
    // test refuses it.
    if (found.empty() || fileName.empty()) {
        const std::string text = "电子回单文件" + fileName + "不存在";
        WriteLog("[DownloadReceipt]: " + text);
        return Fail(errBuf, errLen, text);
    }
    std::string bytes;
    if (!ReadRegularFile(found, bytes)) {
        return Fail(errBuf, errLen, "读取文件[" + found + "]失败");
    }
    content = Base64Encode(bytes);
    return true;
}

void CBjsBank::BuildReceiptAnswer(const std::string& code, const std::string& message, const std::string& fileName,
                                  const std::string& content, char** out) {
    // The host gets the name without its folders: "A\B\r1.pdf" becomes "r1.pdf", and a name
    // without a backslash stays whole. A "/" is not taken as a separator here.
    const std::string shortName = fileName.substr(fileName.find_last_of('\\') == std::string::npos
                                                      ? 0
                                                      : fileName.find_last_of('\\') + 1);
    const std::string answer = BuildRootKpxAnswer(
        {{"RETCOD", code}, {"ERRMSG", message}, {"FILNAM", shortName}, {"FILCOT", content}});
    if (out) *out = CopyToHostBuffer(answer);
}

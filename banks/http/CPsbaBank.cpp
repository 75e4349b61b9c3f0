/*
 * Moves files alongside bank messages, with FILEFLAG choosing the route. With "1" the send hook
 * uploads the file first and the message follows once that has worked. With "2" Request turns to
 * DownloadFile, which fetches the file, stores it locally and answers from it without the base
 * pipeline. Other values send the message with no transfer. Both file routes check the name before
 * they open a transfer.
 */
#include "banks/http/CPsbaBank.h"

#include <exception>
#include <string>

#include "banks/common/BankSteps.h"
#include "banks/common/KpxDataCut.h"
#include "banks/http/common/HookTexts.h"
#include "channels/CTransFile.h"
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

namespace {

// Throws TException with the step's text; the content is the Base64 of the file.
std::string FetchFile(const std::string& fileName, char* errBuf, int errLen) {
    std::string refusal;
    // The name comes from the request and is joined to the folder below, so it is checked before a
    // folder is created or a connection opened.
    if (!IsPlainFileName(fileName, &refusal)) throw TException(refusal);
    const std::string folder = ThreadContextMap::RequiredParameters().Get("FLPATH");
    if (!CreateDirectories(folder.c_str())) {
        throw TException("无法建立FLPATH配置的文件目录，请查看文件目录配置的驱动器是否存在");
    }
    CTransFile transfer;
    if (!transfer.InitConnectInfo(errBuf, errLen)) throw TException(errBuf);
    // A slash is added just where the folder lacks one: "D:/rcv" and "D:/rcv/" both give
    // "D:/rcv/a.pdf" for the file "a.pdf".
    const std::string local = (!folder.empty() && folder.back() == '/' ? folder : folder + "/") + fileName;
    if (!transfer.DownLoadFile(errBuf, fileName, local, errLen)) throw TException(errBuf);
    // A transfer that reports success may still leave no file, so the disk is asked before
    // reading.
    if (!FileExists(local)) throw TException("文件[" + local + "]不存在，可能下载失败！");
    std::string data;
    if (!ReadWholeFile(local, data, "rb")) throw TException("读取文件[" + local + "]失败！");
    return Base64Encode(data);
}

// With FILEFLAG "1", FILCOT written as FILNAM over the thread's transfer; false with the
// reason in errBuf.
bool UploadFlaggedFile(const std::string& message, char* errBuf, int errLen) {
    if (KpxField(message, "FILEFLAG") == "1") {
        const std::string fileName = KpxField(message, "FILNAM");
        const std::string content = KpxField(message, "FILCOT");
        // Empty content is refused like an empty name, so an empty file cannot be uploaded this
        // way.
        if (fileName.empty() || content.empty()) {
            return Fail(errBuf, errLen, "文件名或文件内容为空");
        }
        std::string refusal;
        if (!IsPlainFileName(fileName, &refusal)) {
            return Fail(errBuf, errLen, refusal);
        }
        CTransFile transfer;
        if (!transfer.InitConnectInfo(errBuf, errLen)) return false;
        if (!transfer.WriteFile(errBuf, content.data(), static_cast<int>(content.size()), fileName, errLen)) {
            return false;
        }
    }
    return true;
}

}  // namespace

CPsbaBank::CPsbaBank(int connectType) : CBaseBank(connectType) {}

int CPsbaBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string messageText = message ? message : "";
    if (KpxField(messageText, "FILEFLAG") != "2") return CBaseBank::Request(header, message, out, errBuf, errLen);
    // The base pipeline is not run for a download, so the request is logged here.
    WriteLog(LogLine(std::string("[Request]: ") + (header ? header : "") + "\r\n", messageText));
    return DownloadFile(header, message, out, errBuf, errLen);
}

int CPsbaBank::DownloadFile(const char* /*header*/, const char* message, char** out, char* errBuf, int errLen) {
    const std::string fileName = KpxField(message ? message : "", "FILNAM");
    std::string retcod = "0";
    std::string content;
    std::string failure;
    try {
        content = FetchFile(fileName, errBuf, errLen);
    } catch (...) {
        // ThrownText has to be called inside the handler, while the exception is still current.
        // Catching everything keeps a failed fetch from escaping, and its text goes into the
        // answer instead.
        failure = ThrownText();
    }
    if (!failure.empty()) {
        retcod = "1";
        content.clear();
        // The reason goes to errBuf as well as into ERRMSG, although the method still returns 0.
        SetErrorText(errBuf, errLen, failure);
    }
    // The name and the reason are escaped because they may hold "&" or "<", which would break the
    // XML. Base64 text contains neither and goes in as it is.
    const std::string answer = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<root>\r\n<KPXDATA>\r\n<RETCOD>" + retcod +
                               "</RETCOD>\r\n<FILNAM>" + XmlEscapeText(fileName) + "</FILNAM>\r\n<FILCOT>" + content +
                               "</FILCOT>\r\n<ERRMSG>" + XmlEscapeText(failure) + "</ERRMSG>\r\n</KPXDATA>\r\n</root>";
    if (out) *out = CopyToHostBuffer(answer);
    return 0;
}

bool CPsbaBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, httpframe::kSendCatch,
        [&]() -> bool {
            // The upload comes first: it needs the fields of the uncut message, and its failure
            // keeps the message from being sent.
            if (!UploadFlaggedFile(message, errBuf, errLen)) return false;
            std::string wire;
            // A message without a block leaves nothing to cut and is sent unchanged.
            if (!CutKpxDataBlock(message, wire)) wire = message;
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", wire));
            return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
        });
}

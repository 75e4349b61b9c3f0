/*
 * Leaves normal traffic to BodyFileFamily and answers receipt requests from the file transfer
 * alone. Request branches on FILEFLAG; DownloadReceipt calls ReadReceipt for the name and bytes
 * and turns either outcome into a KPXDATA answer. The caller therefore has to read RETCOD, because
 * the receipt path returns 0 even when the download failed.
 */
#include "banks/socket/CMybBank.h"

#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/FileContentMask.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {
constexpr BodyFileVariant kVariant = [] {
    BodyFileVariant v;
    v.readsReportFlag = false;
    v.recordInBase64 = true;
    v.convertsLog = true;
    return v;
}();
}  // namespace

CMybBank::CMybBank(int connectType) : BodyFileFamily(connectType, kVariant) {}

bool CMybBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return SendWithZeroHead(message, errBuf, errLen);
}

int CMybBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string text = message ? message : "";
    if (KpxField(text, "FILEFLAG") != "2") {
        return BodyFileFamily::Request(header, message, out, errBuf, errLen);
    }
    std::string logged = text;
    // Just the log copy is converted; DownloadReceipt still gets the text as the host sent it.
    if (ThreadContextMap::ParametersOrEmpty().Get("RESCOD") == "UTF8") ConvertRequestLogText(logged);
    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", logged));
    return DownloadReceipt(text, out, errBuf, errLen);
}

bool CMybBank::ReadReceipt(const std::string& message, std::string& fileName, std::string& bytes, char* errBuf,
                           int errLen) {
    fileName = KpxField(message, "FILNAM");
    const std::string date = KpxField(message, "ELEDAT");
    if (fileName.empty()) {
        return Fail(errBuf, errLen, "FILNAM字段为空");
    }
    if (date.empty()) {
        return Fail(errBuf, errLen, "sEleDate字段为空");
    }
    // Both values become parts of the remote path, and the name also part of the local one, so
    // neither may carry path parts of its own.
    if (!CheckPlainFileName(fileName, errBuf, errLen) || !CheckPlainFileName(date, errBuf, errLen)) return false;
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string folder = params.Get("FLPATH");
    if (!CreateDirectories(folder.c_str())) {
        return Fail(errBuf, errLen, "无法建立FLPATH配置的本地文件目录，请查看文件目录配置的驱动器是否存在");
    }
    const std::string local = JoinLocalPath(folder, fileName);
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    // With DLPATH "/r", ELEDAT "d" and FILNAM "a.pdf" the remote file is "/r/d/a.pdf", while the
    // local copy lies directly in FLPATH without the date.
    if (!trans.DownLoadFileByPath(errBuf, params.Get("DLPATH") + "/" + date + "/" + fileName, local, errLen)) {
        return false;
    }
    if (!ReadWholeFile(local, bytes, "rb")) {
        return Fail(errBuf, errLen, "读取文件" + local + "失败，可能下载失败");
    }
    return true;
}

int CMybBank::DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    std::string answer;
    Guarded(errBuf, errLen, ThrownTexts::Unprefixed(), false, [&] {
        // Clears text left from before, so that the failure answer below cannot show an old
        // reason.
        SetErrorText(errBuf, errLen, "");
        std::string fileName;
        std::string bytes;
        if (ReadReceipt(message, fileName, bytes, errBuf, errLen)) {
            answer = "<KPXDATA><RETCOD>0</RETCOD>\r\n<FILNAM>" + XmlEscapeText(fileName) + "</FILNAM>\r\n<FILCOT>" +
                     Base64Encode(bytes) + "</FILCOT>\r\n</KPXDATA>";
        }
        return true;
    });
    // An empty answer is the one sign of failure, whether ReadReceipt returned false or something
    // was thrown, which is why the result of Guarded is not looked at.
    if (answer.empty()) {
        answer = "<KPXDATA><RETCOD>1</RETCOD><ERRMSG>电子回单下载失败：" + XmlEscapeText(errBuf ? errBuf : "") +
                 "</ERRMSG></KPXDATA>";
    }
    WriteLog(LogLine("[Response]: \r\n", MaskElementContents(answer, {"FILCOT"}, "文件内容日志中不显示")));
    *out = CopyToHostBuffer(answer);
    return 0;
}

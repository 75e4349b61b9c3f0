/*
 * Answers listed receipt requests from a local folder and turns to the bank only when the file is
 * not there. Request offers the message to the shared download runner with FetchReceipt as its
 * callback, and uses the base class when the runner declines. FetchReceipt prepares the folders
 * and the file; ReadReceiptRecord then searches the folder again, so a download shows its success
 * by the file being there. From that point a missing or unreadable receipt is told in RETCOD, with
 * a return of 0.
 */
#include "banks/http/CWsbBank.h"

#include <cstdio>

#include "banks/common/BankFileTransfer.h"
#include "banks/http/common/ListedDownload.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVScClient.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

CWsbBank::CWsbBank(int connectType) : CBaseBank(connectType) {}

int CWsbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    int result = 0;
    const auto fetch = [&](const std::string& text) { return FetchReceipt(text, out, errBuf, errLen); };
    if (httpframe::RunListedDownload(*this, header, message, fetch, result, errBuf, errLen)) return result;
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

int CWsbBank::FetchReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string fileName = KpxField(message, "FILENAME");
    const std::string remoteDir = KpxField(message, "SERVPATH");
    const QVProperty params = ThreadContextMap::RequiredParameters();
    if (fileName.empty()) return FailCode(errBuf, errLen, "传入的文件名或者文件夹名为空,请检查参数");
    std::string refusal;
    // Both values become parts of local paths below, so they are checked before the first join.
    if (!IsPlainFileName(fileName, &refusal) || !IsPlainPathValue("BNKTYP", params.Get("BNKTYP"), &refusal)) {
        return FailCode(errBuf, errLen, refusal);
    }
    const std::string data = JoinLocalPath(QVScClient::GetConfig("LocalFile.RootDir"), "Data");
    const std::string errorFolder = JoinLocalPath(data, "error");
    const std::string folder = JoinLocalPath(data, params.Get("BNKTYP"));
    // The error folder is needed only for a receipt that cannot be read, so failing to create it
    // is logged and the request goes on. The download folder is indispensable.
    if (!CreateDirectories(errorFolder.c_str())) WriteLog("电子回单--无法建立文件目录:" + errorFolder);
    if (!CreateDirectories(folder.c_str())) {
        return FailCode(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    }
    const std::string transType = params.Get("TRSTYP");
    // A transfer type is required even when the receipt already lies in the folder.
    if (transType.empty()) return FailCode(errBuf, errLen, "未设置文件传输方式");
    const int kind = DownloadConnectorOf(transType);

    std::string answer = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT>";
    std::string found = fileName;
    // The order of the conditions matters: the bank is contacted only when the file is missing and
    // the transfer type has a connector. A failed download is just logged, because the record
    // built next reports the missing file.
    if (!FindNameIgnoringCase(folder, found) && kind != 0 &&
        DownloadFromBank(folder, remoteDir, kind, errBuf, errLen) != 0) {
        WriteLog(std::string("电子回单-下载失败：") + errBuf);
    }
    answer += ReadReceiptRecord(fileName, folder, errBuf, errLen);
    answer += "\r\n</ROOT>";
    WriteLog("[Response]:\r\n" + answer);
    if (out) *out = CopyToHostBuffer(answer);
    return 0;
}

std::string CWsbBank::ReadReceiptRecord(const std::string& name, const std::string& folder, char* errBuf,
                                        int errLen) {
    std::string found = name;
    std::string record;
    std::string text;
    if (!FindNameIgnoringCase(folder, found)) {
        text = "电子回单文件[" + name + "]不存在";
        record = BuildReceiptRecord("1", text, name, "");
    } else {
        const std::string path = JoinLocalPath(folder, found);
        std::string bytes;
        if (ReadRegularFile(path, bytes)) {
            text = "电子回单(" + found + ")读取成功";
            record = BuildReceiptRecord("0", text, path, Base64Encode(bytes));
            // The bytes are already encoded in the record, so the file can go. If the deletion
            // fails, the file stays and answers the next request for its name without a download.
            if (std::remove(path.c_str()) != 0) WriteLog("电子回单-删除文件" + path + "失败");
        } else {
            text = "电子回单(" + found + ")读取失败";
            record = BuildReceiptRecord("1", text, path, "");
            // A file already in the error folder is kept.
            const std::string errorFolder = JoinLocalPath(GetFolderFromPath(folder), "error");
            if (!MoveFileToFolder(path, errorFolder)) WriteLog("电子回单-移动文件" + found + "到目标目录失败");
        }
    }
    // The text is set on success too, and replaces what a failed download left in errBuf.
    SetErrorText(errBuf, errLen, text);
    return record;
}

std::string CWsbBank::BuildReceiptRecord(const std::string& code, const std::string& text, const std::string& path,
                                         const std::string& content) {
    // The path is cut to its last component, so the host does not see the local folder. The
    // content goes in unescaped because it is Base64 or empty.
    return "<KPXDATA>\r\n\t<RETCOD>" + code + "</RETCOD>\r\n\t<ERRMSG>" + XmlEscapeText(text) +
           "</ERRMSG>\r\n\t<FILNAM>" + XmlEscapeText(LastPathComponent(path)) + "</FILNAM>\r\n\t<FILCOT>" + content +
           "</FILCOT>\r\n</KPXDATA>";
}

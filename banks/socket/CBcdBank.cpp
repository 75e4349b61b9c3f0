/*
 * Sends ordinary requests through the base exchange behind a type-code head and answers receipt
 * requests from a local folder. Request separates the two. For a receipt, DownloadReceipt prepares
 * the folders and downloads when the name is not there yet; ReadReceiptFile then turns the file
 * into answer fields and removes it. The paths share no state, and a receipt's outcome travels in
 * RETCOD.
 */
#include "banks/socket/CBcdBank.h"

#include <cstdio>
#include <exception>

#include "banks/common/BankFileTransfer.h"
#include "banks/common/FileContentMask.h"
#include "banks/socket/common/ReceiptAnswer.h"
#include "banks/socket/common/ReceiptRequest.h"
#include "banks/socket/common/SocketSetup.h"
#include "banks/socket/common/TypeCodeHead.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {
using Fields = std::vector<std::pair<std::string, std::string>>;

// The order of the fields matters: DownloadReceipt takes the second one, ERRMSG, as the text for
// errBuf.
Fields Item(const std::string& code, const std::string& text, const std::string& path, const std::string& content) {
    return {{"RETCOD", code}, {"ERRMSG", text}, {"FILNAM", LastPathComponent(path)}, {"FILCOT", content}};
}
}  // namespace

CBcdBank::CBcdBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(*this, [] { return TenDigitHeadRev(false); });
}

int CBcdBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    if (IsReceiptRequest(message)) return DownloadReceipt(message ? message : "", out, errBuf, errLen);
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

bool CBcdBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        message = TypeCodeFrame(message, HasFileFlag(message) ? "10" : "00");
        return true;
    })) return false;
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}

bool CBcdBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    // A reply of exactly two characters is accepted and passes an empty body on; substr(2) on a
    // shorter one would throw or lose the type code's meaning.
    if (reply.size() < 2) throw TException("银行返回报文格式有误。");
    return CBaseBank::PostRequestRevDataHandle(reply.substr(2), out, errBuf, errLen);
}

int CBcdBank::DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    std::string name = KpxField(message, "FILNAM");
    const std::string data = JoinLocalPath(QVScClient::GetConfig("LocalFile.RootDir"), "Data");
    const std::string folder = JoinLocalPath(data, GetBankType());
    const std::string errorFolder = JoinLocalPath(data, "error");
    if (name.empty()) {
        return FailCode(errBuf, errLen, "传入的文件名为空,请检查参数");
    }
    // The bank type becomes a folder name, so it is checked before that folder is created.
    if (!CheckPlainPathValue("BNKTYP", GetBankType(), errBuf, errLen)) return 1;
    if (!CreateDirectories(errorFolder.c_str())) WriteLog("电子回单--无法建立文件目录:" + errorFolder);
    if (!CreateDirectories(folder.c_str())) {
        return FailCode(errBuf, errLen, "无法建立文件目录，请查看文件目录配置的驱动器是否存在");
    }
    const std::string transType = ThreadContextMap::ParametersOrEmpty().Get("TRSTYP");
    if (transType.empty()) {
        return FailCode(errBuf, errLen, "未设置文件传输方式");
    }
    Fields fields;
    // From here on a failure is reported to the host as an answer with RETCOD "1" and the method
    // returns 0; the setup failures above return without an answer.
    if (!CheckPlainFileName(name, errBuf, errLen)) {
        fields = Item("1", errBuf ? errBuf : "", name, "");
    } else {
        const int kind = DownloadConnectorOf(transType);
        std::string found = name;
        // The search works on a copy, because it may change the spelling and name is still needed
        // as the host wrote it. The download's own result is dropped: ReadReceiptFile looks in the
        // folder again and reports a file that is still missing.
        if (kind != 0 && !FindNameIgnoringCase(folder, found)) {
            char ignored[512] = {0};
            DownloadFromBank(folder, "", kind, ignored, sizeof ignored);
        }
        fields = ReadReceiptFile(name, folder, errorFolder);
        SetErrorText(errBuf, errLen, fields[1].second);
    }
    const std::string answer = BuildRootKpxAnswer(fields);
    WriteLog("[Response]:\r\n" + MaskElementContents(answer, {"FILCOT"}));
    *out = CopyToHostBuffer(answer);
    return 0;
}

Fields CBcdBank::ReadReceiptFile(std::string& name, const std::string& folder, const std::string& errorFolder) {
    if (!FindNameIgnoringCase(folder, name)) return Item("1", "电子回单文件[" + name + "]不存在", name, "");
    const std::string path = JoinLocalPath(folder, name);
    std::string bytes;
    if (!ReadRegularFile(path, bytes)) {
        // An unreadable file is moved out of the folder, so the next request finds the name
        // missing and can download it afresh.
        const std::string target = JoinLocalPath(errorFolder, name);
        if (!RenameFile(path, target)) WriteLog("电子回单-移动文件" + name + "到目标目录失败");
        return Item("1", "电子回单(" + name + ")读取失败", path, "");
    }
    Fields fields = Item("0", "电子回单(" + name + ")读取成功", path, Base64Encode(bytes));
    // The content is already encoded in fields, so the file can go. A failed deletion is only
    // logged, and the next request would be answered from the same copy.
    if (std::remove(path.c_str()) != 0) WriteLog("电子回单-删除文件" + path + "失败");
    return fields;
}

}  // namespace Norvabank

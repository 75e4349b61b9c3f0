/*
 * Recognises receipt requests by their business type and fetches the archive that holds the
 * receipts. The download, the check for the local copy and the unpacking run in that order, and
 * the first failure ends the work.
 */
#include "banks/socket/common/ReceiptRequest.h"

#include "banks/common/BankFileTransfer.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"

bool IsReceiptRequest(const char* message) {
    // A null message is read as an empty one.
    const std::string busType = KpxField(message ? message : "", "BUSTYP");
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), busType);
}

bool FetchReceiptArchive(const std::string& zipName, const std::string& folder, const std::string& into,
                         char* errBuf, int errLen) {
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    const std::string local = JoinLocalPath(folder, zipName);
    const std::string remote = ThreadContextMap::ParametersOrEmpty().Get("ELEPTH") + "/" + zipName;
    if (!trans.DownLoadFileByPath(errBuf, remote, local, errLen)) return false;
    // A transfer reported as successful is not taken as proof that the copy exists.
    if (!FileExists(local)) {
        return Fail(errBuf, errLen, "读取文件[" + local + "]失败，原因：文件不存在，可能下载失败");
    }
    // Zeroed so that the text below stays well formed even if no reason is written.
    char unzipError[256] = {0};
    if (!UnzipFile(local, into, unzipError, sizeof unzipError)) {
        const std::string text = "解压文件(" + local + ")失败，原因：" + unzipError;
        WriteLog("[DownloadReceipt]: " + text);
        return Fail(errBuf, errLen, text);
    }
    return true;
}

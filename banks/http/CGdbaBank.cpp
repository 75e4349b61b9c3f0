/*
 * Splits requests by ELREFLAG: "1" starts a receipt download, anything else takes the base class's
 * way, with the two hooks here supplying the URL, the content type and the form field. For
 * receipts, DownloadEleReceipt reads the request and gives RunReceiptBatch a callback, through
 * which DownloadEleFiles copies the files into the batch's work folder. The remote root comes from
 * the calling thread's parameters.
 */
#include "banks/http/CGdbaBank.h"

#include <vector>

#include "banks/http/common/EleReceipt.h"
#include "banks/http/common/ReceiptBatch.h"
#include "banks/http/common/SaveLogin.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

CGdbaBank::CGdbaBank(int connectType) : CBaseBank(connectType) {}
CGdbaBank::CGdbaBank() = default;

int CGdbaBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}

int CGdbaBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    // A null message counts as empty and so carries no flag; the base class still gets the
    // caller's own pointers.
    const std::string msg = message ? message : "";
    if (KpxField(msg, "ELREFLAG") != "1") return CBaseBank::Request(header, message, out, errBuf, errLen);
    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", msg));
    return DownloadEleReceipt(msg, out, errBuf, errLen);
}

QVProperty CGdbaBank::PreRequestParmHandle() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    // This writes to the thread's own parameters, not to a copy, so the values stay after the
    // request. CMDSTR is set from URLPRM and not appended to, so a second run gives the same
    // result.
    context->parameters.Set("CMDSTR", context->parameters.Get("URLPRM"));
    context->parameters.Set("CTNTYP", "application/x-www-form-urlencoded");
    return context->parameters;
}

bool CGdbaBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // The bank reads the host's XML as it is, unencoded.
    std::string wire = "cgb_data=" + message;
    return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
}

namespace {
constexpr ReceiptBatchVariant kGdbaBatch{};  // the family's defaults
}  // namespace

int CGdbaBank::DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // Without it the remote folder would be /ACTNBR/ELEDAT at the top of the file system.
    if (params.Get("ELRPTH").empty()) {
        return FailCode(errBuf, errLen, "银行接口个性化参数ELRPTH为空");
    }
    const ReceiptBatchRequest request = ReadReceiptBatchRequest(message, params);
    // The callback holds request by reference and must not be used after this method returns.
    const ReceiptBatchFetch fetch = [&](CTransFile& transfer, const ReceiptBatchFolders& folders, char* buf, int len) {
        return DownloadEleFiles(transfer, folders, request.account, request.date, request.fileName, buf, len);
    };
    return RunReceiptBatch(kGdbaBatch, request, fetch, out, errBuf, errLen);
}

int CGdbaBank::DownloadEleFiles(CTransFile& transfer, const ReceiptBatchFolders& folders, const std::string& account,
                                const std::string& date, const std::string& fileName, char* errBuf, int errLen) {
    // ELRPTH "/in", account "A1" and date "D1" give "/in/A1/D1".
    const std::string remoteDir = ThreadContextMap::ParametersOrEmptyRef().Get("ELRPTH") + "/" + account + "/" + date;
    // Without a file name the whole folder for that account and date is fetched.
    if (fileName.empty()) {
        if (!transfer.DownLoadDirByPath(remoteDir, folders.work, errBuf, errLen)) {
            WriteLog("下载远程目录下的电子回单文件失败");
            return -1;
        }
        WriteLog("下载远程目录下的电子回单文件成功");
        return 0;
    }
    // The folder is listed first to tell a file that is not there, which gives 1, from a failed
    // listing or transfer, which gives -1.
    std::vector<std::string> names;
    if (!transfer.ListDirectory(names, remoteDir, 1, errBuf, errLen)) return -1;
    for (const std::string& listed : names) {
        // The entry goes through ListedName before the comparison, while the paths below are built
        // from the requested name. The first match ends the search.
        if (ListedName(listed) != fileName) continue;
        if (!transfer.DownLoadFile(errBuf, remoteDir + "/" + fileName, JoinReceiptPath(folders.work, fileName),
                                   errLen)) {
            WriteLog("下载电子回单文件" + fileName + "失败，原因：" + errBuf);
            return -1;
        }
        WriteLog("下载电子回单文件" + fileName + "成功");
        return 0;
    }
    return 1;
}

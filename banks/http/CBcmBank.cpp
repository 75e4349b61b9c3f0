/*
 * Runs ordinary requests through the base pipeline and answers receipt requests from nested
 * archives on a file server. Request tells the two apart; DownloadEleReceipt settles customer,
 * date and account and lets RunReceiptBatch drive the work, which gets its files through a
 * callback to DownloadEleFiles. That method fetches the customer's archive of the day, unpacks it
 * into the work folder, then unpacks the account's archive found inside.
 */
#include "banks/http/CBcmBank.h"

#include <algorithm>
#include <vector>

#include "banks/http/common/EleReceipt.h"
#include "banks/http/common/ReceiptBatch.h"
#include "banks/http/common/SaveLogin.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"
#include "security/Compression.h"

namespace {

// The first name that contains mark and ends in ".zip".
bool FirstArchive(const std::vector<std::string>& names, const std::string& mark, std::string* found) {
    // The first fitting name wins, so the caller's sort decides between several archives. Without
    // a match, *found stays untouched.
    for (const std::string& name : names) {
        if (name.find(mark) != std::string::npos && EndsWith(name, ".zip")) {
            *found = name;
            return true;
        }
    }
    return false;
}

}  // namespace

CBcmBank::CBcmBank(int connectType) : CBaseBank(connectType) {}

int CBcmBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}

int CBcmBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    // Done before the branch below, so both kinds of request find DLPATH filled from ELEPTH when
    // it was empty. A thread without a context goes on without it.
    if (CThreadContext* context = ThreadContextMap::FindCurrent()) {
        if (context->parameters.Get("DLPATH").empty()) {
            context->parameters.Set("DLPATH", context->parameters.Get("ELEPTH"));
        }
    }
    const std::string msg = message ? message : "";
    if (KpxField(msg, "ELREFLAG") != "1") return CBaseBank::Request(header, message, out, errBuf, errLen);
    WriteLog(LogLine("[Request]: " + std::string(header ? header : "") + "\r\n", msg));
    return DownloadEleReceipt(msg, out, errBuf, errLen);
}

namespace {
constexpr ReceiptBatchVariant kBcmBatch = [] {
    ReceiptBatchVariant v;
    // The declaration names UTF-8 and so has to change together with utf8Answer.
    v.declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    v.flowAndListFile = true;
    v.utf8Answer = true;
    v.missingText = "电子回单pdf文件";
    v.deleteText = "删除pdf回单文件";
    v.logItemThatNoLongerFits = false;
    return v;
}();
}  // namespace

int CBcmBank::DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    ReceiptBatchRequest request = ReadReceiptBatchRequest(message, params);
    const std::string customer = params.Get("CUSTNO");
    // A configured CUSTNO takes precedence over the customer in the request, as the archive search
    // goes by this value.
    if (!customer.empty()) request.customer = customer;
    const std::string date = request.date;
    // Archive names are searched with the date undashed: "2024-03-05" becomes "20240305".
    request.date = ReplaceAll(date, "-", "");
    if (!date.empty() && request.date.empty()) request.date = date;  // "--": refused as a folder name
    const ReceiptBatchFetch fetch = [&](CTransFile& transfer, const ReceiptBatchFolders& folders, char* buf, int len) {
        return DownloadEleFiles(transfer, folders, request.customer, request.date, request.account, buf, len);
    };
    return RunReceiptBatch(kBcmBatch, request, fetch, out, errBuf, errLen);
}

// With customer "C7", date "20240305" and account "6222", the remote folder is searched for a zip
// name containing "C7_20240305", and the unpacked files for one containing "6222_20240305".
int CBcmBank::DownloadEleFiles(CTransFile& transfer, const ReceiptBatchFolders& folders, const std::string& customer,
                               const std::string& date, const std::string& account, char* errBuf, int errLen) {
    const std::string remoteDir = ThreadContextMap::ParametersOrEmptyRef().Get("ELEPTH");
    std::vector<std::string> names;
    if (!transfer.ListDirectory(names, remoteDir, 1, errBuf, errLen)) return -1;
    for (std::string& name : names) name = ListedName(name);
    // Sorted so that the choice does not depend on the order in which the server lists its files.
    std::sort(names.begin(), names.end());
    std::string name;
    if (!FirstArchive(names, customer + "_" + date, &name)) return 1;
    const std::string daily = JoinReceiptPath(folders.work, name);
    if (!transfer.DownLoadFileByPath(errBuf, remoteDir + "/" + name, daily, errLen)) {
        WriteLog(errBuf);
        return -1;
    }
    WriteLog("下载文件" + name + "成功");
    if (!UnzipFile(daily, folders.work, errBuf, errLen)) {
        WriteLog(errBuf);
        // An archive that cannot be unpacked is moved out of the work folder to the error folder,
        // after the reason has been logged.
        MoveToErrorFolder(daily, folders.archiveError);
        return -1;
    }
    WriteLog("解压缩文件" + daily + "成功");
    std::vector<std::string> files;
    // The list is taken once, after the outer archive is unpacked. That archive lies in the same
    // folder and is passed over unless its own name fits the account and date.
    ListRegularFiles(folders.work, files, true);
    std::sort(files.begin(), files.end());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string inner = GetFileNameFromPath(files[i]);
        if (inner.find(account + "_" + date) == std::string::npos || !EndsWith(inner, ".zip")) continue;
        if (!UnzipFile(files[i], folders.work, errBuf, errLen)) {
            WriteLog(errBuf);
            MoveToErrorFolder(files[i], folders.archiveError);
            return -1;
        }
        WriteLog("解压缩文件" + files[i] + "成功");
        // The first fitting archive ends the search; later ones for the same account and day are
        // not opened.
        return 0;
    }
    return 1;
}

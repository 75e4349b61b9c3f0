// CAbcuBank's local services: the request routing, electronic receipts from the local store
// and the check for an archive already fetched.
#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

#include "banks/common/BankFileTransfer.h"
#include "banks/socket/CAbcuBank.h"
#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/ReceiptFolderLock.h"
#include "channels/CTransFile.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/ChildProcess.h"
#include "security/Compression.h"

namespace {

// ROOT is left open here; GetLocalReceipts adds the records or an error record and then closes it.
const char* const kAnswerStart = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<ROOT>";

// One file's result as a KPXDATA element: RETCOD "0" carries FILCOT, any other code carries
// ERRMSG, never both. The content goes in unescaped because callers pass Base64 text or nothing;
// names and error texts are escaped, since they may hold & or <.
std::string Record(const std::string& retcod, const std::string& content, const std::string& errmsg,
                   const std::string& fileName, const std::string& total) {
    std::string record = "<KPXDATA><RETCOD>" + retcod + "</RETCOD><FILNAM>" + XmlEscapeText(fileName) +
                         "</FILNAM><TOTNUM>" + total + "</TOTNUM>";
    record += retcod == "0" ? "<FILCOT>" + content + "</FILCOT>" : "<ERRMSG>" + XmlEscapeText(errmsg) + "</ERRMSG>";
    return record + "</KPXDATA>";
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?") != std::string::npos; }

// The first sub-folder of folder (by name) whose name holds part, letter case ignored.
bool FindFolderHolding(const std::string& folder, const std::string& part, std::string& found) {
    std::vector<std::string> folders;
    ListSubFolders(folder, folders);
    std::sort(folders.begin(), folders.end());
    for (const std::string& path : folders) {
        // An empty part would match the first folder; GetLocalReceipts turns away an empty account
        // or date before the search.
        if (ToUpper(LastPathComponent(path)).find(ToUpper(part)) != std::string::npos) {
            found = path;
            return true;
        }
    }
    return false;
}

// Host values that name folders of the store: one plain component without wildcards.
void CheckStoreName(const std::string& name) {
    std::string error;
    if (!IsPlainFileName(name, &error)) throw TException(error);
    // The date becomes part of the archive pattern in FetchReceiptArchives, where a * or ? would
    // match archives of other dates.
    if (HasWildcard(name)) throw TException("文件名[" + name + "]不合法:含有通配符");
}

// At most nine digits are taken, so the largest value, 999999999, fits a 32-bit int and stoi
// cannot overflow. Empty text, signs and blanks throw; "007" gives 7.
int ToDecimal(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw TException("CURNUM[" + text + "]不是十进制数");
    }
    return std::stoi(text);
}

}  // namespace

// Routes by the request's own fields: receipts first, then pieces of a local detail file, then the
// archive check, and the rest to the bank through the base class. Expired files are cleared before
// the routing, so requests answered locally clean up too.
int CAbcuBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    ClearExpiredFiles(params.Get("FLPATH"), nullptr, 0);
    ClearExpiredFiles(params.Get("ELREPT"), m_lastReceiptCleaning, nullptr, 0);
    const std::string text = message ? message : "";
    const std::string head = header ? header : "";
    const auto logRequest = [&] { WriteLog(LogLine("[Request]: " + head + "\r\n", text)); };
    if (KpxField(text, "ELREFLAG") == "1") {
        logRequest();
        return GetLocalReceipts(text, out, errBuf, errLen);
    }
    if (!KpxField(text, "FILENAME").empty() &&
        KpxField(text, "BUSETYPE") == "GETLOCALDTLFILE") {
        logRequest();
        return GetLocalDetailFile(text, out, errBuf, errLen);
    }
    if (QVProperty(head).Get("TRSCOD") == "GETELEBILLINFO") {
        logRequest();
        return CheckLocalBillArchive(header, message, out, errBuf, errLen);
    }
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

int CAbcuBank::CheckLocalBillArchive(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string start = GetStringBetween(message ? message : "", "<StartDate>", "</StartDate>", false);
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // CUSTNO C1 and StartDate 20240105 give C1*20240105*.zip, which C1_20240105_01.zip matches. An
    // empty start date or one with a wildcard could match other days' archives, so such a request
    // goes straight to the bank.
    if (!start.empty() && !HasWildcard(start)) {
        const std::string pattern = params.Get("CUSTNO") + "*" + start + "*.zip";
        std::vector<std::string> files;
        ListRegularFiles(params.Get("ELREPT"), files, false);
        for (const std::string& path : files) {
            if (!WildcardMatch(LastPathComponent(path).c_str(), pattern.c_str())) continue;
            // The answer only reports success: the archive is neither opened nor sent from here.
            const std::string answer = "<ap><RespCode>0000</RespCode><RespInfo></RespInfo></ap>";
            WriteLog(LogLine("[Response]:\r\n", answer));
            *out = CopyToHostBuffer(answer);
            return 0;
        }
    }
    return CBaseBank::Request(header, message, out, errBuf, errLen);
}

int CAbcuBank::GetLocalReceipts(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string account = KpxField(message, "ACTNBR");
    const std::string date = KpxField(message, "ELEDAT");
    // No answer has been begun yet, so this failure shows only in errBuf and the return code; a
    // throw inside the try below also gets a record in the answer.
    if (account.empty() || date.empty()) {
        return FailCode(errBuf, errLen, "请求报文ACTNBR或者ELEDAT为空");
    }
    std::string answer = kAnswerStart;
    int result = 0;
    // The store's date folders are deleted and unpacked again by a fetch: no request reads one
    // meanwhile, in this process or another.
    const std::string store = ThreadContextMap::ParametersOrEmpty().Get("ELREPT");
    CreateDirectories(store.c_str());
    ReceiptFolderLock lock(store);
    try {
        AppendReceipts(message, answer, errBuf, errLen);
    } catch (...) {
        // A throw becomes a last error record, behind any records already added, and result 1. An
        // unreadable file does not end up here: it has its own RETCOD "1" record and the result
        // stays 0.
        const std::string thrown = ThrownText();
        SetErrorText(errBuf, errLen, thrown);
        answer += Record("1", "", thrown, "", "0");
        result = 1;
    }
    answer += "</ROOT>";
    WriteLog(LogLine("[Response]:\r\n", MaskElementContents(answer, {"FILCOT"}, "电子回单内容日志中不显示")));
    *out = CopyToHostBuffer(answer);
    return result;
}

void CAbcuBank::AppendReceipts(const std::string& message, std::string& answer, char* errBuf, int errLen) {
    const std::string account = KpxField(message, "ACTNBR");
    const std::string date = KpxField(message, "ELEDAT");
    const std::string fileName = KpxField(message, "FILENAME");
    CheckStoreName(account);
    CheckStoreName(date);
    std::string folder;
    // The store is searched first, and only a missing folder leads to the bank. One downloaded
    // archive is enough for a fetch to count as done, so the account's folder has to be looked up
    // again afterwards.
    if (!FindReceiptFolder(account, date, folder)) {
        // The reason left in errBuf travels as the exception's text, which GetLocalReceipts puts
        // into ERRMSG.
        if (!FetchReceiptArchives(date, errBuf, errLen)) throw TException(errBuf ? errBuf : "");
        if (!FindReceiptFolder(account, date, folder)) {
            throw TException("日期(" + date + ")对应的账号(" + account + ")目录不存在");
        }
    }
    if (!fileName.empty()) {
        std::string error;
        if (!IsPlainFileName(fileName, &error)) throw TException(error);
        const std::string path = JoinLocalPath(folder, fileName);
        std::string bytes;
        const bool read = ReadRegularFile(path, bytes);
        WriteLog("电子回单文件" + path + (read ? "读取成功" : "读取失败"));
        answer += read ? Record("0", Base64Encode(bytes), "", fileName, "1")
                       : Record("1", "", "文件无法成功读取", fileName, "1");
        return;
    }
    // A negative MAXPKT sets no limit, as in the receipt batches.
    const int maxPacket = StrToInt(ThreadContextMap::ParametersOrEmpty().Get("MAXPKT"));
    // MAXPKT 1000000 gives a limit of 700000 characters, compared with the answer after Base64
    // encoding. With MAXPKT 0 the limit is 0, so the loop stops after the first file it can read.
    const std::size_t limit = maxPacket < 0 ? std::numeric_limits<std::size_t>::max()
                                            : static_cast<std::size_t>(maxPacket * 0.7);
    std::vector<std::string> files;
    ListRegularFiles(folder, files, true);
    // CURNUM is a position in this list, so the order must be the same from one request to the
    // next.
    std::sort(files.begin(), files.end());
    if (files.empty()) throw TException("账号(" + account + ")下无任何电子回单文件");
    // CURNUM counts from 0 and TOTNUM is the full count, so a host can page: with 5 files and
    // CURNUM 2, an answer holding files 2 and 3 leaves 4 as the next start.
    const std::size_t start = static_cast<std::size_t>(ToDecimal(KpxField(message, "CURNUM")));
    const std::string total = std::to_string(files.size());
    if (start >= files.size()) answer += Record("1", "", "无更多的回单文件", "", total);
    for (std::size_t i = start; i < files.size(); ++i) {
        std::string bytes;
        const std::string name = LastPathComponent(files[i]);
        if (!ReadRegularFile(files[i], bytes)) {
            WriteLog("电子回单文件" + files[i] + "读取失败");
            // An unreadable file keeps its place with a record of its own, so counting records
            // still gives the next CURNUM.
            answer += Record("1", "", "文件无法成功读取", name, total);
            continue;
        }
        WriteLog("电子回单文件" + files[i] + "读取成功");
        answer += Record("0", Base64Encode(bytes), "", name, total);
        // Tested after the append, so a file larger than the limit is still sent, and an answer
        // can pass the limit by its last record.
        if (answer.size() >= limit) break;
    }
}

bool CAbcuBank::FindReceiptFolder(const std::string& account, const std::string& date, std::string& folder) const {
    std::string dateFolder;
    return FindFolderHolding(ThreadContextMap::ParametersOrEmpty().Get("ELREPT"), date, dateFolder) &&
           FindFolderHolding(dateFolder, account, folder);
}

bool CAbcuBank::FetchReceiptArchives(const std::string& date, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string store = params.Get("ELREPT");
    const std::string target = JoinLocalPath(store, date);
    if (!CreateDirectories(target.c_str())) {
        return Fail(errBuf, errLen, "创建目录(" + target + ")失败");
    }
    CTransFile trans;
    if (!trans.InitConnectInfo(errBuf, errLen)) return false;
    const std::string remote = params.Get("ELEPTH");
    std::vector<std::string> names;
    if (!trans.ListDirectory(names, remote, 1, errBuf, errLen)) return false;
    const std::string pattern = params.Get("CUSTNO") + "*" + date + "*.zip";
    std::vector<std::string> fetched;
    for (const std::string& name : names) {
        if (!WildcardMatch(name.c_str(), pattern.c_str())) continue;
        const std::string local = LastPathComponent(name);
        char error[512] = {0};
        // The name comes from the remote listing, so its last part must be a plain file name
        // before it is joined to the store's path. The archive goes into the store itself, not the
        // date folder, because UnzipArchive clears that folder first; CheckLocalBillArchive also
        // looks in the store.
        const bool ok = IsPlainFileName(local) &&
                        trans.DownLoadFileByPath(error, trans.FormatPath(name, remote), JoinLocalPath(store, local),
                                                 sizeof error);
        WriteLog("下载文件" + name + (ok ? "成功" : "失败"));
        if (ok) fetched.push_back(JoinLocalPath(store, local));
    }
    // A failed download is only logged; the fetch fails when not one archive arrived.
    if (fetched.empty()) {
        return Fail(errBuf, errLen, "不存在对应的回单文件");
    }
    for (const std::string& archive : fetched) UnzipArchive(archive, target);
    return true;
}

bool CAbcuBank::UnzipArchive(const std::string& archive, const std::string& folder) {
    // Each archive of a date replaces what an earlier one left there.
    if (PathExists(folder)) DeleteDirectory2(folder, false);
    const std::string tool = Trim(ThreadContextMap::ParametersOrEmpty().Get("UZPATH"));
    std::string reason;
    bool ok = false;
    // Without UZPATH, UnzipFile does the work in this process; otherwise the program in that
    // folder is run.
    if (tool.empty()) {
        char error[1024] = {0};
        ok = UnzipFile(archive, folder, error, sizeof error);
        reason = error;
    } else if (!CreateDirectories(folder.c_str())) {
        WriteLog("建立文件夹失败" + folder);
        return false;
    } else {
        const std::string program = JoinLocalPath(tool, "WinRAR");
        WriteLog("[UnzipArchive]: " + program + " x \"" + archive + "\" \"" + folder + "\"");
        ok = platform::RunProgram(program, {"x", archive, folder}, tool, &reason);
    }
    WriteLog("解压缩文件" + archive + (ok ? "成功" : "失败，原因：" + reason));
    return ok;
}

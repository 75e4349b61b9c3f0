/*
 * Exchanges files with a bank through folders: requests are written out as files, and collected
 * files are handed to the host as notice records. A poll first offers what already waits in the
 * local folder and turns to the connector only when nothing could be handed over. Scanning fixes
 * the order of the files, and the hand-over itself is the SFTP family's, run with this file's own
 * settings. Polls of the same bank type take turns on one lock.
 */
#include "banks/files/sftp/CScbBank.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "banks/common/FileContentMask.h"
#include "banks/common/FileExchange.h"
#include "banks/files/sftp/SftpFileFamily.h"
#include "channels/CTransFileConnect.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

using namespace fileexchange;

namespace {

// The SFTP family's hand-over: FILNAM is the remote name, after the collection key.
constexpr SftpMemberVariant kHandOver = [] {
    SftpMemberVariant v;
    v.saveFolder = "Data/SAVE/%s";
    v.bareFileName = true;
    // This mode leaves the 17-character collection key out of FILNAM.
    v.handling = FileHandling::kCollectedFiles;
    return v;
}();

// True for an empty text too; the caller passes exactly 17 characters.
bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}


}  // namespace

CScbBank::CScbBank(int connectType) : CBaseBank(connectType) {}

void CScbBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILECONT"});
}

bool CScbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string request;
    if (!WriteRequestFiles(message, FileContentRule::kAsReceived, false, true, &request, errBuf, errLen)) return false;
    // The base class gets the text that WriteRequestFiles filled in, not the message that came in.
    return CBaseBank::PreRequestSendDataHandle(request, errBuf, errLen);
}

bool CScbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    std::vector<QVProperty> records;
    if (!ReadUploadReply(reply, &records)) {
        WriteLog("处理返回报文错误");
        return Fail(errBuf, errLen, "处理返回报文错误");
    }
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("处理返回报文错误 "), false, [&]() -> bool {
        std::string answer = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<FEPPGK>";
        for (const QVProperty& record : records) {
            // The values come from the reply, so they are escaped to keep the answer well-formed
            // XML.
            answer += "\r\n    <INFO>\r\n        <FILENAME>" + EscapeText(record.Get("FileName")) + "</FILENAME>";
            answer += "\r\n        <RETCOD>" + EscapeText(record.Get("RetCod")) + "</RETCOD>";
            answer += "\r\n        <ERRMSG>" + EscapeText(record.Get("ErrMsg")) + "</ERRMSG>\r\n    </INFO>";
        }
        answer += "\r\n</FEPPGK>";
        WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n", answer));
        *out = CopyToHostBuffer(answer);
        return true;
    });
}

void CScbBank::ScanBankFiles(const std::string& folder, std::vector<std::string>& files) {
    DIR* dir = opendir(folder.c_str());
    // A folder that does not exist yet adds nothing, which lets the first poll scan before the
    // folder is created.
    if (!dir) return;
    std::map<long long, std::string> numbered;
    std::vector<std::string> others;
    std::vector<std::string> subFolders;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const EntryType type = GetEntryType(folder + "/" + name);
        // The entry can vanish between readdir and this check.
        if (type == EntryType::kMissing) continue;
        if (type == EntryType::kFolder) {
            // Longer than the key is required because the hand-over cuts 17 characters off the
            // name: at exactly 17 nothing would be left, and substr would throw on a shorter one.
            subFolders.push_back(name);
        } else if (name.size() > kCollectionKeyLength && !IsTemporaryName(name)) {
            const std::string key = name.substr(0, kCollectionKeyLength);
            if (AllDigits(key)) {
                // Seventeen digits fit into a long long, so stoll cannot overflow here.
                numbered.emplace(std::stoll(key), name);  // a repeated key waits for a later call
            } else {
                others.push_back(name);
            }
        }
    }
    // Closed before the recursion, so only one directory handle is open however deep the folders
    // go.
    closedir(dir);
    std::sort(subFolders.begin(), subFolders.end());
    for (const std::string& sub : subFolders) ScanBankFiles(folder + "/" + sub, files);
    for (const auto& entry : numbered) files.push_back(folder + "/" + entry.second);
    std::sort(others.begin(), others.end());
    for (const std::string& name : others) files.push_back(folder + "/" + name);
}

std::string CScbBank::ReadBankFile(const std::string& path) { return SftpFileFamily::ReadBankFile(path); }

int CScbBank::HandleBankFile(const std::vector<std::string>& files, char** out, char*, int) {
    // The last argument 0 means no limit on the number of files; MAXXML still bounds the answer.
    return SftpFileFamily::HandOverFiles(kHandOver, files, out, 0);
}

int CScbBank::GetNewNotice(const char*, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Unprefixed(), 1,
                   [&]() -> int { return PollBankFiles(out, errBuf, errLen); });
}

// Returns 0 even when a folder cannot be created or nothing arrives; whether there are files shows
// in *out, which is null without them.
int CScbBank::PollBankFiles(char** out, char* errBuf, int errLen) {
    *out = nullptr;
    const std::string bankType = PlainBankType();
    // Held from the first scan to the end, so that two polls of one bank type do not hand over the
    // same file twice.
    std::lock_guard<std::recursive_mutex> guard(PollLock(bankType));
    WriteLog("[GetNewNotice]: Begin..");
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    int limit = 50;
    if (!params.Get("FCHCNT").empty()) limit = QVString(params.Get("FCHCNT")).ToInt();
    const std::string folder = RootPath("Data/" + bankType);
    std::vector<std::string> files;
    ScanBankFiles(folder, files);
    int handed = files.empty() ? 0 : HandleBankFile(files, out, errBuf, errLen);
    // Also reached when files are waiting but none could be handed over, for example because they
    // are unreadable or too large.
    if (handed == 0) {
        if (!CreateDirectories(folder.c_str())) {
            WriteLog("[GetNewNotice]:创建文件下载目录失败:" + folder);
        } else {
            std::string list;
            // Pairs each SERPDR part with each SERSDR part: "A|B" and "x|y" give
            // "A/x|A/y|B/x|B/y|".
            for (const QVString& first : QVString(params.Get("SERPDR")).Split("|", false)) {
                for (const QVString& second : QVString(params.Get("SERSDR")).Split("|", false)) {
                    list += first + "/" + second + "|";  // a local folder level
                }
            }
            if (auto* connect = dynamic_cast<CTransFileConnect*>(GetConnect())) {
                connect->SetParam(params, errBuf, errLen);
                connect->DownLoadDir(&limit, list, folder, errBuf, errLen);
            }
            files.clear();
            ScanBankFiles(folder, files);
            if (!files.empty()) handed = HandleBankFile(files, out, errBuf, errLen);
        }
    }
    if (handed == 0) *out = nullptr;
    WriteLog("[GetNewNotice]: End.");
    return 0;
}

}  // namespace Norvabank

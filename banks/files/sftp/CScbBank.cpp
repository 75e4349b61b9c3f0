#include "banks/files/sftp/CScbBank.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "banks/files/sftp/SftpFileFamily.h"
#include "channels/CTransFileConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

using namespace fileexchange;

namespace {

constexpr std::size_t kKeyLength = 17;
constexpr long kDefaultMaxFile = 10485760;
constexpr long kDefaultMaxXml = 20971520;

long LimitOf(const QVProperty& params, const char* key, long fallback) {
    const QVString value = params.Get(key);
    return value.empty() ? fallback : value.ToLong();
}

bool AllDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}


}  // namespace

CScbBank::CScbBank(int connectType) : CBaseBank(connectType) {}

void CScbBank::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskFileContents(message);
}

bool CScbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string request;
    if (!WriteRequestFiles(message, FileContentRule::kAsReceived, false, true, &request, errBuf, errLen)) return false;
    return CBaseBank::PreRequestSendDataHandle(request, errBuf, errLen);
}

bool CScbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    std::vector<QVProperty> records;
    if (!ReadUploadReply(reply, &records)) {
        WriteLog("处理返回报文错误");
        SetErrorText(errBuf, errLen, "处理返回报文错误");
        return false;
    }
    return Guarded(errBuf, errLen, ThrownTexts::Split(nullptr, "处理返回报文错误 "), false, [&]() -> bool {
        std::string answer = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<FEPPGK>";
        for (const QVProperty& record : records) {
            answer += "\r\n    <INFO>\r\n        <FILENAME>" + EscapeText(record.Get("FileName")) + "</FILENAME>";
            answer += "\r\n        <RETCOD>" + record.Get("RetCod") + "</RETCOD>";
            answer += "\r\n        <ERRMSG>" + EscapeText(record.Get("ErrMsg")) + "</ERRMSG>\r\n    </INFO>";
        }
        answer += "\r\n</FEPPGK>";
        WriteLog("[PostRequestRevDataHandle]: \r\n" + QVString(answer).Replace("><", ">\r\n<"));
        *out = CopyToHostBuffer(answer);
        return true;
    });
}

void CScbBank::ScanBankFiles(const std::string& folder, std::vector<std::string>& files) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::map<long long, std::string> numbered;
    std::vector<std::string> others;
    std::vector<std::string> subFolders;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (lstat((folder + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            subFolders.push_back(name);
        } else if (name.size() > kKeyLength && !IsTemporaryName(name)) {
            const std::string key = name.substr(0, kKeyLength);
            if (AllDigits(key)) {
                numbered.emplace(std::stoll(key), name);  // a repeated key waits for a later call
            } else {
                others.push_back(name);
            }
        }
    }
    closedir(dir);
    std::sort(subFolders.begin(), subFolders.end());
    for (const std::string& sub : subFolders) ScanBankFiles(folder + "/" + sub, files);
    for (const auto& entry : numbered) files.push_back(folder + "/" + entry.second);
    std::sort(others.begin(), others.end());
    for (const std::string& name : others) files.push_back(folder + "/" + name);
}

std::string CScbBank::ReadBankFile(const std::string& path) {
    std::string data;
    if (!ReadWholeFile(path, data, "rb")) return std::string();
    return data;
}

int CScbBank::HandleBankFile(const std::vector<std::string>& files, char** out, char*, int) {
    const QVProperty params = ThreadContextMap::CurrentParameters();
    const long maxFile = LimitOf(params, "MAXFIL", kDefaultMaxFile);
    const long maxXml = LimitOf(params, "MAXXML", kDefaultMaxXml);
    const bool keep = params.Get("ORIFIL") == "true";
    const std::string bankType = PlainBankType();
    const std::string errorFolder = RootPath("Data/error");
    const std::string saveFolder = RootPath("Data/SAVE/" + bankType);
    std::vector<QVProperty> records;
    long long total = 0;
    bool more = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        const std::string name = GetFileNameFromPath(path);
        WriteLog("[GetNewNotice]: ReadFile:" + path);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            WriteLog("[GetNewNotice]: 读取文件失败，原因：文件不存在，文件名：" + path);
            continue;
        }
        if (!S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0) {
            WriteLog("[GetNewNotice]: 文件无法读取，留待下次处理：" + path);
            continue;
        }
        const long long length = st.st_size;
        if (length / 3 * 4 + (length % 3) * 4 / 3 > maxFile) {
            if (!CreateDirectories(errorFolder.c_str())) {
                WriteLog("[GetNewNotice]:无法建立文件目录:" + errorFolder);
            } else if (MoveWithoutReplacing(path, errorFolder, name)) {
                WriteLog("[GetNewNotice]: 文件过大，已移到异常目录。" + errorFolder + "/" + name);
            } else {
                WriteLog("[GetNewNotice]: 文件过大，移动到异常目录失败！" + errorFolder + "/" + name);
            }
            continue;
        }
        std::string content;
        if (!ReadRegularFile(path, content) || static_cast<long long>(content.size()) != length) {
            WriteLog("[GetNewNotice]: 文件无法读取，留待下次处理：" + path);
            continue;
        }
        WriteLog("[GetNewNotice]: FileContent:\r\n文件内容日志中不显示(" + std::to_string(length) + "字节)");
        const std::string encoded = Base64Encode(content);
        total += static_cast<long long>(encoded.size());
        if (total > maxXml && i != 0) {
            more = true;
            break;
        }
        QVProperty record;
        record.Set("FILNAM", name.substr(kKeyLength));
        record.Set("FILCNT", encoded);
        if (keep) {
            if (!CreateDirectories(saveFolder.c_str())) {
                WriteLog("[GetNewNotice]:无法建立文件目录:" + saveFolder);
                continue;
            }
            if (!MoveWithoutReplacing(path, saveFolder, name)) {
                WriteLog("[GetNewNotice]: 文件删除失败:" + path);
                continue;
            }
        } else if (unlink(path.c_str()) != 0) {
            WriteLog("[GetNewNotice]: 文件删除失败:" + path);
            continue;
        }
        records.push_back(record);
    }
    if (!records.empty()) *out = CopyToHostBuffer(BuildNoticeFileAnswer(records, more));
    return static_cast<int>(records.size());
}

int CScbBank::GetNewNotice(const char*, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed(""), 1, [&]() -> int {
        *out = nullptr;
        const std::string bankType = PlainBankType();
        std::lock_guard<std::recursive_mutex> guard(PollLock(bankType));
        WriteLog("[GetNewNotice]: Begin..");
        const QVProperty params = ThreadContextMap::CurrentParameters();
        int limit = 50;
        if (!params.Get("FCHCNT").empty()) limit = QVString(params.Get("FCHCNT")).ToInt();
        const std::string folder = RootPath("Data/" + bankType);
        std::vector<std::string> files;
        ScanBankFiles(folder, files);
        int handed = files.empty() ? 0 : HandleBankFile(files, out, errBuf, errLen);
        if (handed == 0) {
            if (!CreateDirectories(folder.c_str())) {
                WriteLog("[GetNewNotice]:创建文件下载目录失败:" + folder);
            } else {
                std::string list;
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
    });
}

}  // namespace Norvabank

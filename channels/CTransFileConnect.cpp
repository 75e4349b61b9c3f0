/*
 * Hands the files named in an XML request to the bank and collects waiting files from it, either
 * through a CTransFile or by copying between local folders; the calling thread's TRSTYP picks the
 * way. SetSendData and SetParam store the request and the local folder that Send works from, so
 * they come first. Send runs SendFiles, which passes one record at a time to DeliverFile and turns
 * the collected results into the reply. DownLoadDir collects; its local way lists candidates in
 * time order, then moves them. Other settings come from the thread's parameters, where SUBDIR is
 * also written for the transfer.
 */
#include "channels/CTransFileConnect.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "channels/CTransFile.h"
#include "foundation/StagedFile.h"
#include "channels/TransferPaths.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/IniXml.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {
namespace {

// Keeps the sequence number at three digits, so a key is 14 time digits plus 3 and fits 64 bits. A
// fourth digit would shift the time part and break the order.
constexpr int kMaxCandidates = 999;

// The transfer reads SUBDIR from the thread's parameters; a thread without a context has none
// to write.
void SetThreadSubDir(const std::string& value) {
    // Held over both the lookup and the write, so the context is found and changed under one lock.
    std::lock_guard<std::recursive_mutex> lock(LibraryMutex());
    if (CThreadContext* context = ThreadContextMap::FindCurrent()) context->parameters.Set("SUBDIR", value);
}

// A name and a folder from the request must stay inside FLPATH and SCBPTH.
bool CheckRecord(const std::string& fileName, const std::string& filePath, std::string* why) {
    std::string reason;
    if (!IsPlainFileName(fileName, why)) return false;
    // No folder is valid: the file then goes directly into SCBPTH.
    if (filePath.empty()) return true;
    if (filePath[0] == '/' || filePath[0] == '\\') {
        *why = "文件路径FilePath(" + filePath + ")不是相对路径";
        return false;
    }
    // Pieces are checked one by one, so a single bad piece refuses the whole record; the text
    // names the full path and that piece's reason.
    for (const std::string& piece : SplitPathPieces(filePath)) {
        if (!IsPlainFileName(piece, &reason)) {
            *why = "文件路径FilePath(" + filePath + ")不可用: " + reason;
            return false;
        }
    }
    return true;
}

QVProperty Result(const std::string& retCod, const std::string& errMsg, const std::string& fileName) {
    QVProperty record;
    record.Set("ErrMsg", errMsg);
    record.Set("RetCod", retCod);
    record.Set("FileName", fileName);
    return record;
}

// ORIFIL "true" keeps the local file. A failed delete is just logged: the callers have already
// recorded the delivery as "0".
void DeleteDelivered(const std::string& path) {
    if (ThreadContextMap::ParametersOrEmpty().Get("ORIFIL") == "true") return;
    if (unlink(path.c_str()) != 0) WriteLog("FLPATH目录文件删除失败" + path);
}

// folder already includes the SCBPTH prefix, so folder + "/" + name is the complete source path.
struct Candidate {
    std::string name;
    std::string folder;
};

// The entries of the "|"-separated folders below SCBPTH, keyed by last-write time and
// sequence number; links are left out.
std::map<std::uint64_t, Candidate> ListCandidates(const std::string& folders) {
    // The map's ascending key order is what makes the later move run oldest first.
    std::map<std::uint64_t, Candidate> candidates;
    const std::string root = ThreadContextMap::ParametersOrEmpty().Get("SCBPTH");
    int sequence = 1;
    for (const QVString& piece : Split(folders, "|", false)) {
        if (sequence > kMaxCandidates) break;
        // Joined as they stand: the slash between root and piece has to come from one of them.
        const std::string folder = root + piece;
        DIR* dir = opendir(folder.c_str());
        // A folder that cannot be opened is passed over without a report; the remaining ones are
        // still listed.
        if (!dir) continue;
        while (const dirent* entry = readdir(dir)) {
            // Leaves by break rather than return, so closedir below still runs.
            if (sequence > kMaxCandidates) break;
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st{};
            // lstat describes the link itself, which stat would follow. An entry that has vanished
            // since readdir is dropped and uses up no number.
            if (lstat((folder + "/" + name).c_str(), &st) != 0) continue;
            // A link's target may lie anywhere: it is never moved in.
            if (S_ISLNK(st.st_mode)) {
                WriteLog(LinkSkippedText(folder + "/" + name));
                continue;
            }
            std::tm utc{};
            const std::time_t written = st.st_mtime;
            gmtime_r(&written, &utc);
            char key[64];
            // The sequence keeps keys distinct within one second: two files of the same second
            // with numbers 4 and 12 get keys ending in 004 and 012, and the one listed first sorts
            // first. Without it the second would overwrite the first in the map.
            std::snprintf(key, sizeof key, "%04d%02d%02d%02d%02d%02d%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                          utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, sequence);
            candidates[std::strtoull(key, nullptr, 10)] = {name, folder};
            // Counts kept entries and runs on from folder to folder instead of restarting.
            ++sequence;
        }
        closedir(dir);
    }
    return candidates;
}

// Moves at most *maxFiles candidates into localDir, oldest first; what failed, "" when nothing did.
std::string MoveOldestFirst(const std::map<std::uint64_t, Candidate>& candidates, const std::string& localDir,
                            const int* maxFiles) {
    std::string report;
    // Starts at 1 and is compared with ">": for a limit of 3 the loop stops once moved is 4, after
    // three moves.
    int moved = 1;
    // A null maxFiles gives a limit of 0, so nothing is moved.
    const int limit = maxFiles ? *maxFiles : 0;
    for (const auto& [key, candidate] : candidates) {
        if (moved > limit) break;
        char digits[24];
        std::snprintf(digits, sizeof digits, "%017llu", static_cast<unsigned long long>(key));
        const std::string source = candidate.folder + "/" + candidate.name;
        const std::string target = localDir + "/" + digits + candidate.name;
        std::string reason;
        // A failed copy is reported but does not count towards the limit, so a later candidate can
        // take its place.
        if (!CopyLocalFile(source, target, false, &reason)) {
            report += " 下载失败:" + candidate.name;
            continue;
        }
        if (unlink(source.c_str()) == 0) {
            ++moved;
        } else {
            // The source is still there, so the copy is taken back; otherwise the file would exist
            // in both places and be fetched again by the next run. The text tells whether the copy
            // could be removed.
            const bool undone = unlink(target.c_str()) == 0;
            report += " 删除失败:" + candidate.name + (undone ? ",本地文件删除成功" : ",本地文件删除失败");
        }
    }
    return report;
}

}  // namespace

bool CTransFileConnect::SetParam(const QVProperty& params, char* errBuf, int errLen) {
    // At most 250 bytes of text, as the callers' buffers expect.
    const int textLen = errLen < 251 ? errLen : 251;
    return Guarded(errBuf, textLen, ThrownTexts::RuntimePrefixed("设置通讯参数异常："), false, [&]() -> bool {
        const std::string folder = params.Get("FLPATH");
        // An empty FLPATH leaves the folder of an earlier call in force.
        if (!folder.empty()) m_localFolder = folder;
        return true;
    });
}

int CTransFileConnect::Send(std::string& reply, char* errBuf, int errLen) {
    const ThrownTexts texts = ThrownTexts::Prefixed("发送业务到对方银行失败：").Shaped(WithoutLineBreaks);
    return Guarded(errBuf, errLen, texts, 1, [&]() -> int { return SendFiles(reply, errBuf, errLen); });
}

// reply is assigned at the end, so the early returns leave it as it was. A file that fails does
// not stop the loop; its record carries the failure and the result is still 0.
int CTransFileConnect::SendFiles(std::string& reply, char* errBuf, int errLen) {
    QVIniPlus request;
    if (!XmlToIniPlus(m_sendData, request)) {
        return FailCode(errBuf, errLen, "发送业务到对方银行失败：处理发送报文错误");
    }
    if (!HasLocalFolder(m_localFolder, errBuf, errLen)) return 1;
    const QVPropertyVector records = request.GetSectionRecords("SENDDATA");
    // A temporary object is enough, since the type is read from the thread's parameters without
    // InitConnectInfo.
    const std::string transType = CTransFile().GetTransType();
    // Decided once for the whole request. An empty type means local; a value other than "3", even
    // an unknown one, takes the transfer way.
    const bool throughTransfer = !transType.empty() && transType != TRANS_TYPE_LOCAL;
    QVPropertyVector results;
    for (const QVProperty& record : records) DeliverFile(record, throughTransfer, results, errBuf, errLen);
    QVIniPlus answer;
    answer.AddRecords("RESPONSE", results);
    reply = IniPlusToXml(answer);
    return 0;
}

// Each return path adds one record to results, which keeps the reply in step with the request's
// records.
void CTransFileConnect::DeliverFile(const QVProperty& record, bool throughTransfer, QVPropertyVector& results,
                                    char* errBuf, int errLen) {
    const std::string fileName = record.Get("FileName");
    const std::string filePath = record.Get("FilePath");
    std::string why;
    // Comes before the names are joined into paths or stored in SUBDIR, so a refused record
    // touches neither.
    if (!CheckRecord(fileName, filePath, &why)) {
        results.push_back(Result("2", why, fileName));
        return;
    }
    const std::string localPath = m_localFolder + "/" + fileName;
    if (throughTransfer) {
        // Must precede InitConnectInfo, which builds the transfer from the thread's parameters. An
        // empty filePath is written too, replacing the previous record's folder.
        SetThreadSubDir(filePath);
        CTransFile transFile;
        // Either step may fail; the text it leaves in errBuf becomes the record's ErrMsg.
        if (transFile.InitConnectInfo(errBuf, errLen) && transFile.UpLoadFile(errBuf, fileName, localPath, errLen)) {
            results.push_back(Result("0", "文件上传成功", fileName));
            DeleteDelivered(localPath);
        } else {
            // A null errBuf must not reach the std::string constructor, hence the empty text.
            results.push_back(Result("2", errBuf && errLen > 0 ? errBuf : "", fileName));
        }
        return;
    }
    const std::string root = ThreadContextMap::ParametersOrEmpty().Get("SCBPTH");
    // An empty filePath yields "root//name", which the file system reads like a single slash.
    const std::string target = root + "/" + filePath + "/" + fileName;
    // This text is logged when the root is empty, because the copy is then not tried.
    std::string reason = "参数SCBPTH为空";
    // Without SCBPTH the path would start at the file system's root.
    if (!root.empty() && CopyLocalFile(localPath, target, false, &reason)) {
        results.push_back(Result("0", "文件上传成功", fileName));
        DeleteDelivered(localPath);
    } else {
        // The log gets both paths and the reason; the reply carries just a general text.
        WriteLog("[CTransFileConnect Send]: " + localPath + " -> " + target + ": " + reason);
        results.push_back(Result("2", "文件上传失败", fileName));
    }
}

int CTransFileConnect::DownLoadDir(int* maxFiles, const std::string& remoteDir, const std::string& localDir,
                                   char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("下载业务失败：").Shaped(WithoutLineBreaks), 1, [&]() -> int {
        CTransFile transFile;
        const std::string transType = transFile.GetTransType();
        if (!transType.empty() && transType != TRANS_TYPE_LOCAL) {
            if (!transFile.InitConnectInfo(errBuf, errLen)) {
                WriteLog(errBuf && errLen > 0 ? errBuf : "");
                return 1;
            }
            // The result is not tested in either branch: text left in errBuf decides whether
            // something is logged below, and the caller gets 0.
            transFile.DownLoadDir(errBuf, remoteDir, localDir, maxFiles, errLen);
        } else {
            DownLoadLocalDir(errBuf, remoteDir, localDir, maxFiles, errLen);
        }
        if (errBuf && errLen > 0 && errBuf[0]) WriteLog(errBuf);
        return 0;
    });
}

bool CTransFileConnect::DownLoadLocalDir(char* errBuf, const std::string& folders, const std::string& localDir,
                                         int* maxFiles, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("下载文件失败!:"), false, [&]() -> bool {
        // Listing is complete before the first move, so moving files cannot disturb the reading of
        // the folders.
        const std::string report = MoveOldestFirst(ListCandidates(folders), localDir, maxFiles);
        // Written even when empty, which clears older text; otherwise DownLoadDir would log it as
        // a failure of this run.
        if (errBuf && errLen > 0) SetErrorText(errBuf, errLen, report);
        return true;
    });
}

}  // namespace Norvabank

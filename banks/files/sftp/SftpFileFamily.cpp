/*
 * Exchanges files with banks over SFTP, with a variant of settings choosing each member's
 * behaviour. Requests are written out as files and the upload result is returned as XML. A poll
 * lists the local download folder, hands over what it finds, and downloads from the server only
 * when nothing was handed over. HandOverFiles reads, encodes and counts each file, and then moves
 * or deletes it before its record is accepted. Where members differ in that work, a HandlingMode
 * row of function pointers and flags supplies the step. One lock per bank type covers a whole
 * poll.
 */
#include "banks/files/sftp/SftpFileFamily.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "banks/common/BackEndLogin.h"
#include "banks/common/FileContentMask.h"
#include "channels/CSftpConnect.h"
#include "channels/CSftpNonBlockConnect.h"
#include "channels/SshSession.h"
#include "channels/sftpFunction.h"
#include "core/CLoginInfo.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

using namespace fileexchange;

namespace {

// Limits in characters of Base64 text, not bytes on disk: 10 * 1024 * 1024 for one file and,
// below, 20 * 1024 * 1024 for one answer.
constexpr long kDefaultMaxFile = 10485760;
constexpr long kDefaultMaxXml = 20971520;
constexpr int kDefaultFetchCount = 50;

// An empty value takes the fallback. A strict member also falls back on a value such as "12k",
// which the others pass to ToLong.
long LimitOf(const QVProperty& params, const char* key, long fallback, bool strict) {
    const QVString value = params.Get(key);
    if (value.empty() || (strict && !value.IsDigits())) return fallback;
    return value.ToLong();
}

// Replaces only the first "%s": "Data/SAVE/%s" with type X becomes "Data/SAVE/X", and "Data/SAVE"
// stays as it is.
std::string Formatted(const char* pattern, const std::string& bankType) {
    std::string text = pattern;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, bankType);
    return text;
}

// The detailed lines are cut to 511 bytes.
void WriteCutLine(const std::string& text) {
    char line[512];
    SetErrorText(line, sizeof line, "[HandleBankFile]: " + text);
    WriteLog(line);
}

// Appends without clearing, so a caller that lists a second time must empty files first. The
// temporary-name test looks at the file name alone, not at its folders.
void ListDownloads(const std::string& folder, std::vector<std::string>& files) {
    std::vector<std::string> all;
    ListRegularFiles(folder, all, true);
    for (const std::string& file : all) {
        if (!IsTemporaryName(GetFileNameFromPath(file))) files.push_back(file);
    }
}


}  // namespace

SftpFileFamily::SftpFileFamily(int connectType, const SftpMemberVariant& variant)
    : CBaseBank(connectType), m_variant(variant) {}

void SftpFileFamily::FormatRequestLog(std::string& logText, const std::string& message) {
    logText = MaskElementContents(message, {"FILECONT"});
}

bool SftpFileFamily::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // Members without request slots of their own send the host's message through the base class,
    // and their replies take the same way in PostRequestRevDataHandle.
    if (!m_variant.ownRequestSlots) return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
    std::string request;
    if (!WriteRequestFiles(message, m_variant.content, m_variant.rewriteEachBlock, false, &request, errBuf, errLen)) {
        return false;
    }
    return CBaseBank::PreRequestSendDataHandle(request, errBuf, errLen);
}

bool SftpFileFamily::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (!m_variant.ownRequestSlots) return CBaseBank::PostRequestRevDataHandle(reply, out, errBuf, errLen);
    std::vector<QVProperty> records;
    // An unreadable reply fails the request with the same text in the log and in errBuf, and *out
    // is not set.
    if (!ReadUploadReply(reply, &records)) {
        WriteLog("处理返回报文错误");
        return Fail(errBuf, errLen, "处理返回报文错误");
    }
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("处理返回报文错误 "), false, [&]() -> bool {
        // The variant's declaration opens the answer, so members can differ in that line while the
        // elements stay the same.
        std::string answer = std::string(m_variant.declaration) + "\r\n<BNKFTPPGK>";
        for (const QVProperty& record : records) {
            answer += "\r\n    <INFO>\r\n        <ERRMSG>" + EscapeText(record.Get("ErrMsg")) + "</ERRMSG>";
            answer += "\r\n        <RETCOD>" + EscapeText(record.Get("RetCod")) + "</RETCOD>";
            answer += "\r\n        <FILENAME>" + EscapeText(record.Get("FileName")) + "</FILENAME>\r\n    </INFO>";
        }
        answer += "\r\n</BNKFTPPGK>";
        WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n", answer));
        *out = CopyToHostBuffer(answer);
        return true;
    });
}

int SftpFileFamily::Login(const char* loginText, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("发送登录校验失败："), 1,
                   [&]() -> int { return CheckAndSaveLogin(loginText, errBuf, errLen); });
}

// Runs the steps the login rule asks for. kCheckThenSave checks at the back end and saves;
// kKeysThenSave fetches keys and saves; kCheckKeysSftpTest checks, fetches keys and tries an SFTP
// login; other rules only fetch keys. Returns 0 on success and 1 when a step reports failure,
// while a missing login object or failing key file preparation throws.
int SftpFileFamily::CheckAndSaveLogin(const char* loginText, char* errBuf, int errLen) {
    const std::string bankType = PlainBankType();
    const bool check = m_variant.login == SftpLoginRule::kCheckThenSave ||
                       m_variant.login == SftpLoginRule::kCheckKeysSftpTest;
    if (check && !BackEndLoginCheck(bankType, errBuf, errLen)) return 1;
    std::string publicFile, privateFile, error;
    // Must come before the SFTP test, which uses the two file names filled in here.
    if (m_variant.login != SftpLoginRule::kCheckThenSave) {
        if (!BuildSshKeyFiles(bankType, &publicFile, &privateFile, &error)) throw TException(error);
        if (!DownloadKeyFiles("SSH2", bankType, RootPath("SSH2/" + bankType), "authorized_keys",
                              "privatekey.ppk", errBuf, errLen)) {
            return 1;
        }
    }
    if (m_variant.login == SftpLoginRule::kCheckKeysSftpTest) {
        const QVProperty params = ThreadContextMap::ParametersOrEmpty();
        // Both functions take the same arguments, so NONBLK only picks which one is called.
        const auto test = params.Get("NONBLK") == "true" ? CheckSftpLoginNonBlock : CheckSftpLogin;
        if (!test(3, params.Get("SERVIP"), params.Get("SENDPT"), params.Get("LGNNAM"), params.Get("ICCPWD"),
                  publicFile, privateFile, params.Get("LGNPWD"), error)) {
            return FailCode(errBuf, errLen, "用户验证失败，原因：", error.c_str());
        }
    }
    if (m_variant.login == SftpLoginRule::kKeysThenSave || m_variant.login == SftpLoginRule::kCheckThenSave) {
        CLoginInfo* info = GetLoginInfo();
        if (!info) throw TException("登录信息对象为空");
        int kind = 1;
        FillLoginInfo(loginText, &kind);
        // Set after FillLoginInfo and before the message is assembled, so the message is built
        // with this value in place.
        info->SetBnkBak("SAVE");
        QVIniPlus reply;
        if (!info->AssembleLoginMessage(reply, errBuf, errLen)) return 1;
    }
    return 0;
}

int SftpFileFamily::GetNewNotice(const char*, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Unprefixed(), 1,
                   [&]() -> int { return PollBankFiles(out, errBuf, errLen); });
}

// Returns 0 also when there is nothing to hand over; the host sees that from a null *out. A result
// of 1 comes only from members with failingPoll.
int SftpFileFamily::PollBankFiles(char** out, char* errBuf, int errLen) {
    *out = nullptr;
    const std::string bankType = PlainBankType();
    // Covers listing, download and hand-over together. Without it two polls of one bank type could
    // read the same file before either had moved or deleted it.
    std::lock_guard<std::recursive_mutex> guard(PollLock(bankType));
    WriteLog("[GetNewNotice]: Begin..");
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const QVString fetch = params.Get("FCHCNT");
    int limit = kDefaultFetchCount;
    // With strictLimits, text that is not all digits leaves the default of 50 in place.
    if (!fetch.empty() && (!m_variant.strictLimits || fetch.IsDigits())) limit = fetch.ToInt();
    const std::string folder = RootPath("Data/" + bankType);
    // 0 means no cap on one hand-over. The value is taken before the download, so a change the
    // connector makes to limit does not affect it.
    const int localLimit = m_variant.limitLocalFiles ? limit : 0;
    if (m_variant.failingPoll && !CreateDirectories(folder.c_str())) {
        WriteLog("[GetNewNotice]:创建文件下载目录失败:" + folder);
        return 1;
    }
    std::vector<std::string> files;
    ListDownloads(folder, files);
    int handed = files.empty() ? 0 : HandleBankFile(files, out, errBuf, errLen, localLimit);
    // Files that were listed but all skipped, such as unreadable ones, also lead to a download, so
    // they do not block new files.
    if (handed == 0) {
        if (!CreateDirectories(folder.c_str())) WriteLog("[GetNewNotice]:创建文件下载目录失败:" + folder);
        // Nonzero only for failingPoll members; for the others a failed download ends in 0 and the
        // folder is simply listed again.
        if (DownloadServerFiles(params, folder, limit, errBuf, errLen) != 0) return 1;
        files.clear();
        ListDownloads(folder, files);
        if (!files.empty()) handed = HandleBankFile(files, out, errBuf, errLen, localLimit);
    }
    if (handed == 0) *out = nullptr;
    WriteLog("[GetNewNotice]: End.");
    return 0;
}

// Downloads with whichever SFTP connector the bank has. With a connector of neither type nothing
// is fetched and the result is 0.
int SftpFileFamily::DownloadServerFiles(const QVProperty& params, const std::string& folder, int& limit, char* errBuf,
                                        int errLen) {
    CBaseConnect* connect = GetConnect();
    // Thrown rather than returned; the Guarded call in GetNewNotice encloses this.
    if (!connect) throw TException("通讯对象为空");
    // Members that go on after a refused parameter still log why, so that the download's
    // own failure is not all the operator sees.
    const bool setOk = connect->SetParam(params, errBuf, errLen);
    if (!setOk) WriteLog(std::string("[GetNewNotice]:初始化连接参数失败：") + errBuf);
    if (m_variant.failingPoll && !setOk) return 1;
    int result = 0;
    // Only kDelete asks the connector to remove files from the server after the download.
    const bool remove = m_variant.download == RemoteDownload::kDelete;
    if (auto* blocking = dynamic_cast<CSftpConnect*>(connect)) {
        result = blocking->DownLoadDir(&limit, folder, errBuf, errLen, remove);
    } else if (auto* nonBlocking = dynamic_cast<CSftpNonBlockConnect*>(connect)) {
        const QVString parts = params.Get("RDFNAM");
        // RDFNAM "A|B" fetches files matching A or B. An empty value or "*" names no parts, so the
        // whole directory is downloaded instead.
        if (m_variant.download == RemoteDownload::kByNameParts && !parts.empty() && parts != "*") {
            std::vector<std::string> names;
            for (const QVString& part : parts.Split("|", false)) names.push_back(part);
            nonBlocking->DownLoadMatchedFiles(names, folder, errBuf, errLen);
        } else {
            // A local copy, so this path leaves the caller's limit unchanged. A by-name-parts
            // member that gets here may fetch up to 999 files whatever FCHCNT says.
            int most = m_variant.download == RemoteDownload::kByNameParts ? 999 : limit;
            result = nonBlocking->DownLoadDir(&most, folder, errBuf, errLen, remove);
        }
    }
    if (m_variant.failingPoll && result != 0) {
        WriteLog(std::string("[GetNewNotice]:文件下载失败:") + errBuf);
        return 1;
    }
    return 0;
}

int SftpFileFamily::HandleBankFile(const std::vector<std::string>& files, char** out, char*, int, int maxFiles) {
    return HandOverFiles(m_variant, files, out, maxFiles);
}

namespace {

// Declared ahead because the step types below name HandOver, while HandOver itself refers to
// HandlingMode.
struct HandOver;
using LineStep = std::string (*)(const HandOver& h, const std::string& path, const std::string& name);
using MoveStep = void (*)(const HandOver& h, const std::string& path, const std::string& name);
using SaveStep = bool (*)(const HandOver& h, const std::string& path, const std::string& name);

// A handling mode: what HandOverFiles does where the modes differ (rows below, by FileHandling).
struct HandlingMode {
    bool readLineTagged;      // the ReadFile line under the member's tag, else under "[GetNewNotice]: "
    LineStep unreadableLine;  // the line of a file that cannot be read; it stays for the next call
    MoveStep moveOversized;   // moves an oversized file to the error folder and logs how that went
    SaveStep saveOrDelete;    // saves (ORIFIL) or deletes a file about to be handed over; false keeps it
    const char* saveFailure;  // the line, after the tag, of a failed move to Save (SaveOrDelete)
    std::size_t nameSkip;     // leading characters of the bare name FILNAM leaves out
    bool contentLoggedFirst;  // the FileContent line comes before the MAXXML stop
};

// What one hand-over reads once for all its files.
struct HandOver {
    // Keeps references only, so the variant and the mode must outlive this object. The modes are
    // constants of this file, and the object is a local of HandOverFiles.
    HandOver(const SftpMemberVariant& v, const HandlingMode& m) : variant(v), mode(m) {}

    const SftpMemberVariant& variant;
    const HandlingMode& mode;
    // Compared with the length of a file's first Base64 encoding, whereas maxXml is compared with
    // the sum of the final texts.
    long maxFile = 0;
    long maxXml = 0;
    bool keep = false;  // ORIFIL "true": a handed-over file is saved, else deleted
    std::string tag;    // the member's tag and ": "
    std::string errorFolder;
    std::string saveFolder;
};

std::string UnreadableLine(const HandOver& h, const std::string& path, const std::string&) {
    return h.tag + "文件无法读取，留待下次处理：" + path;
}

std::string DetailedUnreadableLine(const HandOver& h, const std::string&, const std::string& name) {
    return h.tag + "文件(" + name + ")读取失败";
}

// Creates the error folder when needed, since not each member prepares it beforehand. If the
// folder or the move fails, the file stays in the download folder and the next poll meets it
// again.
void MoveOversized(const HandOver& h, const std::string& path, const std::string& name) {
    const std::string target = h.errorFolder + "/" + name;
    if (!CreateDirectories(h.errorFolder.c_str())) {
        WriteLog(h.variant.logTag + std::string(":无法建立文件目录:") + h.errorFolder);
    } else if (MoveWithoutReplacing(path, h.errorFolder, name)) {
        WriteLog(h.tag + "文件过大，已移到异常目录。" + target);
    } else {
        WriteLog(h.tag + "文件过大，移动到异常目录失败！" + target);
    }
}

void MoveOversizedByName(const HandOver& h, const std::string& path, const std::string& name) {
    const std::string target = h.errorFolder + "/" + name;
    // MoveFileByName creates the folder and logs its own failure, so a failed move leaves two
    // lines in the log.
    const bool moved = SftpFileFamily::MoveFileByName(path, h.errorFolder, name, h.variant.errorCodeLogged);
    WriteLog(h.tag + (moved ? "文件过大，已移到异常目录。" : "文件过大，移动到异常目录失败！") + target);
}

// Does not create the error folder itself, so a variant using this mode should set foldersFirst,
// which has HandOverFiles create it before the first file.
void MoveOversizedDetailed(const HandOver& h, const std::string& path, const std::string& name) {
    if (MoveWithoutReplacing(path, h.errorFolder, name)) {
        WriteCutLine("文件(" + path + ")过大，已移动到异常目录(" + h.errorFolder + ")");
    } else {
        WriteCutLine("文件(" + path + ")过大，移动到异常目录(" + h.errorFolder + ")失败，错误码:" +
                     std::to_string(errno));
    }
}

// A false result keeps the file out of the answer. A file still lying in the download folder would
// be listed again by the next poll and reach the host twice.
bool SaveOrDelete(const HandOver& h, const std::string& path, const std::string& name) {
    if (h.keep) {
        if (!CreateDirectories(h.saveFolder.c_str())) {
            WriteLog(h.variant.logTag + std::string(":无法建立文件目录:") + h.saveFolder);
            return false;
        }
        if (!MoveWithoutReplacing(path, h.saveFolder, name)) {
            WriteLog(h.variant.logTag + std::string(h.mode.saveFailure) + path);
            return false;
        }
        return true;
    }
    if (unlink(path.c_str()) != 0) {
        WriteLog(h.tag + "文件删除失败:" + path);
        return false;
    }
    return true;
}

bool SaveOrDeleteByName(const HandOver& h, const std::string& path, const std::string& name) {
    return h.keep ? SftpFileFamily::MoveFileByName(path, h.saveFolder, name, h.variant.errorCodeLogged)
                  : SftpFileFamily::DeleteFileByName(path, h.variant.errorCodeLogged);
}

// The two conditions exclude each other: with ORIFIL "true" the file is only moved, otherwise it
// is only deleted.
bool SaveOrDeleteDetailed(const HandOver& h, const std::string& path, const std::string& name) {
    if (h.keep && !MoveWithoutReplacing(path, h.saveFolder, name)) {
        WriteCutLine("文件(" + path + ")准备上送，但移动到Save目录(" + h.saveFolder + ")失败，错误码:" +
                     std::to_string(errno));
        return false;
    }
    if (!h.keep && unlink(path.c_str()) != 0) {
        WriteCutLine("文件(" + path + ")准备上送，但删除失败，错误码:" + std::to_string(errno));
        return false;
    }
    return true;
}

constexpr HandlingMode kModelMode = [] {
    // The empty braces zero the fields not set here: no tagged ReadFile line, no characters
    // skipped in the name, and the content line after the MAXXML check.
    HandlingMode m{};
    m.unreadableLine = UnreadableLine;
    m.moveOversized = MoveOversized;
    m.saveOrDelete = SaveOrDelete;
    m.saveFailure = ":文件移动失败:";
    return m;
}();

constexpr HandlingMode kByNameMode = [] {
    // The other modes start as copies of kModelMode and replace only what differs, so a change to
    // the model reaches them too. It has to be defined above them.
    HandlingMode m = kModelMode;
    m.moveOversized = MoveOversizedByName;
    m.saveOrDelete = SaveOrDeleteByName;
    return m;
}();

constexpr HandlingMode kDetailedLinesMode = [] {
    HandlingMode m = kModelMode;
    m.readLineTagged = true;
    m.unreadableLine = DetailedUnreadableLine;
    m.moveOversized = MoveOversizedDetailed;
    m.saveOrDelete = SaveOrDeleteDetailed;
    return m;
}();

constexpr HandlingMode kCollectedFilesMode = [] {
    HandlingMode m = kModelMode;
    m.saveFailure = ": 文件删除失败:";
    // Takes effect only together with the variant's bareFileName; a full path is never shortened.
    m.nameSkip = kCollectionKeyLength;
    m.contentLoggedFirst = true;
    return m;
}();

const HandlingMode& ModeOf(FileHandling handling) {
    switch (handling) {
        case FileHandling::kModel: break;
        case FileHandling::kByName: return kByNameMode;
        case FileHandling::kDetailedLines: return kDetailedLinesMode;
        case FileHandling::kCollectedFiles: return kCollectedFilesMode;
    }
    // Reached for kModel and for a value that none of the cases names.
    return kModelMode;
}

// The Base64 text of a listed file, or false when the file stays where it is or was moved
// aside (logged either way).
bool ReadForHandOver(const HandOver& h, const std::string& path, const std::string& name, long long* length,
                     std::string* encoded) {
    WriteLog((h.mode.readLineTagged ? h.tag : std::string("[GetNewNotice]: ")) + "ReadFile:" + path);
    const EntryType type = GetEntryType(path, length);
    if (type == EntryType::kMissing) {
        // The file was listed but is gone by now; the remaining files are still handled.
        WriteLog(h.tag + "读取文件失败，原因：文件不存在，文件名：" + path);
        return false;
    }
    // Never through a link: the file named is the file handled.
    if (type != EntryType::kFile || access(path.c_str(), R_OK) != 0) {
        WriteLog(h.mode.unreadableLine(h, path, name));
        return false;
    }
    // Estimates the Base64 length from the file size, without padding, so an oversized file is
    // moved away before it is read into memory. With the default limit 7864320 bytes give 2621440
    // * 4 = 10485760 and pass; one byte more gives 10485761 and is moved.
    if (*length / 3 * 4 + (*length % 3) * 4 / 3 > h.maxFile) {
        h.mode.moveOversized(h, path, name);
        return false;
    }
    std::string content;
    // A size other than the one measured above means the file changed in between, for instance
    // because it is still being written. It is left for a later call.
    if (!ReadRegularFile(path, content) || static_cast<long long>(content.size()) != *length) {
        WriteLog(h.mode.unreadableLine(h, path, name));
        return false;
    }
    *encoded = Base64Encode(content);
    // The second pass makes the text longer again: 3 bytes become 4 characters and then 8. The
    // MAXFIL check above does not count this, but MAXXML does.
    if (h.variant.doubleBase64) *encoded = Base64Encode(*encoded);
    return true;
}

// Counts a file's Base64 text into the answer's total and logs its FileContent line; false when
// MAXXML stops the answer before it and the file stays for the next call.
bool CountIntoAnswer(const HandOver& h, long long length, const std::string& encoded, bool first, long long* total) {
    const long long size = static_cast<long long>(encoded.size());
    const std::string contentLine = h.tag + "FileContent:\r\n" + HiddenContentText(length);
    // In this mode the line is written even for a file that MAXXML then holds back.
    if (h.mode.contentLoggedFirst) WriteLog(contentLine);
    const bool strict = h.variant.strictLimits;
    // A total exactly at the limit still passes. With a limit of 100 and texts of 60 and 50, the
    // second would make 110 and stops the answer. Members that are not strict let the first listed
    // file through whatever its size, so one large file cannot block the folder; strict members
    // stop there as well.
    if (strict ? h.maxXml < *total + size : (*total + size > h.maxXml && !first)) {
        if (strict) WriteLog("本次上送的字节数已达到最大值" + std::to_string(h.maxXml) + ",需续传");
        return false;
    }
    *total += size;
    if (!h.mode.contentLoggedFirst) WriteLog(contentLine);
    return true;
}

}  // namespace

// Returns the number of records and writes *out only when there is at least one, so callers set it
// to null beforehand. Files are taken in the order given, and one that cannot be read, moved or
// deleted is skipped without ending the loop.
int SftpFileFamily::HandOverFiles(const SftpMemberVariant& variant, const std::vector<std::string>& files,
                                  char** out, int maxFiles) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    HandOver h(variant, ModeOf(variant.handling));
    h.maxFile = LimitOf(params, "MAXFIL", kDefaultMaxFile, variant.strictLimits);
    h.maxXml = LimitOf(params, "MAXXML", kDefaultMaxXml, variant.strictLimits);
    h.keep = params.Get("ORIFIL") == "true";
    const std::string bankType = PlainBankType();
    h.tag = std::string(variant.logTag) + ": ";
    h.errorFolder = RootPath(variant.errorFolderPerType ? "Data/error/" + bankType : "Data/error");
    h.saveFolder = RootPath(Formatted(variant.saveFolder, bankType));
    // A folder that cannot be created ends the hand-over before a file has been read, moved or
    // deleted.
    if (variant.foldersFirst) {
        if (!CreateDirectories(h.errorFolder.c_str())) {
            WriteLog(variant.logTag + std::string(":无法建立Error目录:") + h.errorFolder);
            return 0;
        }
        if (!CreateDirectories(h.saveFolder.c_str())) {
            WriteLog(variant.logTag + std::string(":无法建立Save目录:") + h.saveFolder);
            return 0;
        }
    }
    std::vector<QVProperty> records;
    long long total = 0;
    bool more = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Counts positions in the list, so skipped files use up the cap as well.
        if (maxFiles > 0 && static_cast<int>(i) >= maxFiles) break;
        const std::string& path = files[i];
        std::string name, folder;
        SplitFilePath(path, name, folder);
        long long length = 0;
        std::string encoded;
        if (!ReadForHandOver(h, path, name, &length, &encoded)) continue;
        // The held-back file and those behind it stay in the folder, and more is passed on to the
        // answer.
        if (!CountIntoAnswer(h, length, encoded, i == 0, &total)) {
            more = true;
            break;
        }
        QVProperty record;
        // With a skip of 17, a name made of a 17-character key and "a.txt" becomes "a.txt". A name
        // shorter than the skip would make substr throw, which the scan for collected files
        // prevents by leaving short names out.
        record.Set("FILNAM", variant.bareFileName ? name.substr(h.mode.nameSkip) : path);
        record.Set("FILCNT", encoded);
        // Done last, when the content is already in memory. A file that fails here gets no record,
        // though its size stays counted in total.
        if (h.mode.saveOrDelete(h, path, name)) records.push_back(record);
    }
    if (!records.empty()) *out = CopyToHostBuffer(BuildNoticeFileAnswer(records, more));
    return static_cast<int>(records.size());
}

// An unreadable file and an empty one both give an empty string, so the caller cannot tell them
// apart.
std::string SftpFileFamily::ReadBankFile(const std::string& path) {
    std::string data;
    if (!ReadWholeFile(path, data, "rb")) return std::string();
    return data;
}

// Accepts both kinds of slash and leaves the separator on the folder: "Data/x.txt" gives "x.txt"
// and "Data/". Without a separator the whole path is the name and folder is emptied.
void SftpFileFamily::SplitFilePath(const std::string& path, std::string& name, std::string& folder) {
    const std::size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) {
        name = path;
        folder.clear();
    } else {
        name = path.substr(at + 1);
        folder = path.substr(0, at + 1);
    }
}

namespace {
// Gives an empty string when the member does not log codes, so callers can append it in either
// case.
std::string ErrorCodeText(bool withErrorCode, int code) {
    return withErrorCode ? "，错误代码:[" + std::to_string(code) + "]。" : std::string();
}
}  // namespace

bool SftpFileFamily::MoveFileByName(const std::string& file, const std::string& folder, const std::string& name,
                                    bool withErrorCode) {
    if (!CreateDirectories(folder.c_str())) {
        WriteLog("[MoveFileByName]:无法建立文件目录:" + folder);
        return false;
    }
    if (MoveWithoutReplacing(file, folder, name)) return true;
    // Copied at once, because building the text and writing the log may change errno.
    const int code = errno;
    WriteLog("[MoveFileByName]:移动文件失败:" + file + ErrorCodeText(withErrorCode, code));
    return false;
}

// Returns true only when this call removed the file; a file that is already gone counts as a
// failure and is logged.
bool SftpFileFamily::DeleteFileByName(const std::string& file, bool withErrorCode) {
    if (unlink(file.c_str()) == 0) return true;
    const int code = errno;
    WriteLog("[DeleteFileByName]: 文件删除失败:" + file + ErrorCodeText(withErrorCode, code));
    return false;
}

}  // namespace Norvabank

/*
 * Carries out the file transfer operations on this machine's own file system, so a "remote" and a
 * "local" name are both plain paths here. Single files are copied with CopyLocalFile, data from
 * memory goes through a StagedFile, and a folder download lists the folder first and then copies
 * name by name. Failures come back as false with a text in errBuf, except that a folder download
 * reports single failed files in the text alone.
 */
#include "channels/CLocalTransFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/StagedFile.h"
#include "channels/TransferPaths.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"

namespace {

// stat follows links, so a link whose target is gone counts as missing; a folder counts as
// existing.
bool Exists(const std::string& path) {
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// Must be called before another library call overwrites errno.
std::string SystemReason() { return std::strerror(errno); }

}  // namespace

bool CLocalTransFile::Copy(char* errBuf, const std::string& from, const std::string& to, int errLen) {
    // Tested before the paths are compared, so copying a missing file onto itself fails instead of
    // passing as done.
    if (!Exists(from)) return Fail(errBuf, errLen, "源文件[" + from + "]不存在！");
    if (from == to) return true;
    std::string reason;
    if (!CopyLocalFile(from, to, true, &reason)) return Fail(errBuf, errLen, "复制文件(" + from + ")失败, " + reason);
    return true;
}

bool CLocalTransFile::DownLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                   int errLen) {
    return Copy(errBuf, remoteFile, localFile, errLen);
}

// Has its own steps because its copy failure names the target, where Copy names the source.
bool CLocalTransFile::UpLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                 int errLen) {
    if (!Exists(localFile)) return Fail(errBuf, errLen, "源文件[" + localFile + "]不存在！");
    if (remoteFile == localFile) return true;
    std::string reason;
    if (!CopyLocalFile(localFile, remoteFile, true, &reason)) {
        return Fail(errBuf, errLen, "复制文件(" + remoteFile + ")失败, " + reason);
    }
    return true;
}

bool CLocalTransFile::WriteFile(char* errBuf, const char* data, int length, const std::string& remoteFile,
                                int errLen) {
    StagedFile out;
    std::string reason;
    if (!out.Open(remoteFile, &reason)) return Fail(errBuf, errLen, "创建文件(" + remoteFile + ")失败, " + reason);
    // A length of zero or less skips the write and commits with no bytes; null data is accepted
    // only in that case.
    if (length > 0 && (!data || !out.Write(data, static_cast<std::size_t>(length), &reason))) {
        return Fail(errBuf, errLen, "写入文件(" + remoteFile + ")失败, " + (data ? reason : "no data"));
    }
    if (!out.Commit(true, &reason)) return Fail(errBuf, errLen, "写入文件(" + remoteFile + ")失败, " + reason);
    return true;
}

bool CLocalTransFile::DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir,
                                  int* maxFiles, int errLen) {
    std::vector<std::string> names;
    if (!ListDirectory(names, remoteDir, 1, errBuf, errLen)) return false;
    std::size_t count = names.size();
    // Null, zero or a negative limit means no limit. With 5 names and a limit of 2 the first two
    // in readdir order, which is not sorted, are tried; a failed copy uses up its place.
    if (maxFiles && *maxFiles > 0 && static_cast<std::size_t>(*maxFiles) < count) count = *maxFiles;
    std::string failures;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string source = CollapsePairs(remoteDir + "/" + names[i], '/');
        const std::string target = CollapsePairs(localDir + "/" + names[i], '/');
        std::string reason;
        if (!CopyLocalFile(source, target, true, &reason)) {
            failures += " 下载文件" + source + "到" + target + "失败, 错误原因: " + reason + "\r\n";
        } else if (m_deleteAfterDownload) {
            // Removed only after its copy succeeded, so a file that failed is still there for
            // another run.
            unlink(source.c_str());
        }
    }
    // The result stays true when single files fail, so a caller has to look at errBuf to learn of
    // them.
    if (!failures.empty()) SetErrorText(errBuf, errLen, "部分文件下载失败失败!:\r\n" + failures);
    return true;
}

// Kind 1 lists what is not a folder, 2 folders, 3 both; another kind gives an empty list and true.
// Kinds 2 and 3 include the "." and ".." entries that readdir supplies.
bool CLocalTransFile::ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf,
                                    int errLen) {
    names.clear();
    DIR* folder = opendir(dir.c_str());
    if (!folder) return Fail(errBuf, errLen, "文件夹(" + dir + "/*)读取失败， " + SystemReason());
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat st{};
        if (lstat((dir + "/" + name).c_str(), &st) != 0) {
            // The text so far is carried over so that notes on several entries add up; errBuf must
            // therefore hold a terminated string on entry. The entry is skipped and the listing
            // goes on.
            std::string previous = errBuf && errLen > 0 ? std::string(errBuf) : std::string();
            SetErrorText(errBuf, errLen, previous + "; 文件(" + name + ")属性错误, " + SystemReason());
            continue;
        }
        // A link's target may lie anywhere: it is neither listed nor entered.
        if (S_ISLNK(st.st_mode)) {
            WriteLog(LinkSkippedText(dir + "/" + name));
            continue;
        }
        const bool folderEntry = S_ISDIR(st.st_mode);
        if ((kind == 1 && !folderEntry) || (kind == 2 && folderEntry) || kind == 3) names.push_back(name);
    }
    closedir(folder);
    return true;
}

// Follows links, so a link to a folder counts here although ListDirectory leaves it out.
bool CLocalTransFile::IsDirectoryExist(const std::string& dir, char*, int) {
    struct stat st{};
    return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CLocalTransFile::IsFileExist(const std::string& file, char*, int) { return Exists(file); }

bool CLocalTransFile::DeleteFile(const std::string& file, char* errBuf, int errLen) {
    struct stat st{};
    // A file already gone counts as deleted. lstat looks at a link itself, so one with a missing
    // target is still removed; other lstat errors fall through to unlink, which reports its own
    // reason.
    if (lstat(file.c_str(), &st) != 0 && errno == ENOENT) return true;
    if (unlink(file.c_str()) != 0) return Fail(errBuf, errLen, "删除文件(" + file + ")失败, " + SystemReason());
    return true;
}

bool CLocalTransFile::Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    if (from.empty() || to.empty()) {
        return Fail(errBuf, errLen, "移动文件失败, 源文件(" + from + ")目标文件(" + to + ")");
    }
    if (!Exists(from)) return Fail(errBuf, errLen, "源文件[" + from + "]不存在！");
    if (from == to) return true;
    // rename replaces an existing target file and cannot move between file systems; that case ends
    // in the failure text.
    if (rename(from.c_str(), to.c_str()) != 0) {
        return Fail(errBuf, errLen, "移动文件(" + from + ")失败, " + SystemReason());
    }
    return true;
}

bool CLocalTransFile::CreateDirectory(const std::string& dir, char* errBuf, int errLen) {
    if (IsDirectoryExist(dir, errBuf, errLen)) return true;
    // Makes the last level only: for "/a/b/c" the folder "/a/b" must exist already. The process
    // umask reduces the 0777.
    if (mkdir(dir.c_str(), 0777) != 0) return Fail(errBuf, errLen, "创建文件夹(" + dir + ")失败, " + SystemReason());
    return true;
}

/*
 * Carries out file and directory operations on an FTP server, each as a short run over a session
 * local to the call. A public method first has PlainPaths check its remote paths, then logs in
 * through Connect, and only then transfers, lists or sends raw commands. The helpers
 * GetRemoteFile, List and FileExists take an open session, so one login can serve several steps,
 * as in DownLoadDir. Failures become text in errBuf, and session.Refused() decides which wording
 * or result applies, so it is read right after the call that failed.
 */
#include "channels/CFtpTransFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "channels/FtpListing.h"
#include "channels/ListingBounds.h"
#include "foundation/StagedFile.h"
#include "channels/TransferPaths.h"
#include "channels/TransferPort.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "platform/FtpClient.h"

namespace {

// The slash is added even when the path already starts with one; CollapsePairs then deals with the
// doubled slash. Downloads and uploads pass through here, while listings, existence probes and raw
// commands use the caller's path as given.
std::string Rooted(const std::string& path) { return CollapsePairs("/" + path, '/'); }

// A path with a control character could smuggle a command in: refused before connecting.
bool PlainPaths(char* errBuf, int errLen, std::initializer_list<const std::string*> paths) {
    for (const std::string* path : paths) {
        // The bytes must be unsigned: with a signed char, the bytes of a UTF-8 name from 0x80 up
        // would be negative, compare below 0x20 and be refused.
        for (unsigned char c : *path) {
            if (c < 0x20 || c == 0x7F) {
                std::string shown;
                for (unsigned char d : *path) {
                    // Room for a percent sign, two hex digits and the terminator. A path of a,
                    // line feed, b is shown as a%0Ab, so the error text itself stays free of
                    // control characters.
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%%%02X", d);
                    shown += d < 0x20 || d == 0x7F ? std::string(hex) : std::string(1, static_cast<char>(d));
                }
                return Fail(errBuf, errLen, "FTP路径(" + shown + ")含有控制字符");
            }
        }
    }
    return true;
}

// The FTP session reads port 0 as the FTP default.
constexpr unsigned short kFtpDefaultPort = 0;

}  // namespace

bool CFtpTransFile::Connect(platform::FtpSession& session, char* errBuf, int errLen) {
    unsigned short port = 0;
    if (!ReadPort(GetPort(), kFtpDefaultPort, &port)) return Fail(errBuf, errLen, "连接服务器失败,原因:端口(" + GetPort() + ")无效");
    if (!session.Connect(GetHost(), port, GetUser(), GetPassword())) {
        return Fail(errBuf, errLen, "连接服务器失败,原因:" + session.Error());
    }
    return true;
}

bool CFtpTransFile::GetRemoteFile(platform::FtpSession& session, const std::string& remoteFile,
                                  const std::string& localFile, char* errBuf, int errLen) {
    // The download is written to the staged file's descriptor, and Commit is reached only after
    // the whole transfer succeeded. Any earlier failure returns without committing.
    StagedFile target;
    std::string reason;
    if (!target.Open(localFile, &reason)) return Fail(errBuf, errLen, "下载文件失败!:" + reason);
    if (!session.Download(Rooted(remoteFile), target.Fd())) {
        return Fail(errBuf, errLen, session.Refused() ? "FTP下载文件失败" : "下载文件失败!:" + session.Error());
    }
    if (!target.Commit(true, &reason)) return Fail(errBuf, errLen, "下载文件失败!:" + reason);
    return true;
}

bool CFtpTransFile::DownLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                 int errLen) {
    if (!PlainPaths(errBuf, errLen, {&remoteFile})) return false;
    platform::FtpSession session;
    return Connect(session, errBuf, errLen) && GetRemoteFile(session, remoteFile, localFile, errBuf, errLen);
}

bool CFtpTransFile::UpLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                               int errLen) {
    if (!PlainPaths(errBuf, errLen, {&remoteFile})) return false;
    platform::FtpSession session;
    if (!Connect(session, errBuf, errLen)) return false;
    std::string reason;
    // The local file is opened after the login, so a missing local file is reported only once the
    // server has accepted the connection.
    const int fd = OpenRegularFile(localFile, &reason);
    if (fd < 0) return Fail(errBuf, errLen, "上传文件失败!:" + localFile + ": " + reason);
    const bool ok = session.UploadFd(fd, Rooted(remoteFile));
    // Closed before the result is examined, so that the success and the failure path both release
    // the descriptor.
    close(fd);
    if (!ok) return Fail(errBuf, errLen, session.Refused() ? "FTP客户端上传文件失败" : "上传文件失败!:" + session.Error());
    return true;
}

bool CFtpTransFile::WriteFile(char* errBuf, const char* data, int length, const std::string& remoteFile,
                              int errLen) {
    if (!PlainPaths(errBuf, errLen, {&remoteFile})) return false;
    platform::FtpSession session;
    if (!Connect(session, errBuf, errLen)) return false;
    // Null data or a length of zero or less becomes size 0, which avoids turning a negative length
    // into a huge unsigned one. The upload is still requested, with no bytes.
    const std::size_t size = data && length > 0 ? static_cast<std::size_t>(length) : 0;
    if (!session.UploadData(data, size, Rooted(remoteFile))) {
        return Fail(errBuf, errLen,
                    "上传文件失败!:" + (session.Refused() ? std::string("FTP创建服务端文件失败") : session.Error()));
    }
    return true;
}

bool CFtpTransFile::List(platform::FtpSession& session, std::vector<std::string>& names, const std::string& dir,
                         int kind, char* errBuf, int errLen) {
    std::string listing;
    if (!session.List(dir, &listing, MaxFtpListingBytes())) {
        // Two limits apply: this one stops the transfer by bytes received, the later one counts
        // parsed entries. It is tested ahead of the refusal cases so that an oversized listing
        // gets its own text.
        if (session.OverBound()) {
            return Fail(errBuf, errLen,
                        "获取列表失败: " + ListingStopText(dir, session.Error(), "[CFtpTransFile ListDirectory]"));
        }
        if (session.Refused() && !dir.empty()) {
            return Fail(errBuf, errLen, "获取列表失败: FTP目录下不存在子目录" + dir + ", " + session.Error());
        }
        return Fail(errBuf, errLen, "获取列表失败: " + session.Error());
    }
    // Cleared only once a listing has arrived: if the session call fails, the caller's old names
    // stay, but if there are too many entries the list comes back empty.
    names.clear();
    std::vector<std::string> skipped;
    const std::vector<FtpListEntry> entries = ReadFtpListing(listing, &skipped);
    for (const std::string& line : skipped) WriteLog("[CFtpTransFile ListDirectory]: 跳过列表行: " + line);
    std::string tooMany;
    if (!ListingWithinBound(entries.size(), dir, "[CFtpTransFile ListDirectory]", &tooMany)) {
        return Fail(errBuf, errLen, "获取列表失败: " + tooMany);
    }
    for (const FtpListEntry& entry : entries) {
        // Kind 1 keeps what is not a folder, 2 keeps folders and 3 keeps both. Another value
        // matches nothing and gives an empty list with a true result.
        if ((kind == 1 && !entry.folder) || (kind == 2 && entry.folder) || kind == 3) names.push_back(entry.name);
    }
    return true;
}

bool CFtpTransFile::ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf,
                                  int errLen) {
    if (!PlainPaths(errBuf, errLen, {&dir})) return false;
    platform::FtpSession session;
    return Connect(session, errBuf, errLen) && List(session, names, dir, kind, errBuf, errLen);
}

bool CFtpTransFile::DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir,
                                int* maxFiles, int errLen) {
    if (!PlainPaths(errBuf, errLen, {&remoteDir})) return false;
    platform::FtpSession session;
    std::vector<std::string> names;
    // Kind 1 asks for files only, so subfolders are not descended into. The same session then
    // fetches each file.
    if (!Connect(session, errBuf, errLen) || !List(session, names, remoteDir, 1, errBuf, errLen)) return false;
    std::size_t count = names.size();
    // A null pointer or a value of zero or less means no limit. With 8 names, a limit of 5 fetches
    // the first 5 in listing order; with 3 names it changes nothing.
    if (maxFiles && *maxFiles > 0 && static_cast<std::size_t>(*maxFiles) < count) count = *maxFiles;
    std::string failures;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string remote = CollapsePairs(remoteDir + "/" + names[i], '/');
        const std::string local = CollapsePairs(localDir + "/" + names[i], '/');
        // Each file gets a fresh buffer, so its reason can be added to the collected text without
        // overwriting errBuf or carrying over an earlier message.
        char message[1024] = {};
        if (!GetRemoteFile(session, remote, local, message, sizeof message)) {
            failures += " 下载文件" + remote + "到" + local + "失败, 错误原因: " + message + "\r\n";
        }
    }
    // A failed file does not stop the loop, and the result is true even if every download failed.
    // Callers learn of such failures only from errBuf.
    if (!failures.empty()) SetErrorText(errBuf, errLen, "部分文件下载失败失败!:\r\n" + failures);
    return true;
}

bool CFtpTransFile::IsDirectoryExist(const std::string& dir, char* errBuf, int errLen) {
    if (!PlainPaths(errBuf, errLen, {&dir})) return false;
    platform::FtpSession session;
    if (!Connect(session, errBuf, errLen)) return false;
    // Existence is tested by changing into the directory; the moved working directory does not
    // matter because the session ends with this call.
    if (session.Commands({"CWD " + dir})) return true;
    // False has two meanings: after a refusal no text is written here and the directory counts as
    // absent, while any other failure leaves a reason in errBuf.
    if (!session.Refused()) SetErrorText(errBuf, errLen, "判断文件夹是否存在失败: " + session.Error());
    return false;
}

int CFtpTransFile::FileExists(platform::FtpSession& session, const std::string& file, char* errBuf, int errLen) {
    // A file exists when it opens for reading in binary mode; SIZE is an extension a server may lack.
    if (session.OpenForReading(file)) return 1;
    if (session.Refused()) return 0;
    SetErrorText(errBuf, errLen, "判断文件(" + file + ")是否存在失败: " + session.Error());
    return -1;
}

bool CFtpTransFile::IsFileExist(const std::string& file, char* errBuf, int errLen) {
    if (!PlainPaths(errBuf, errLen, {&file})) return false;
    platform::FtpSession session;
    // Both 0 and -1 become false; only the -1 case has FileExists write a reason.
    return Connect(session, errBuf, errLen) && FileExists(session, file, errBuf, errLen) == 1;
}

bool CFtpTransFile::DeleteFile(const std::string& file, char* errBuf, int errLen) {
    if (!PlainPaths(errBuf, errLen, {&file})) return false;
    platform::FtpSession session;
    if (!Connect(session, errBuf, errLen)) return false;
    // FileExists needs somewhere to write, but its text is dropped: the message below is built
    // from session.Error() and covers a failed probe as well as a failed delete.
    char ignored[256] = {};
    const int exists = FileExists(session, file, ignored, sizeof ignored);
    // Deleting a file that is not there counts as success, so a repeated delete does no harm.
    if (exists == 0) return true;
    if (exists < 0 || !session.Commands({"DELE " + file})) {
        return Fail(errBuf, errLen, "删除文件(" + file + ")失败, 原因:" + session.Error());
    }
    return true;
}

bool CFtpTransFile::Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    if (!PlainPaths(errBuf, errLen, {&from, &to})) return false;
    platform::FtpSession session;
    if (!Connect(session, errBuf, errLen)) return false;
    // RNTO is valid only directly after an accepted RNFR on the same connection, so the two go out
    // together and in this order.
    if (session.Commands({"RNFR " + from, "RNTO " + to})) return true;
    return Fail(errBuf, errLen,
                session.Refused() ? "移动文件(" + from + ")失败, " + session.Error()
                                  : "移动文件(" + from + ")失败: " + session.Error());
}

bool CFtpTransFile::CreateDirectory(const std::string& dir, char* errBuf, int errLen) {
    if (!PlainPaths(errBuf, errLen, {&dir})) return false;
    platform::FtpSession session;
    if (!Connect(session, errBuf, errLen)) return false;
    // Being able to enter the directory proves it exists, and creating an existing one is a
    // success. A refusal is taken as "not there" and leads on to MKD; any other failure ends the
    // call.
    if (session.Commands({"CWD " + dir})) return true;
    if (!session.Refused()) return Fail(errBuf, errLen, "创建目录失败: " + session.Error());
    const std::string current = session.EntryPath();
    if (current.empty()) return Fail(errBuf, errLen, "创建目录失败: 获取当前目录失败, 服务器未报告当前目录");
    // Moves to the root unless the session started there, so a relative name is created under "/"
    // and not under the login directory: with an entry path of /home, MKD in/x refers to /in/x.
    if (current != "/" && !session.Commands({"CWD /"})) {
        return Fail(errBuf, errLen, "创建目录失败: 设置目录为根目录(/)失败, " + session.Error());
    }
    if (!session.Commands({"MKD " + dir})) {
        return Fail(errBuf, errLen,
                    session.Refused() ? "创建目录(" + dir + ")失败, " + session.Error() : "创建目录失败: " + session.Error());
    }
    return true;
}

/*
 * Transfers, lists, renames and deletes files over an SFTP session that the caller opens first and
 * then shares between operations. One of the three ConnectBy methods has to succeed before
 * anything else, and they all funnel into Connect. Each later operation first checks that the
 * session is there and does not drop it on failure; it goes away with Disconnect, a new or failed
 * connect, or destruction. Several methods collect the failure in a local message, where an empty
 * string means success so far, so that handles are closed before the text is handed to the caller.
 * Folder downloads are built from the folder listing plus one single-file download per entry.
 */
#include "channels/CSftpTransFile.h"

#include <cerrno>
#include <unistd.h>

#include <cstdio>

#include "channels/ListingBounds.h"
#include "channels/SshSession.h"
#include "foundation/StagedFile.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/QVString.h"
#include "platform/Socket.h"

namespace {

// Size of the stack buffer in both transfer directions. A local file of 40000 bytes is read for
// upload as 16384, 16384 and 7232 bytes.
constexpr int kChunk = 16384;

// The format must hold exactly one %s. A result longer than 1023 bytes is cut, not overflowed,
// which matters for long paths and for the growing list of failed names in DownLoadDir.
std::string Text(const char* format, const std::string& a) {
    char text[1024];
    std::snprintf(text, sizeof text, format, a.c_str());
    return text;
}

// The arguments are passed as code, then text, so the format must have its %d before its %s.
std::string Text(const char* format, int code, const std::string& a) {
    char text[1024];
    std::snprintf(text, sizeof text, format, code, a.c_str());
    return text;
}

}  // namespace

CSftpTransFile::CSftpTransFile() = default;

CSftpTransFile::~CSftpTransFile() { Disconnect(); }

// Works with no session too, so it can be called repeatedly; Connect relies on that by calling it
// both before opening and after a failure.
void CSftpTransFile::Disconnect() {
    if (m_session) m_session->Close(nullptr);
    m_session.reset();
}

bool CSftpTransFile::ConnectByPassword(const std::string& host, const std::string& user,
                                       const std::string& password, const std::string& port, char* errBuf,
                                       int errLen) {
    return Connect(Login::Password, host, user, password, port, "", "", "", errBuf, errLen);
}

bool CSftpTransFile::ConnectByKey(const std::string& host, const std::string& user, const std::string& passPhrase,
                                  const std::string& port, const std::string& publicKeyFile,
                                  const std::string& privateKeyFile, char* errBuf, int errLen) {
    return Connect(Login::Key, host, user, "", port, publicKeyFile, privateKeyFile, passPhrase, errBuf, errLen);
}

bool CSftpTransFile::ConnectByKeyAndPassword(const std::string& host, const std::string& user,
                                             const std::string& password, const std::string& publicKeyFile,
                                             const std::string& privateKeyFile, const std::string& passPhrase,
                                             const std::string& port, char* errBuf, int errLen) {
    // The order differs from this method's own parameters: port moves ahead of the key files. All
    // of them are strings, so the compiler would not notice a swap.
    return Connect(Login::KeyAndPassword, host, user, password, port, publicKeyFile, privateKeyFile, passPhrase,
                   errBuf, errLen);
}

bool CSftpTransFile::Connect(Login login, const std::string& host, const std::string& user,
                             const std::string& password, const std::string& port, const std::string& publicKeyFile,
                             const std::string& privateKeyFile, const std::string& passPhrase, char* errBuf,
                             int errLen) {
    // A second connect replaces the first: the old session is closed before the new one is made,
    // and it is not restored if the new login fails.
    Disconnect();
    m_session = std::make_unique<SshSession>(true, 0);
    SshSession& s = *m_session;
    SshOpenFailure f;
    std::string message;
    if (!s.Open(host, port, nullptr, &f)) {
        switch (f.step) {
            case SshStep::Resolve: message = Text("解析SFTP服务器域名失败，原因:%s", f.reason); break;
            case SshStep::Socket:
            case SshStep::Connect: message = Text("连接SFTP服务器失败，返回码%d，原因:%s", f.code, f.reason); break;
            // This step is reported with its number alone, so the reason is put together here:
            // code -1 reads "libssh2_init -1".
            case SshStep::Init:
                message = Text("新建对话实例失败，原因:%s", "libssh2_init " + std::to_string(f.code));
                break;
            case SshStep::Session: message = Text("新建对话实例失败，原因:%s", f.reason); break;
            case SshStep::Handshake: message = Text("建立SSH会话失败，返回码%d，原因:%s", f.code, f.reason); break;
            case SshStep::HostKey: message = f.reason; break;
        }
    } else {
        std::string wait;
        int keyRc = 0;
        if (login != Login::Password) {
            keyRc = s.Run([&] {
                return libssh2_userauth_publickey_fromfile_ex(s.Handle(), user.c_str(),
                                                              static_cast<unsigned>(user.size()),
                                                              publicKeyFile.c_str(), privateKeyFile.c_str(),
                                                              passPhrase.c_str());
            }, 1, &wait);
            // Only this one result lets a key-and-password login go on to the password. Any other
            // non-zero key result ends the login, whichever key mode was asked for.
            const bool passwordNext = login == Login::KeyAndPassword && keyRc == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED;
            if (keyRc != 0 && !passwordNext) message = "证书验证失败";
        }
        // After a key that was enough on its own no password is sent.
        const bool password_ = login == Login::Password ||
                               (login == Login::KeyAndPassword && keyRc == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED);
        // The message is tested first, so a rejected key stops here and the password never goes
        // out.
        if (message.empty() && password_ && s.Run([&] {
                return libssh2_userauth_password_ex(s.Handle(), user.c_str(), static_cast<unsigned>(user.size()),
                                                    password.c_str(), static_cast<unsigned>(password.size()), nullptr);
            }, 1, &wait) != 0) {
            message = "密码验证失败";
        }
        // The SFTP channel can start only on an authenticated session, so this comes last.
        // LastError has to be read now, while the session still exists.
        if (message.empty() && !s.StartSftp(&wait)) message = Text("初始化SFTP会话失败，原因:%s", s.LastError());
    }
    if (message.empty()) return true;
    // A handshake that timed out has closed the session already.
    if (s.Abandoned() || (f.step == SshStep::Handshake && IsSshTimeout(f.code))) {
        LogSftpFailure("[Connect]: 登录SFTP服务器" + host + ":" + port + "失败", kSshTimeoutReason);
    }
    SetErrorText(errBuf, errLen, message);
    // Leaves m_session null, so that operations called after a failed login are refused by
    // Connected.
    Disconnect();
    return false;
}

// Guard at the start of the public operations. It looks only at local state and sends nothing, so
// a connection lost in the meantime shows up at the next libssh2 call.
bool CSftpTransFile::Connected(char* errBuf, int errLen) const {
    if (m_session && m_session->Sftp()) return true;
    return Fail(errBuf, errLen, "SFTP会话未建立");
}

bool CSftpTransFile::DownLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                  int errLen) {
    if (!Connected(errBuf, errLen)) return false;
    SshSession& s = *m_session;
    std::string wait;
    LIBSSH2_SFTP_HANDLE* handle = SftpOpenFile(s, remoteFile, false, 1, &wait);
    if (!handle) {
        if (s.Abandoned()) LogSftpFailure("[DownLoadFile]: 打开文件(" + remoteFile + ")失败", kSshTimeoutReason);
        return Fail(errBuf, errLen, "打开文件失败");
    }
    std::string message;
    StagedFile file;
    std::string reason;
    if (!file.Open(localFile, &reason)) {
        message = "新建本地文件失败";
        LogSftpFailure("[DownLoadFile]: 新建本地文件(" + localFile + ")失败", reason);
    } else {
        char buffer[kChunk];
        while (true) {
            // A positive result is the number of bytes received, which may be less than the
            // buffer; 0 is the end of the file and a negative value an error. Only the received
            // bytes are written on.
            const ssize_t got = s.Run([&] { return libssh2_sftp_read(handle, buffer, sizeof buffer); }, 1, &wait);
            if (got == 0) break;
            if (got < 0) {
                message = "传输失败";
                if (s.Abandoned()) LogSftpFailure("[DownLoadFile]: 读取文件(" + remoteFile + ")失败", kSshTimeoutReason);
                break;
            }
            if (!file.Write(buffer, static_cast<std::size_t>(got), &reason)) {
                message = Text("写入本地文件(%s)失败", localFile);
                LogSftpFailure("[DownLoadFile]: " + message, reason);
                break;
            }
        }
        // Reached with an empty message only when the loop ended at the end of the remote file, so
        // a download broken off by a read or write error is never committed.
        if (message.empty() && !file.Commit(true, &reason)) {
            message = Text("写入本地文件(%s)失败", localFile);
            LogSftpFailure("[DownLoadFile]: " + message, reason);
        }
    }
    // Runs on success and on failure alike, since the loop leaves by break rather than return; a
    // return inside it would leak the remote handle.
    s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
    if (message.empty()) return true;
    return Fail(errBuf, errLen, message);
}

bool CSftpTransFile::UpLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                int errLen) {
    if (!Connected(errBuf, errLen)) return false;
    std::string reason;
    // The local file is opened before the remote one, so a missing or refused local file leaves
    // the server untouched.
    std::FILE* local = OpenRegularStream(localFile, &reason);
    if (!local) {
        LogSftpFailure("[UpLoadFile]: 打开本地文件(" + localFile + ")失败", reason);
        return Fail(errBuf, errLen, IsSymbolicLink(localFile) ? LinkRefusedText(localFile) : "打开本地文件失败");
    }
    SshSession& s = *m_session;
    std::string wait;
    LIBSSH2_SFTP_HANDLE* handle = SftpOpenFile(s, remoteFile, true, 1, &wait);
    if (!handle) {
        std::fclose(local);
        if (s.Abandoned()) LogSftpFailure("[UpLoadFile]: 打开文件(" + remoteFile + ")失败", kSshTimeoutReason);
        return Fail(errBuf, errLen, Text("无法用SFTP打开文件:%s", remoteFile));
    }
    std::string message;
    char buffer[kChunk];
    while (message.empty()) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, local);
        if (got == 0) {
            // fread gives 0 both at the end and on an error, and ferror tells them apart. An empty
            // file ends the loop on the first pass and counts as a success. errno is turned into
            // text at once, before another call can change it.
            if (std::ferror(local)) {
                const std::string reason = platform::ErrnoText(errno);
                message = "处理本地文件失败";
                LogSftpFailure("[UpLoadFile]: 读取本地文件(" + localFile + ")失败", reason);
            }
            break;
        }
        // One write may take fewer bytes than offered. If 10000 of 16384 are taken, the next call
        // starts at buffer + 10000 with 6384 left; without this loop the rest would be lost.
        std::size_t done = 0;
        while (done < got) {
            const ssize_t rc = s.Run([&] { return libssh2_sftp_write(handle, buffer + done, got - done); }, 1, &wait);
            if (rc < 0) {
                message = "传输失败";
                if (s.Abandoned()) LogSftpFailure("[UpLoadFile]: 写入文件(" + remoteFile + ")失败", kSshTimeoutReason);
                // Leaves only the inner loop; the outer one then stops because message is no
                // longer empty.
                break;
            }
            done += static_cast<std::size_t>(rc);
        }
    }
    std::fclose(local);
    s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
    if (message.empty()) return true;
    // Comes after the remote handle is closed, and only for a transfer that had begun: when the
    // remote file could not be opened, the method has already returned.
    RemovePartialUpload(s, remoteFile, "[UpLoadFile]: ");
    return Fail(errBuf, errLen, message);
}

// The caller must have checked Connected, as m_session is used unchecked here. On failure errBuf
// is set and entries is empty.
bool CSftpTransFile::ReadFolder(const std::string& dir, std::vector<Entry>& entries, char* errBuf, int errLen) {
    SshSession& s = *m_session;
    std::string wait;
    LIBSSH2_SFTP_HANDLE* handle = SftpOpenFolder(s, dir, &wait);
    if (!handle) {
        return Fail(errBuf, errLen, "打开目录失败");
    }
    while (true) {
        char name[512];
        char longEntry[512];
        LIBSSH2_SFTP_ATTRIBUTES attributes{};
        const int rc = s.Run([&] {
            return libssh2_sftp_readdir_ex(handle, name, sizeof name, longEntry, sizeof longEntry, &attributes);
        }, 1, &wait);
        if (rc == 0) break;
        if (rc < 0) {
            // A listing cut short must not pass for the whole folder.
            s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
            entries.clear();
            return Fail(errBuf, errLen, "读取目录(" + dir + ")失败, 返回码:" + std::to_string(rc));
        }
        // A positive rc is the length of the name in bytes, so the string is built from that
        // length and not from a terminating zero.
        const std::string entry(name, static_cast<std::size_t>(rc));
        if (entry.empty() || entry == "." || entry == "..") continue;
        // The top four bits of the mode hold the file type. A folder with mode 0x41ED gives
        // 0x4000, a regular file with 0x81A4 gives 0x8000. Symbolic links, and entries sent
        // without permissions, therefore count as files.
        const bool folder = (attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) &&
                            (attributes.permissions & 0xF000) == 0x4000;
        entries.push_back({entry, folder});
        std::string tooMany;
        // Checked after the entry is added, so the size includes it. Going over the bound fails
        // the whole listing instead of returning a shortened one.
        if (!ListingWithinBound(entries.size(), dir, "[CSftpTransFile ListDirectory]", &tooMany)) {
            libssh2_sftp_close_handle(handle);
            entries.clear();
            return Fail(errBuf, errLen, "读取目录失败: " + tooMany);
        }
    }
    s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
    return true;
}

void CSftpTransFile::LogListingTimeout(const std::string& dir) const {
    if (m_session->Abandoned()) LogSftpFailure("[ListDirectory]: 读取目录(" + dir + ")失败", kSshTimeoutReason);
}

bool CSftpTransFile::ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf,
                                   int errLen) {
    if (!Connected(errBuf, errLen)) return false;
    std::vector<Entry> entries;
    const bool read = ReadFolder(dir, entries, errBuf, errLen);
    LogListingTimeout(dir);
    if (!read) return false;
    // Cleared only after a complete read, so a failed listing leaves the caller's names as they
    // were. A kind other than 1, 2 or 3 gives an empty list and still true.
    names.clear();
    for (const Entry& entry : entries) {
        if ((kind == 1 && !entry.folder) || (kind == 2 && entry.folder) || kind == 3) names.push_back(entry.name);
    }
    return true;
}

// Takes the files directly in the folder and does not descend. False means no session or an
// unreadable folder; single files that fail are named in errBuf while the result stays true.
bool CSftpTransFile::DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir,
                                 int* maxFiles, int errLen) {
    if (!Connected(errBuf, errLen)) return false;
    std::vector<Entry> entries;
    const bool read = ReadFolder(remoteDir, entries, errBuf, errLen);
    LogListingTimeout(remoteDir);
    if (!read) return false;
    const int limit = maxFiles ? *maxFiles : 0;
    int count = 0;
    std::string failures;
    for (const Entry& entry : entries) {
        // Only fetched files count towards the limit. With a limit of 2 and files a, b, c where a
        // fails, b and c are still fetched. A null pointer or a value below 1 sets no limit.
        if (limit > 0 && count >= limit) break;
        if (entry.folder) continue;
        // A listed name enters the local folder only as one plain name; others stay on the server.
        // A session that timed out fetches nothing more; the rest counts as failed.
        bool fetched = !m_session->Abandoned() && IsPlainFileName(entry.name);
        if (fetched) {
            const std::string remote = remoteDir + "/" + entry.name;
            // Each file gets its own error buffer, so that its text does not overwrite the list of
            // failed names in errBuf.
            char text[1024] = {};
            fetched = DownLoadFile(text, remote, localDir + "/" + entry.name, sizeof text);
            // The remote copy is deleted only once the local file has been committed. The outcome
            // of the deletion does not change whether the file counts as fetched.
            if (fetched && m_deleteAfterDownload) DeleteFile(remote, text, sizeof text);
        }
        if (fetched) {
            ++count;
        } else {
            failures += " " + entry.name;
            SetErrorText(errBuf, errLen, Text("下载文件失败：%s", failures));
        }
    }
    return true;
}

bool CSftpTransFile::DeleteFile(const std::string& file, char* errBuf, int errLen) {
    if (!Connected(errBuf, errLen)) return false;
    std::string wait;
    return m_session->Run([&] {
        return libssh2_sftp_unlink_ex(m_session->Sftp(), file.c_str(), static_cast<unsigned>(file.size()));
    }, 1, &wait) == 0;
}

bool CSftpTransFile::Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    if (!Connected(errBuf, errLen)) return false;
    std::string wait;
    if (SftpRenameReplacing(*m_session, from, to, &wait) == 0) return true;
    return Fail(errBuf, errLen, "移动文件失败");
}

bool CSftpTransFile::CreateDirectory(const std::string& dir, char* errBuf, int errLen) {
    if (!Connected(errBuf, errLen)) return false;
    SshSession& s = *m_session;
    std::string wait;
    // A folder that already opens counts as created, since mkdir on an existing one would fail.
    if (LIBSSH2_SFTP_HANDLE* handle = SftpOpenFolder(s, dir, &wait)) {
        s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
        return true;
    }
    // Creates one level, with access for the owner only (0700). For a/b/c the folder a/b must
    // already exist.
    if (s.Run([&] { return libssh2_sftp_mkdir_ex(s.Sftp(), dir.c_str(), static_cast<unsigned>(dir.size()), 0700); },
              1, &wait) == 0) {
        return true;
    }
    return Fail(errBuf, errLen, "创建本地文件夹失败");
}

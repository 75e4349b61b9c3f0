/*
 * Carries out single SFTP operations over libssh2 with a limit on how long each call may wait. A
 * public operation calls Connect, does its work on m_session and calls Disconnect, so no login is
 * left open between operations and the settings must be in place beforehand. GetRemoteFile,
 * PutRemoteFile and ReadFolder need a session that is already open and leave it open, which lets
 * the folder operations handle many files in one login. Library calls go through SshSession's Run
 * helpers, which return the library's code and put the reason of a failed wait in a string. An
 * empty message string means success throughout, and error texts are written before Disconnect
 * destroys the session.
 */
#include "channels/CSftpNonBlockTransFile.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "channels/ListingBounds.h"
#include "channels/SshSession.h"
#include "foundation/StagedFile.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "platform/Socket.h"

namespace {

// Size of the read buffer and the upper limit of one write.
constexpr int kChunk = 16384;
constexpr int kDataFactor = 3;  // waits while file data moves last three times as long

// The format attribute lets GCC and Clang check the arguments against the format, so strings must
// be passed with c_str(). Texts longer than 1023 bytes are cut.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Tells a wait that ended without success from an error the library reported. EAGAIN alone is not
// enough; a reason must have been recorded too, and that reason is then added to the error text.
bool Failed(int rc, const std::string& wait) { return rc == LIBSSH2_ERROR_EAGAIN && !wait.empty(); }

std::string Collapse(const std::string& path, const std::string& pair, const std::string& one) {
    return ReplaceAll(path, pair, one);
}

}  // namespace

CSftpNonBlockTransFile::CSftpNonBlockTransFile() = default;

// Unlike the connector's SetParam it demands no parameter: missing values are stored empty and
// show up when connecting. Null is returned just when the key files cannot be built, with the
// cause in error.
std::unique_ptr<CSftpNonBlockTransFile> CSftpNonBlockTransFile::FromParameters(const QVProperty& params,
                                                                               std::string* error) {
    auto transfer = std::make_unique<CSftpNonBlockTransFile>();
    transfer->SetHost(params.Get("SFTPIP"));
    transfer->SetPort(params.Get("SFTPPT"));
    transfer->SetUser(params.Get("SFTPUS"));
    transfer->SetPassword(params.Get("SFTPPW"));
    transfer->SetPassPhrase(params.Get("SFTPCP"));
    const std::string type = params.Get("SFTPTP");
    transfer->SetLoginType(type == "3" ? 3 : type == "2" ? 2 : 1);
    const std::string bankType = params.Get("BNKTYP");
    if (!bankType.empty()) {
        std::string publicKey, privateKey;
        if (!BuildSshKeyFiles(bankType, &publicKey, &privateKey, error)) return nullptr;
        transfer->SetPublicKeyFile(publicKey);
        transfer->SetPrivateKeyFile(privateKey);
    }
    const QVString timeout = params.Get("SFTPOT");
    if (!timeout.empty()) transfer->SetTimeout(SecondsToMillis(timeout.ToInt()));
    return transfer;
}

CSftpNonBlockTransFile::~CSftpNonBlockTransFile() { Disconnect(); }

void CSftpNonBlockTransFile::SetTimeout(int ms) {
    if (ms <= 0) {
        m_timeoutMs = 10000;
        return;
    }
    // Data waits multiply the value by kDataFactor, so it is capped at a third of INT_MAX,
    // 715827882, to keep the product within int. The session receives the value when it is
    // created, so a change counts from the next Connect.
    m_timeoutMs = ms > INT_MAX / kDataFactor ? INT_MAX / kDataFactor : ms;
}

bool CSftpNonBlockTransFile::WaitSocket(char* errBuf, int errLen, int factor) {
    std::string error;
    // The session is tested first, so without one no wait is attempted and the text below names
    // the null pointer instead.
    if (m_session && m_session->WaitSocket(factor, &error)) return true;
    if (!m_session) error = "LIBSSH2_SESSION指针为空";
    return Fail(errBuf, errLen, error);
}

bool CSftpNonBlockTransFile::Connect(char* errBuf, int errLen) {
    // Each type passes just the credentials it uses and leaves the others empty. An unknown type
    // fails here without touching an existing session.
    switch (m_loginType) {
        case 1:
            return OpenSession(1, GetUser(), GetPassword(), GetHost(), GetPort(), "", "", "", errBuf, errLen);
        case 2:
            return OpenSession(2, GetUser(), "", GetHost(), GetPort(), m_publicKeyFile, m_privateKeyFile, m_passPhrase,
                               errBuf, errLen);
        case 3:
            return OpenSession(3, GetUser(), GetPassword(), GetHost(), GetPort(), m_publicKeyFile, m_privateKeyFile,
                               m_passPhrase, errBuf, errLen);
        default:
            return Fail(errBuf, errLen, "登录类型只支持PASSWORD, PUBLICKEY, PUBLICKEY_PASSWORD");
    }
}

bool CSftpNonBlockTransFile::OpenSession(int loginType, const std::string& user, const std::string& password,
                                         const std::string& host, const std::string& port,
                                         const std::string& publicKeyFile, const std::string& privateKeyFile,
                                         const std::string& passPhrase, char* errBuf, int errLen) {
    // An earlier session is closed first, so the object holds at most one connection.
    Disconnect();
    m_session = std::make_unique<SshSession>(false, m_timeoutMs);
    SshSession& s = *m_session;
    // message decides the result: each failing step fills it, later steps run only while it is
    // empty, and an empty one at the end means the login is complete.
    std::string message;
    std::string wait;
    SshOpenFailure f;
    if (!s.Open(host, port, nullptr, &f)) {
        // f.step names the stage at which opening stopped, and the text is chosen to match it.
        // f.code and f.reason are used just where that stage has something to report.
        switch (f.step) {
            case SshStep::Resolve:
                message = Text("getaddrinfo 解析SFTP服务器域名失败,返回码:%d, 原因:%s", f.code, f.reason.c_str());
                break;
            case SshStep::Socket: message = Text("socket 创建套接字失败, 原因:%s", f.reason.c_str()); break;
            case SshStep::Connect:
                message = Text("connect 连接服务器(%s)失败, 返回码:%d, 原因:%s", f.address.c_str(), f.code,
                               f.reason.c_str());
                break;
            case SshStep::Init: message = Text("libssh2_init 失败, 返回码:%d", f.code); break;
            case SshStep::Session: message = "libssh2_session_init 失败"; break;
            case SshStep::Handshake:
                if (f.waitFailed) {
                    wait = f.reason;
                    message = Text("libssh2_session_handshake 失败, 返回码:%d, 原因:%s", f.code, wait.c_str());
                } else {
                    message = Text("libssh2_session_handshake 失败, 返回码:%d", f.code);
                }
                break;
            case SshStep::HostKey: message = f.reason; break;
        }
    } else {
        // The lambdas capture by reference, so a repeated call passes the same arguments, which
        // libssh2 requires after EAGAIN.
        auto keyStep = [&]() -> int {
            return s.Run([&] {
                return libssh2_userauth_publickey_fromfile_ex(s.Handle(), user.c_str(),
                                                              static_cast<unsigned>(user.size()),
                                                              publicKeyFile.c_str(), privateKeyFile.c_str(),
                                                              passPhrase.c_str());
            }, 1, &wait);
        };
        auto passwordStep = [&]() -> int {
            return s.Run([&] {
                return libssh2_userauth_password_ex(s.Handle(), user.c_str(), static_cast<unsigned>(user.size()),
                                                    password.c_str(), static_cast<unsigned>(password.size()),
                                                    nullptr);
            }, 1, &wait);
        };
        auto keyText = [&](int rc) {
            return Failed(rc, wait)
                       ? Text("libssh2_userauth_publickey_fromfile 失败, 返回码:%d, 原因:%s", rc, wait.c_str())
                       : Text("libssh2_userauth_publickey_fromfile 失败, 返回码:%d", rc);
        };
        auto passwordText = [&](int rc) {
            return Failed(rc, wait) ? Text("libssh2_userauth_password 失败, 返回码:%d, 原因:%s", rc, wait.c_str())
                                    : Text("libssh2_userauth_password 失败, 返回码:%d", rc);
        };
        if (loginType == 1) {
            const int rc = passwordStep();
            if (rc != 0) message = passwordText(rc);
        } else if (loginType == 2) {
            const int rc = keyStep();
            if (rc != 0) message = keyText(rc);
        } else if (loginType == 3) {
            // The server may take the key alone, or accept it and ask for the password too.
            const int rc = keyStep();
            // With 0 the key alone has completed the login and no password is sent. Any code other
            // than 0 and this one is a key failure, and the password is not tried.
            if (rc == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED) {
                const int prc = passwordStep();
                if (prc != 0) message = passwordText(prc);
            } else if (rc != 0) {
                message = keyText(rc);
            }
        } else {
            message = "登录类型只支持PASSWORD, PUBLICKEY, PUBLICKEY_PASSWORD";
        }
        // SFTP is started only after authentication has succeeded; otherwise its error would hide
        // the real one.
        if (message.empty() && !s.StartSftp(&wait)) {
            const int rc = s.LastErrno();
            message = Failed(rc, wait) ? Text("libssh2_sftp_init 失败, 返回码:%d, 原因:%s", rc, wait.c_str())
                                       : Text("libssh2_sftp_init 失败, 返回码:%d", rc);
        }
        // wait is appended to the final text, so it is dropped unless the session's last error
        // really was a wait that ran out.
        if (!Failed(s.LastErrno(), wait)) wait.clear();
    }
    if (message.empty()) return true;
    SetErrorText(errBuf, errLen, message + " " + wait);
    // s refers to the object destroyed here, so nothing after this line may use it.
    Disconnect();
    return false;
}

// A second call finds no session and does nothing, so the destructor and OpenSession can call it
// in any state.
void CSftpNonBlockTransFile::Disconnect() {
    if (m_session) m_session->Close(nullptr);
    m_session.reset();
}

bool CSftpNonBlockTransFile::TestConnect(char* errBuf, int errLen) {
    const bool ok = Connect(errBuf, errLen);
    Disconnect();
    return ok;
}

// Expects Connect to have succeeded and leaves the session open, so DownLoadDir can call it for
// file after file.
bool CSftpNonBlockTransFile::GetRemoteFile(const std::string& remote, const std::string& local, char* errBuf,
                                           int errLen) {
    if (!m_session || !m_session->Sftp()) {
        // A session handle without SFTP and a missing session are reported with different texts.
        return Fail(errBuf, errLen, m_session && m_session->Handle() ? "LIBSSH2_SFTP指针为空" : "LIBSSH2_SESSION指针为空");
    }
    SshSession& s = *m_session;
    std::string wait;
    LIBSSH2_SFTP_HANDLE* handle = SftpOpenFile(s, remote, false, 1, &wait);
    if (!handle) {
        const int rc = s.LastErrno();
        return Fail(errBuf, errLen,
                    Failed(rc, wait)
                         ? Text("libssh2_sftp_open 打开文件(%s)超时, 返回码:%d, 原因:%s", remote.c_str(), rc, wait.c_str())
                         : Text("libssh2_sftp_open 打开文件(%s)失败(文件可能不存在), 返回码:%d", remote.c_str(), rc));
    }
    std::string message;
    StagedFile file;
    std::string reason;
    if (!file.Open(local, &reason)) {
        message = Text("创建本地文件(%s)失败", local.c_str());
        // The local cause goes to the log, while the caller's text just names the file.
        LogSftpFailure("[GetRemoteFile]: " + message, reason);
    } else {
        char buffer[kChunk];
        long long total = 0;
        while (true) {
            // A read may return fewer bytes than asked for, 0 marks the end of the file and a
            // negative value is an error. With full reads a file of 40000 bytes arrives as 16384,
            // 16384, 7232 and then 0.
            const long long rc = s.Run([&] { return libssh2_sftp_read(handle, buffer, sizeof buffer); }, kDataFactor,
                                       &wait);
            if (rc == 0) break;
            if (rc < 0) {
                message = Failed(static_cast<int>(rc), wait)
                              ? Text("libssh2_sftp_read 读文件(%s)失败, 已读取%lld字节, 返回码:%lld, 原因:%s",
                                     remote.c_str(), total, rc, wait.c_str())
                              : Text("libssh2_sftp_read 读文件(%s)失败, 已读取%lld字节, 返回码:%lld", remote.c_str(),
                                     total, rc);
                break;
            }
            if (!file.Write(buffer, static_cast<std::size_t>(rc), &reason)) {
                message = Text("写入本地文件(%s)失败", local.c_str());
                LogSftpFailure("[GetRemoteFile]: " + message, reason);
                break;
            }
            total += rc;
        }
        // The staged file is committed only after the end of the remote file was reached without
        // an error, so a broken transfer is not committed as the local file.
        if (message.empty() && !file.Commit(true, &reason)) {
            message = Text("写入本地文件(%s)失败", local.c_str());
            LogSftpFailure("[GetRemoteFile]: " + message, reason);
        }
    }
    // Reached on success and failure alike once the handle is open. The result is ignored because
    // the local outcome is already settled.
    s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
    if (message.empty()) return true;
    return Fail(errBuf, errLen, message);
}

bool CSftpNonBlockTransFile::PutRemoteFile(const char* data, unsigned length, const std::string& remote,
                                           char* errBuf, int errLen) {
    if (!m_session || !m_session->Sftp()) {
        return Fail(errBuf, errLen, m_session && m_session->Handle() ? "LIBSSH2_SFTP指针为空" : "LIBSSH2_SESSION指针为空");
    }
    SshSession& s = *m_session;
    std::string wait;
    LIBSSH2_SFTP_HANDLE* handle = SftpOpenFile(s, remote, true, kDataFactor, &wait);
    if (!handle) {
        const int rc = s.LastErrno();
        return Fail(errBuf, errLen,
                    Failed(rc, wait)
                         ? Text("libssh2_sftp_open 创建文件(%s)失败, 返回码:%d, 原因:%s", remote.c_str(), rc, wait.c_str())
                         : Text("libssh2_sftp_open 创建文件(%s)失败, 返回码:%d", remote.c_str(), rc));
    }
    std::string message;
    unsigned written = 0;
    // The body runs once even for length 0: the remote file has been created by the open, one
    // write of no bytes follows and the loop ends.
    do {
        // Pieces are at most kChunk long, so 40000 bytes are offered as 16384, 16384 and 7232 when
        // each is taken whole. written does not pass length, so the unsigned subtraction cannot
        // wrap.
        const unsigned piece = length - written < static_cast<unsigned>(kChunk) ? length - written : kChunk;
        const long long rc = s.Run([&] { return libssh2_sftp_write(handle, data + written, piece); }, kDataFactor,
                                   &wait);
        if (rc < 0) {
            message = Failed(static_cast<int>(rc), wait)
                          ? Text("libssh2_sftp_write 写文件(%s)失败, 已写入%u字节, 返回码:%lld, 原因:%s", remote.c_str(),
                                 written, rc, wait.c_str())
                          : Text("libssh2_sftp_write 写文件(%s)失败, 已写入%u字节, 返回码:%lld", remote.c_str(),
                                 written, rc);
            break;
        }
        // Nothing was accepted although data was offered. Waiting for the socket before the next
        // try keeps the loop from spinning, and a failed wait is reported with the EAGAIN code.
        if (rc == 0 && piece > 0 && !s.WaitSocket(kDataFactor, &wait)) {
            message = Text("libssh2_sftp_write 写文件(%s)失败, 已写入%u字节, 返回码:%d, 原因:%s", remote.c_str(),
                           written, LIBSSH2_ERROR_EAGAIN, wait.c_str());
            break;
        }
        // Advances by what was accepted, not by what was offered: if 10000 of 16384 bytes are
        // taken, the next piece starts at 10000.
        written += static_cast<unsigned>(rc);
    } while (written < length);
    s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
    if (message.empty()) return true;
    // The remains of a broken upload are removed so that they cannot pass for a complete file.
    // This needs the session, so it must happen before the caller disconnects.
    RemovePartialUpload(s, remote, "[PutRemoteFile]: ");
    return Fail(errBuf, errLen, message);
}

bool CSftpNonBlockTransFile::DownLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                          int errLen) {
    // On failure OpenSession has already written the text and closed the session, so there is
    // nothing left to undo here.
    if (!Connect(errBuf, errLen)) return false;
    char text[1024] = {};
    const bool ok = GetRemoteFile(remoteFile, localFile, text, sizeof text);
    if (!ok) SetErrorText(errBuf, errLen, text);
    Disconnect();
    return ok;
}

// The whole local file is read into memory before the first byte is sent, so a file that cannot be
// read completely leaves the remote side untouched.
bool CSftpNonBlockTransFile::UpLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                        int errLen) {
    if (!Connect(errBuf, errLen)) return false;
    bool ok = false;
    std::string reason;
    std::FILE* file = OpenRegularStream(localFile, &reason);
    if (!file) {
        // A symbolic link gets a text of its own, so the refusal is not mistaken for a missing
        // file.
        const std::string text =
            IsSymbolicLink(localFile) ? LinkRefusedText(localFile) : Text("打开本地文件(%s)失败", localFile.c_str());
        LogSftpFailure("[UpLoadFile]: " + text, reason);
        SetErrorText(errBuf, errLen, text);
    } else {
        std::string content;
        // Stays -1 when the length cannot be determined, which the comparison below treats as a
        // failed read.
        long size = -1;
        // Cleared so that a value found after reading stems from the calls below and not from
        // earlier work.
        errno = 0;
        if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
        // PutRemoteFile takes an unsigned length, hence the upper limit. A file that is empty or
        // too large leaves content empty and is refused below.
        if (size > 0 && size <= static_cast<long>(UINT_MAX) && std::fseek(file, 0, SEEK_SET) == 0) {
            content.resize(static_cast<std::size_t>(size));
            content.resize(std::fread(&content[0], 1, content.size(), file));
        }
        // Saved before fclose, which may change errno.
        const int error = errno;
        std::fclose(file);
        // If 60 bytes arrive of a file measured at 100, content holds 60 and the upload is
        // refused. An empty file is refused as well, although WriteFile accepts a length of 0.
        if (content.empty() || static_cast<long>(content.size()) != size) {
            const std::string text = Text("读取文件(%s)内容失败", localFile.c_str());
            const std::string reason = size == 0    ? std::string("文件为空")
                                       : error != 0 ? platform::ErrnoText(error)
                                                    : std::string("读到的字节数与文件长度不符");
            LogSftpFailure("[UpLoadFile]: " + text, reason);
            SetErrorText(errBuf, errLen, text);
        } else {
            ok = PutRemoteFile(content.data(), static_cast<unsigned>(content.size()), remoteFile, errBuf, errLen);
        }
    }
    Disconnect();
    return ok;
}

bool CSftpNonBlockTransFile::WriteFile(char* errBuf, const char* data, int length, const std::string& remoteFile,
                                       int errLen) {
    if (!Connect(errBuf, errLen)) return false;
    // A negative length counts as 0 and produces an empty remote file.
    const bool ok = PutRemoteFile(data, length > 0 ? static_cast<unsigned>(length) : 0, remoteFile, errBuf, errLen);
    Disconnect();
    return ok;
}

// Needs an open session, which it uses without testing. When it returns false, entries may still
// hold names read before the error, so callers use the list only after true.
bool CSftpNonBlockTransFile::ReadFolder(const std::string& dir, std::vector<Entry>& entries, std::string* message) {
    SshSession& s = *m_session;
    std::string wait;
    LIBSSH2_SFTP_HANDLE* handle = s.RunForHandle([&] {
        return libssh2_sftp_open_ex(s.Sftp(), dir.c_str(), static_cast<unsigned>(dir.size()), 0, 0,
                                    LIBSSH2_SFTP_OPENDIR);
    }, 1, &wait);
    if (!handle) {
        const int rc = s.LastErrno();
        *message = Failed(rc, wait)
                       ? Text("libssh2_sftp_opendir 打开目录(%s)失败, 返回码:%d, 原因:%s", dir.c_str(), rc, wait.c_str())
                       : Text("libssh2_sftp_opendir 打开目录(%s)失败, 返回码:%d", dir.c_str(), rc);
        return false;
    }
    bool ok = true;
    while (true) {
        char name[1024];
        char longEntry[1024];
        LIBSSH2_SFTP_ATTRIBUTES attributes{};
        const int rc = s.Run([&] {
            // The result is the length of the name; 0 marks the end of the listing and a negative
            // value an error.
            return libssh2_sftp_readdir_ex(handle, name, sizeof name, longEntry, sizeof longEntry, &attributes);
        }, 1, &wait);
        if (rc == 0) break;
        if (rc < 0) {
            *message = Failed(rc, wait)
                           ? Text("libssh2_sftp_readdir_ex 读取目录(%s)失败, 返回码:%d, 原因:%s", dir.c_str(), rc,
                                  wait.c_str())
                           : Text("libssh2_sftp_readdir_ex 读取目录(%s)失败, 返回码:%d", dir.c_str(), rc);
            ok = false;
            break;
        }
        // Built from the returned length, so it does not depend on a terminator in the buffer.
        const std::string entry(name, static_cast<std::size_t>(rc));
        if (entry.empty() || entry == "." || entry == "..") continue;
        // The permissions count only when the server sent them; without them the entry passes as a
        // file. The top four bits hold the type: 0x41ED gives 0x4000, a folder, while 0x81A4 gives
        // 0x8000, a regular file.
        const bool folder = (attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) &&
                            (attributes.permissions & 0xF000) == 0x4000;
        entries.push_back({entry, folder});
        std::string tooMany;
        // Checked after each added entry, so an oversized folder stops the reading at once instead
        // of filling memory first. The partial list is then dropped.
        if (!ListingWithinBound(entries.size(), dir, "[CSftpNonBlockTransFile ListDirectory]", &tooMany)) {
            *message = "读取目录失败: " + tooMany;
            entries.clear();
            ok = false;
            break;
        }
    }
    s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
    return ok;
}

// The result tells whether the folder could be listed. Files that failed are named in errBuf while
// the answer stays true, so a caller that needs every file must look at the text as well.
bool CSftpNonBlockTransFile::DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir,
                                         int* maxFiles, int errLen) {
    if (!Connect(errBuf, errLen)) return false;
    std::vector<Entry> entries;
    std::string message;
    std::string failures;
    bool ok = ReadFolder(remoteDir, entries, &message);
    // A null pointer, zero or a negative number means no limit. The caller's value is read but not
    // changed.
    const int limit = maxFiles ? *maxFiles : 0;
    int count = 0;
    for (const Entry& entry : ok ? entries : std::vector<Entry>()) {
        if (entry.folder) continue;
        std::string check;
        if (!IsPlainFileName(entry.name, &check)) {
            // Never written locally and never removed on the server.
            failures += " 下载" + entry.name + "失败,原因: " + check + "\r\n";
            continue;
        }
        const std::string remote = Collapse(remoteDir + "/" + entry.name, "//", "/");
        const std::string local = Collapse(localDir + "/" + entry.name, "//", "/");
        char text[1024] = {};
        if (GetRemoteFile(remote, local, text, sizeof text)) {
            ++count;
            // The source is removed only after GetRemoteFile has committed the local copy. The
            // result of the removal is not reported, and the file counts as downloaded either way.
            if (m_deleteAfterDownload) {
                std::string wait;
                SshSession& s = *m_session;
                s.Run([&] {
                    return libssh2_sftp_unlink_ex(s.Sftp(), remote.c_str(), static_cast<unsigned>(remote.size()));
                }, 1, &wait);
            }
        } else {
            failures += " 下载" + entry.name + "失败,原因: " + text + "\r\n";
        }
        // Successful downloads alone count: with a limit of 2, where a succeeds, b fails and c
        // succeeds, the loop stops after c.
        if (limit >= 1 && count >= limit) break;
    }
    if (!ok) {
        SetErrorText(errBuf, errLen, message + " " + failures);
    } else if (!failures.empty()) {
        SetErrorText(errBuf, errLen, "部分文件下载失败!\r\n" + failures);
    }
    Disconnect();
    return ok;
}

bool CSftpNonBlockTransFile::ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind,
                                           char* errBuf, int errLen) {
    if (!Connect(errBuf, errLen)) return false;
    std::vector<Entry> entries;
    std::string message;
    const bool ok = ReadFolder(dir, entries, &message);
    if (ok) {
        for (const Entry& entry : entries) {
            // Kind 1 takes files, 2 folders and 3 both; any other number selects nothing yet still
            // returns true. Names are added to what the caller's vector already holds.
            if ((kind == 1 && !entry.folder) || (kind == 2 && entry.folder) || kind == 3) names.push_back(entry.name);
        }
    } else {
        SetErrorText(errBuf, errLen, message);
    }
    Disconnect();
    return ok;
}

bool CSftpNonBlockTransFile::IsDirectoryExist(const std::string& dir, char* errBuf, int errLen) {
    return Opens(dir, true, errBuf, errLen);
}

bool CSftpNonBlockTransFile::IsFileExist(const std::string& file, char* errBuf, int errLen) {
    return Opens(file, false, errBuf, errLen);
}

// Existence is tested by opening the path, so a file that exists but may not be read answers false
// too. A plain refusal leaves errBuf untouched, while a failed connection or a time-out writes a
// text.
bool CSftpNonBlockTransFile::Opens(const std::string& path, bool folder, char* errBuf, int errLen) {
    if (!Connect(errBuf, errLen)) return false;
    SshSession& s = *m_session;
    std::string wait;
    LIBSSH2_SFTP_HANDLE* handle = s.RunForHandle([&] {
        return libssh2_sftp_open_ex(s.Sftp(), path.c_str(), static_cast<unsigned>(path.size()),
                                    folder ? 0 : LIBSSH2_FXF_READ, 0,
                                    folder ? LIBSSH2_SFTP_OPENDIR : LIBSSH2_SFTP_OPENFILE);
    }, 1, &wait);
    if (handle) {
        s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
    } else if (Failed(s.LastErrno(), wait)) {
        SetErrorText(errBuf, errLen,
                     Text("sftp 打开文件(%s)失败, 返回码:%d, 原因:%s", path.c_str(), s.LastErrno(), wait.c_str()));
    }
    Disconnect();
    // The handle was closed above and is merely compared with null here.
    return handle != nullptr;
}

bool CSftpNonBlockTransFile::DeleteFile(const std::string& file, char* errBuf, int errLen) {
    if (!Connect(errBuf, errLen)) return false;
    // The path is made absolute with single slashes: "in//a.txt" first becomes "in/a.txt" and then
    // "/in/a.txt", while "/in/a.txt" passes through "//in/a.txt" and comes out unchanged.
    const std::string path = Collapse("/" + Collapse(file, "//", "/"), "//", "/");
    SshSession& s = *m_session;
    std::string wait;
    const int rc = s.Run([&] {
        return libssh2_sftp_unlink_ex(s.Sftp(), path.c_str(), static_cast<unsigned>(path.size()));
    }, 1, &wait);
    if (rc != 0) {
        SetErrorText(errBuf, errLen,
                     Failed(rc, wait)
                         ? Text("libssh2_sftp_unlink 删除文件(%s)超时, 返回码:%d, 原因:%s", path.c_str(), rc, wait.c_str())
                         : Text("libssh2_sftp_unlink 删除文件(%s)失败, 返回码:%d", path.c_str(), rc));
    }
    Disconnect();
    return rc == 0;
}

// Paths are used as given. Unlike DeleteFile it adds no leading slash; CSftpNonBlockConnect does
// that before calling.
bool CSftpNonBlockTransFile::Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    if (!Connect(errBuf, errLen)) return false;
    std::string wait;
    const int rc = SftpRenameReplacing(*m_session, from, to, &wait);
    if (rc != 0) {
        // The text may need LastErrno, so it has to be built before Disconnect removes the
        // session.
        SetErrorText(errBuf, errLen,
                     Failed(rc, wait) ? Text("sftp 移动文件(%s)失败, 返回码:%d, 原因:%s", from.c_str(),
                                             m_session->LastErrno(), wait.c_str())
                                      : Text("sftp 移动文件(%s)失败, 返回码:%d", from.c_str(), rc));
    }
    Disconnect();
    return rc == 0;
}

// Tries to open the folder first, so one that already exists counts as success. If that attempt
// times out, nothing is created, since it is unknown whether the folder is there.
bool CSftpNonBlockTransFile::CreateDirectory(const std::string& dir, char* errBuf, int errLen) {
    if (!Connect(errBuf, errLen)) return false;
    SshSession& s = *m_session;
    std::string wait;
    bool ok = false;
    LIBSSH2_SFTP_HANDLE* handle = s.RunForHandle([&] {
        return libssh2_sftp_open_ex(s.Sftp(), dir.c_str(), static_cast<unsigned>(dir.size()), 0, 0,
                                    LIBSSH2_SFTP_OPENDIR);
    }, 1, &wait);
    if (handle) {
        s.Run([&] { return libssh2_sftp_close_handle(handle); }, 1, &wait);
        ok = true;
    } else if (Failed(s.LastErrno(), wait)) {
        SetErrorText(errBuf, errLen, Text("libssh2_sftp_opendir 查看目录(%s)是否存在失败, 返回码:%d, 原因:%s",
                                          dir.c_str(), s.LastErrno(), wait.c_str()));
    } else {
        // Cleared so that a reason left by the open attempt cannot be reported as the cause of a
        // failed mkdir.
        wait.clear();
        const int rc = s.Run([&] {
            // Mode 0700 asks for access by the owner alone. Only the last level of the path is
            // created, so a missing parent makes the call fail.
            return libssh2_sftp_mkdir_ex(s.Sftp(), dir.c_str(), static_cast<unsigned>(dir.size()), 0700);
        }, 1, &wait);
        ok = rc == 0;
        if (!ok) {
            SetErrorText(errBuf, errLen,
                         Failed(rc, wait)
                             ? Text("libssh2_sftp_mkdir 创建目录(%s)失败, 返回码:%d, 原因:%s", dir.c_str(), rc, wait.c_str())
                             : Text("libssh2_sftp_mkdir 创建目录(%s)失败, 返回码:%d", dir.c_str(), rc));
        }
    }
    Disconnect();
    return ok;
}

// Moves the files of one folder by renaming them within a single login; subfolders stay where they
// are and the target folder is not created here. The result reflects the listing alone.
bool CSftpNonBlockTransFile::MoveDir(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    if (!Connect(errBuf, errLen)) return false;
    std::vector<Entry> entries;
    std::string message;
    const bool ok = ReadFolder(from, entries, &message);
    if (!ok) SetErrorText(errBuf, errLen, message);
    for (const Entry& entry : ok ? entries : std::vector<Entry>()) {
        if (entry.folder) continue;
        const std::string oldPath = Collapse(from + "/" + entry.name, "//", "/");
        const std::string newPath = Collapse(to + "/" + entry.name, "//", "/");
        std::string wait;
        if (SftpRenameReplacing(*m_session, oldPath, newPath, &wait) != 0) {
            // A failed move leaves its text in errBuf and the loop goes on with the next file, so
            // a caller has to look at the text even after true.
            SetErrorText(errBuf, errLen, Text("移动文件失败,oldfile:%s,newfile:%s", oldPath.c_str(), newPath.c_str()));
        }
    }
    Disconnect();
    return ok;
}

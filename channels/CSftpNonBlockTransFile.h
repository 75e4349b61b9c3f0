#pragma once
#include <memory>
#include <string>
#include <vector>

#include "channels/CBaseTransFileImpl.h"

class QVProperty;
class SshSession;

// SFTP over libssh2 in non-blocking mode: every call that would block is made again after a
// bounded wait on the socket (the wait time-out, three times as long while file data moves),
// so no operation hangs. Each operation opens its own connection and closes it before it
// answers. Host, port, user and password are the base's texts. Used by one thread at a time.
class CSftpNonBlockTransFile : public CBaseTransFileImpl {
public:
    CSftpNonBlockTransFile();
    ~CSftpNonBlockTransFile() override;

    bool DownLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile, int errLen) override;
    bool UpLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile, int errLen) override;
    bool WriteFile(char* errBuf, const char* data, int length, const std::string& remoteFile, int errLen) override;
    // *maxFiles below 1 means no limit.
    bool DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir, int* maxFiles,
                     int errLen) override;
    // Appends to names (kind 1 files, 2 folders, 3 both); names already there stay.
    bool ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf,
                       int errLen) override;
    // True when the folder opens as a directory.
    bool IsDirectoryExist(const std::string& dir, char* errBuf, int errLen) override;
    bool IsFileExist(const std::string& file, char* errBuf, int errLen) override;
    bool DeleteFile(const std::string& file, char* errBuf, int errLen) override;
    bool Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) override;
    bool CreateDirectory(const std::string& dir, char* errBuf, int errLen) override;
    bool MoveDir(const std::string& from, const std::string& to, char* errBuf, int errLen) override;

    void SetPassPhrase(const std::string& passPhrase) { m_passPhrase = passPhrase; }
    void SetPublicKeyFile(const std::string& path) { m_publicKeyFile = path; }
    void SetPrivateKeyFile(const std::string& path) { m_privateKeyFile = path; }
    // 1 password, 2 public key, 3 public key then password.
    void SetLoginType(int loginType) { m_loginType = loginType; }
    void SetDeleteAfterDownload(bool on) { m_deleteAfterDownload = on; }
    // Milliseconds; not a positive number keeps 10000, and the value is capped so that three
    // times it still fits.
    void SetTimeout(int ms);
    int GetTimeout() const { return m_timeoutMs; }

    // A transfer set from a thread's parameters SFTPIP, SFTPPT, SFTPUS, SFTPPW, SFTPCP, SFTPTP
    // ("3", "2", else 1), the key files of BNKTYP and SFTPOT (seconds); null, with the reason,
    // when BNKTYP is not one plain name.
    static std::unique_ptr<CSftpNonBlockTransFile> FromParameters(const QVProperty& params, std::string* error);

    bool Connect(char* errBuf, int errLen);
    bool OpenSession(int loginType, const std::string& user, const std::string& password, const std::string& host,
                     const std::string& port, const std::string& publicKeyFile, const std::string& privateKeyFile,
                     const std::string& passPhrase, char* errBuf, int errLen);
    void Disconnect();
    bool TestConnect(char* errBuf, int errLen);
    // Whole or absent: written under a temporary name in the target folder, renamed at the end.
    bool GetRemoteFile(const std::string& remote, const std::string& local, char* errBuf, int errLen);
    bool PutRemoteFile(const char* data, unsigned length, const std::string& remote, char* errBuf, int errLen);
    bool WaitSocket(char* errBuf, int errLen, int factor);

private:
    struct Entry {
        std::string name;
        bool folder;
    };
    // Whether path opens as a folder (folder) or as a file to read; only a failed wait on the
    // socket leaves a text in errBuf.
    bool Opens(const std::string& path, bool folder, char* errBuf, int errLen);
    // Opens and reads the folder; false with the step's text.
    bool ReadFolder(const std::string& dir, std::vector<Entry>& entries, std::string* message);

    std::string m_passPhrase;
    std::string m_publicKeyFile;
    std::string m_privateKeyFile;
    int m_loginType = 1;
    bool m_deleteAfterDownload = false;
    std::unique_ptr<SshSession> m_session;  // socket, session and SFTP handle of one operation
    int m_timeoutMs = 10000;
};

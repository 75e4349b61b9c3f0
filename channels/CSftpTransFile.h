#pragma once
#include <memory>
#include <string>
#include <vector>

#include "channels/CBaseTransFileImpl.h"

class SshSession;

// SFTP over libssh2 in blocking mode: one connection per object, opened by one of the three
// connect operations and closed by Disconnect or the destructor. Every library call is bounded
// (SshBlockingBoundMs). The base's connection texts are not read. One thread at a time.
class CSftpTransFile : public CBaseTransFileImpl {
public:
    CSftpTransFile();
    ~CSftpTransFile() override;

    bool ConnectByPassword(const std::string& host, const std::string& user, const std::string& password,
                           const std::string& port, char* errBuf, int errLen);
    bool ConnectByKey(const std::string& host, const std::string& user, const std::string& passPhrase,
                      const std::string& port, const std::string& publicKeyFile, const std::string& privateKeyFile,
                      char* errBuf, int errLen);
    // The key step may answer 0 (the key was enough: no password is sent) or
    // LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED (the server asks for the password too).
    bool ConnectByKeyAndPassword(const std::string& host, const std::string& user, const std::string& password,
                                 const std::string& publicKeyFile, const std::string& privateKeyFile,
                                 const std::string& passPhrase, const std::string& port, char* errBuf, int errLen);
    void SetDeleteAfterDownload(bool on) { m_deleteAfterDownload = on; }
    void Disconnect();

    // Whole or absent: written under a temporary name in the target folder, renamed at the end.
    bool DownLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile, int errLen) override;
    bool UpLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile, int errLen) override;
    // *maxFiles of 0 or less means no limit.
    bool DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir, int* maxFiles,
                     int errLen) override;
    bool ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf,
                       int errLen) override;
    bool DeleteFile(const std::string& file, char* errBuf, int errLen) override;
    bool Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) override;
    bool CreateDirectory(const std::string& dir, char* errBuf, int errLen) override;

private:
    enum class Login { Password, Key, KeyAndPassword };
    bool Connect(Login login, const std::string& host, const std::string& user, const std::string& password,
                 const std::string& port, const std::string& publicKeyFile, const std::string& privateKeyFile,
                 const std::string& passPhrase, char* errBuf, int errLen);
    bool Connected(char* errBuf, int errLen) const;
    struct Entry {
        std::string name;
        bool folder;
    };
    bool ReadFolder(const std::string& dir, std::vector<Entry>& entries, char* errBuf, int errLen);
    // A listing that timed out ends early and counts as read; its end is logged.
    void LogListingTimeout(const std::string& dir) const;

    std::unique_ptr<SshSession> m_session;  // socket, SSH connection and SFTP channel
    bool m_deleteAfterDownload = false;
};

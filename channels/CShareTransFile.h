#pragma once
#include <memory>
#include <string>
#include <vector>

#include "channels/CBaseTransFileImpl.h"

namespace platform {
class SmbSession;
}

// The transfer to a bank server's Windows share (TRSTYP "2", and the CSDC connector): host,
// port (445 when empty), user and password from the base texts, plus the share name. Paths
// are UNC texts below the share ("\\host\share\in\a.txt", see GetSharePath); every operation
// logs in with the user and password on a session of its own and ends it before it returns,
// unless the caller connected first (Connect), in which case the session lasts until
// Disconnect or destruction. MoveDir keeps the base answer.
class CShareTransFile : public CBaseTransFileImpl {
public:
    CShareTransFile();
    ~CShareTransFile() override;

    void SetShareName(const std::string& shareName) { m_shareName = shareName; }
    std::string GetShareName() const { return m_shareName; }
    // Logs in to the share; "映射服务器失败,原因:%s" on failure.
    bool Connect(char* errBuf, int errLen);
    void Disconnect();
    // "\\host\share", followed by "\" and path with pairs of backslashes made single.
    std::string GetSharePath(const std::string& path) const;
    // Copies one file, each side a UNC path below the share or a local path, replacing the
    // destination.
    bool CopyShareFile(char* errBuf, const std::string& source, const std::string& destination, int errLen);

    bool DownLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                      int errLen) override;
    bool UpLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                    int errLen) override;
    bool WriteFile(char* errBuf, const char* data, int length, const std::string& remoteFile, int errLen) override;
    bool DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir, int* maxFiles,
                     int errLen) override;
    bool ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf,
                       int errLen) override;
    bool IsDirectoryExist(const std::string& dir, char* errBuf, int errLen) override;
    bool IsFileExist(const std::string& file, char* errBuf, int errLen) override;
    bool DeleteFile(const std::string& file, char* errBuf, int errLen) override;
    bool Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) override;
    bool CreateDirectory(const std::string& dir, char* errBuf, int errLen) override;
    bool ReadFromDbfFile(const std::string& file, std::string& data, int offset, int length, int* fileLength,
                         char* errBuf, int errLen) override;
    bool WriteToDbfFile(const std::string& file, std::string& records, int* fileLength, int* headerLength,
                        char* errBuf, int errLen) override;

private:
    class Scope;
    // The path below the share of a UNC path of it; false when unc lies elsewhere.
    bool BelowShare(const std::string& unc, std::string* path) const;
    bool ReadAt(const std::string& unc, const std::string& path, long long offset, int length, std::string& data,
                char* errBuf, int errLen);

    std::string m_shareName;
    std::unique_ptr<platform::SmbSession> m_session;
};

#pragma once
#include <memory>
#include <string>
#include <vector>

#include "channels/CBaseConnect.h"

class CSftpNonBlockTransFile;

// The connector of connection type 9: the job of the blocking SFTP connector over non-blocking
// SFTP, so every library call is bounded by the wait time-out; every single transfer opens
// and closes its own connection. One thread at a time.
class CSftpNonBlockConnect : public CBaseConnect {
public:
    CSftpNonBlockConnect();
    ~CSftpNonBlockConnect() override;

    // 0 with the reply, one record per requested file; 1 with "处理发送报文错误" when the
    // request cannot be read.
    int Send(std::string& reply, char* errBuf, int errLen) override;
    // SFTPIP, SFTPUS and SFTPPT required; the others taken when given.
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;
    void SetSendData(const std::string& request) override { m_request = request; }

    // Fetches DLPATH into localDir; the outcome is only logged. Always 0.
    int DownLoadDir(int* maxFiles, const std::string& localDir, char* errBuf, int errLen, bool deleteAfter);
    // For each part, the first listed file of DLPATH that contains it. Always 0.
    int DownLoadMatchedFiles(const std::vector<std::string>& nameParts, const std::string& localDir, char* errBuf,
                             int errLen);
    // 0 done, 1 not; a path without a leading "/" gets one, an empty path answers 1.
    int DeleteRemoteFile(const std::string& path, char* errBuf, int errLen);
    // Writes data as UPPATH/name.
    int WriteRemoteFile(const char* data, int length, const std::string& name, char* errBuf, int errLen);
    int RenameRemoteFile(const std::string& from, const std::string& to, char* errBuf, int errLen);
    int IsRemoteFileExist(const std::string& path, char* errBuf, int errLen);

    CSftpNonBlockTransFile& Transfer() { return *m_transfer; }

private:
    void ReadParams(const QVProperty& params);

    std::string m_localDir;
    std::string m_request;
    std::string m_uploadDir;
    std::string m_downloadDir;
    std::unique_ptr<CSftpNonBlockTransFile> m_transfer;
    bool m_keepLocalFiles = false;
};

#pragma once
#include <string>
#include <vector>

#include "channels/CBaseTransFileImpl.h"

namespace platform {
class FtpSession;
}

// The transfer to a bank's FTP server (TRSTYP "1"): host, port, user and password from the
// base texts; remote paths in slash form rooted at "/". Every operation opens its own session
// and closes it before it returns. MoveDir and the library-file operations keep the base answers.
class CFtpTransFile : public CBaseTransFileImpl {
public:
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

private:
    // Opens and logs in; false with "连接服务器失败,原因:%s".
    bool Connect(platform::FtpSession& session, char* errBuf, int errLen);
    bool GetRemoteFile(platform::FtpSession& session, const std::string& remoteFile, const std::string& localFile,
                       char* errBuf, int errLen);
    bool List(platform::FtpSession& session, std::vector<std::string>& names, const std::string& dir, int kind,
              char* errBuf, int errLen);
    // 1 exists, 0 does not, -1 the question could not be put (errBuf written).
    int FileExists(platform::FtpSession& session, const std::string& file, char* errBuf, int errLen);
};

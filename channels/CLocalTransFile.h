#pragma once
#include <string>
#include <vector>

#include "channels/CBaseTransFileImpl.h"

// The transfer between folders the library reaches by ordinary paths (TRSTYP "3" or empty):
// "remote" paths are other local folders, a mounted share among them. Copies go through a
// temporary name beside the target. MoveDir and the library-file operations keep the base
// answers.
class CLocalTransFile : public CBaseTransFileImpl {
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

    // DownLoadDir then deletes each source file it copied.
    void SetDeleteAfterDownload(bool on) { m_deleteAfterDownload = on; }

private:
    bool Copy(char* errBuf, const std::string& from, const std::string& to, int errLen);

    bool m_deleteAfterDownload = false;
};

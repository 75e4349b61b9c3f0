#pragma once
#include <memory>
#include <string>
#include <vector>

#include "channels/ITransFile.h"

class QVProperty;

// The transfer types a thread's TRSTYP names.
inline const std::string TRANS_TYPE_FTP = "1";
inline const std::string TRANS_TYPE_SHARE = "2";
inline const std::string TRANS_TYPE_LOCAL = "3";
inline const std::string TRANS_TYPE_SFTP = "4";

// The object adapters and connectors use for one file task: InitConnectInfo builds the
// transfer the calling thread's TRSTYP names from the thread's parameters; the operations turn
// short names into full remote paths (FormatPath, against UPPATH or DLPATH), forward to the
// transfer and log the outcome. Used by one thread; lives for one task.
//
// Local form (TRSTYP "3" or empty): '/' separates; an absolute path is final and a relative
// one is joined to the base folder. A network path ("\\server\...") is refused: mount it, or
// use TRSTYP "2".
class CTransFile {
public:
    CTransFile();
    ~CTransFile();
    CTransFile(const CTransFile&) = delete;
    CTransFile& operator=(const CTransFile&) = delete;

    // Builds the transfer; a failure leaves none, as an earlier one is dropped first.
    bool InitConnectInfo(char* errBuf, int errLen);
    // The calling thread's TRSTYP without blanks at either end.
    std::string GetTransType() const;
    // path in the form of the stored transfer type, joined to baseDir unless it already holds
    // baseDir as whole pieces (remote forms) or is absolute (local form). Empty for an unknown type.
    std::string FormatPath(const std::string& path, const std::string& baseDir) const;

    bool DownLoadFile(char* errBuf, const std::string& remoteName, const std::string& localFile, int errLen);
    bool DownLoadFileByPath(char* errBuf, const std::string& remoteFile, const std::string& localFile, int errLen);
    bool UpLoadFile(char* errBuf, const std::string& remoteName, const std::string& localFile, int errLen);
    bool WriteFile(char* errBuf, const char* data, int length, const std::string& remoteName, int errLen);
    bool DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir, int* maxFiles,
                     int errLen);
    bool DownLoadDirByPath(const std::string& remoteDir, const std::string& localDir, char* errBuf, int errLen);
    bool DeleteFile(char* errBuf, const std::string& path, int errLen);
    bool CreateDirectory(const std::string& dir, char* errBuf, int errLen);
    bool ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf, int errLen);
    bool Rename(const std::string& from, const std::string& to, char* errBuf, int errLen);
    bool MoveDir(const std::string& from, const std::string& to, char* errBuf, int errLen);
    bool ReadFromDbfFile(const std::string& file, std::string& data, int offset, int length, int* fileLength,
                         char* errBuf, int errLen);
    bool WriteToDbfFile(const std::string& file, std::string& records, int* fileLength, int* headerLength,
                        char* errBuf, int errLen);

private:
    bool IsLocal() const;
    // False with a text when there is no transfer, or when a local transfer gets a network path.
    bool Ready(const std::string& path, char* errBuf, int errLen) const;

    std::unique_ptr<ITransFile> m_transFile;
    std::string m_upPath;
    std::string m_downPath;
    std::string m_transType;
};

// Builds the transfer of one type from the thread's parameters: true with *out set, or false
// with the reason in errBuf.
using TransFileBuilder = bool (*)(const QVProperty& params, std::unique_ptr<ITransFile>* out, char* errBuf,
                                  int errLen);

// Fetches every file of remoteDir (a full path) into localDir through the transfer the
// calling thread's TRSTYP names; logs "InitConnectInfo error" or "DownLoadDir error" on failure.
bool DownLoadDirByTransFile(const std::string& remoteDir, const std::string& localDir, char* errBuf, int errLen);

#pragma once
#include <string>
#include <vector>

// The one way the library moves files between a local folder and a bank's file server: a local
// folder, a Windows share, FTP or SFTP. Remote paths arrive already in the form the
// implementation expects (CTransFile builds them); local paths are ordinary local paths.
//
// Every operation answers true on success. On failure it answers false and writes one text
// into errBuf, at most errLen bytes with the NUL (errLen <= 0: no text). A success leaves
// errBuf as it was, except the folder downloads, which report files that failed while
// answering true. An object belongs to one thread at a time; it has no lock.
class ITransFile {
public:
    virtual ~ITransFile() = default;

    virtual bool DownLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                              int errLen) = 0;
    virtual bool UpLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                            int errLen) = 0;
    // length bytes of data become the whole content of remoteFile.
    virtual bool WriteFile(char* errBuf, const char* data, int length, const std::string& remoteFile,
                           int errLen) = 0;
    // Fetches the files of remoteDir into localDir: at most *maxFiles when it is above 0.
    virtual bool DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir,
                             int* maxFiles, int errLen) = 0;
    // names receives bare names (emptied first, except by the non-blocking SFTP transfer, which
    // appends); kind 1 files, 2 folders, 3 both.
    virtual bool ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf,
                               int errLen) = 0;
    virtual bool IsDirectoryExist(const std::string& dir, char* errBuf, int errLen) = 0;
    virtual bool IsFileExist(const std::string& file, char* errBuf, int errLen) = 0;
    virtual bool DeleteFile(const std::string& file, char* errBuf, int errLen) = 0;
    virtual bool Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) = 0;
    virtual bool CreateDirectory(const std::string& dir, char* errBuf, int errLen) = 0;
    virtual bool MoveDir(const std::string& from, const std::string& to, char* errBuf, int errLen) = 0;
    // length bytes at offset of a library file (a dBASE table) into data; *fileLength receives
    // the file's length.
    virtual bool ReadFromDbfFile(const std::string& file, std::string& data, int offset, int length,
                                 int* fileLength, char* errBuf, int errLen) = 0;
    // Appends records to a library file and adds one to the record count of its header.
    virtual bool WriteToDbfFile(const std::string& file, std::string& records, int* fileLength,
                                int* headerLength, char* errBuf, int errLen) = 0;
};

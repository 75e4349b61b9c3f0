/*
 * Holds the connection texts that transfer implementations share and declares a failing default
 * for each transfer operation. A user of a transfer first stores host, port, login and folders
 * through the setters; the implementation then reads them back through the getters when it needs
 * them. The setters check nothing and open nothing, so a bad value shows up only once an
 * implementation uses it.
 */
#pragma once
#include <string>
#include <vector>

#include "channels/ITransFile.h"

// The common base of the transfer implementations: the connection texts they share, and the
// answer "未实现" + the operation's name (false, nothing else done) for every operation an
// implementation does not offer. Which texts an implementation reads is its own business; the
// port is held as text and each implementation converts it itself.
class CBaseTransFileImpl : public ITransFile {
public:
    // In this and the next three operations errBuf comes first and errLen last; in the later ones
    // the two stand together at the end. An override must repeat its own order exactly, which the
    // override keyword checks.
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
    bool MoveDir(const std::string& from, const std::string& to, char* errBuf, int errLen) override;
    bool ReadFromDbfFile(const std::string& file, std::string& data, int offset, int length, int* fileLength,
                         char* errBuf, int errLen) override;
    // records is a changeable reference, so an implementation may alter the caller's text. A
    // caller that needs the original bytes afterwards must pass a copy.
    bool WriteToDbfFile(const std::string& file, std::string& records, int* fileLength, int* headerLength,
                        char* errBuf, int errLen) override;

    void SetHost(const std::string& host) { m_host = host; }
    void SetPort(const std::string& port) { m_port = port; }
    void SetUser(const std::string& user) { m_user = user; }
    void SetPassword(const std::string& password) { m_password = password; }
    void SetSubDir(const std::string& subDir) { m_subDir = subDir; }
    void SetSiblingDir(const std::string& siblingDir) { m_siblingDir = siblingDir; }
    // The getters return copies, so a text fetched earlier does not follow a later setter call.
    std::string GetHost() const { return m_host; }
    std::string GetPort() const { return m_port; }
    std::string GetUser() const { return m_user; }
    std::string GetPassword() const { return m_password; }
    std::string GetSubDir() const { return m_subDir; }
    std::string GetSiblingDir() const { return m_siblingDir; }

private:
    // Private, so derived classes also go through the getters and setters. Every text starts
    // empty, and a value never set looks the same as one set to empty.
    std::string m_host;
    std::string m_port;
    std::string m_user;
    std::string m_password;
    std::string m_subDir;
    std::string m_siblingDir;
};

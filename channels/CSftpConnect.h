#pragma once
#include <memory>
#include <string>
#include <vector>

#include "channels/CBaseConnect.h"

class CSftpTransFile;
class QVPropertyVector;

// The connector of connection type 5: uploads the files an SFTP file-exchange request names
// over blocking SFTP and answers file by file; fetches the bank's answer files for the notice
// poll. Every Send and every download runs in a session of its own. One thread at a time.
class CSftpConnect : public CBaseConnect {
public:
    CSftpConnect() = default;
    ~CSftpConnect() override;

    // 0 with the reply (also when the login failed: every file then carries "RetCod" "2"); 1 with
    // "处理发送报文错误" when the request cannot be read.
    int Send(std::string& reply, char* errBuf, int errLen) override;
    // SFTPIP, SFTPUS and SFTPPT required; SFTPCP too when SFTPTP is "2" or "3".
    bool SetParam(const QVProperty& params, char* errBuf, int errLen) override;
    void SetSendData(const std::string& request) override { m_request = request; }

    // Each one session: 0 when the login succeeded and the operation ran (its text only logged),
    // 1 when the login failed or an exception ended it.
    int DownLoadDir(int* maxFiles, const std::string& localDir, char* errBuf, int errLen, bool deleteAfter);
    int MoveRemoteFile(const std::string& from, const std::string& to, char* errBuf, int errLen);
    int MakeRemoteDirectory(const std::string& dir, char* errBuf, int errLen);
    int ListRemoteFiles(std::vector<std::string>& names, const std::string& dir, char* errBuf, int errLen);
    // nameParts split at "|": every listed file of DLPATH containing a part is fetched.
    int DownLoadMatchedFiles(const std::string& nameParts, const std::string& localDir, char* errBuf, int errLen);

private:
    // A logged-in transfer object, or null with the login text in errBuf.
    std::unique_ptr<CSftpTransFile> Login(char* errBuf, int errLen);
    void ReadParams(const QVProperty& params);
    // Uploads one requested file and adds its answer record; without a transfer the login text.
    void UploadFile(CSftpTransFile* transfer, const char* loginText, const std::string& name,
                    QVPropertyVector& answers);
    template <class Work>
    int Session(const char* prefix, char* errBuf, int errLen, Work work);

    std::string m_host;
    std::string m_user;
    std::string m_password;
    std::string m_passPhrase;
    std::string m_port;
    std::string m_localDir;
    std::string m_request;
    bool m_keyOnly = false;
    bool m_keyAndPassword = false;
    std::string m_publicKeyFile;
    std::string m_privateKeyFile;
    std::string m_uploadDir;
    std::string m_downloadDir = ".";
    bool m_keepLocalFiles = false;
};

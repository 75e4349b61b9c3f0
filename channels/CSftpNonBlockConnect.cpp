/*
 * Does the SFTP jobs of one bank through a single CSftpNonBlockTransFile that lives as long as the
 * connector. SetParam writes the login settings straight into that object and keeps the folders
 * here, so it has to run before any transfer, and SetSendData before Send. Send uploads the
 * requested files one by one and gathers a record for each; as each upload connects anew, a failed
 * login shows up in the record of the file it hit. The remaining methods are thin calls on the
 * same object that map its true and false to 0 and 1 or just log the outcome.
 */
#include "channels/CSftpNonBlockConnect.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "channels/CSftpNonBlockTransFile.h"
#include "channels/SftpFileExchange.h"
#include "channels/SshSession.h"
#include "channels/TransferPaths.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "platform/Socket.h"

namespace {

constexpr int kTextSize = 1024;
// Larger than kTextSize because a folder download gathers a line for each failed file in one
// report.
constexpr int kReportSize = 10240;

std::string Required(const QVProperty& params, const char* key) {
    const std::string value = params.Get(key);
    if (value.empty()) throw TException(std::string("参数") + key + "为空,请检查通讯参数预处理");
    return value;
}

// "in/a.txt" becomes "/in/a.txt" and "/in/a.txt" stays as it is. An empty path would become "/",
// so callers turn empty paths away first.
std::string Rooted(const std::string& path) { return !path.empty() && path[0] == '/' ? path : "/" + path; }

}  // namespace

CSftpNonBlockConnect::CSftpNonBlockConnect() : m_transfer(std::make_unique<CSftpNonBlockTransFile>()) {}

CSftpNonBlockConnect::~CSftpNonBlockConnect() = default;

bool CSftpNonBlockConnect::SetParam(const QVProperty& params, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed("设置通讯参数异常："), false, [&]() -> bool {
        ReadParams(params);
        return true;
    });
}

// The values go into the shared transfer object as they are read, so those set before a missing
// parameter throws remain set.
void CSftpNonBlockConnect::ReadParams(const QVProperty& params) {
    m_transfer->SetHost(Required(params, "SFTPIP"));
    m_transfer->SetUser(Required(params, "SFTPUS"));
    if (!params.Get("SFTPPW").empty()) m_transfer->SetPassword(params.Get("SFTPPW"));
    const std::string type = params.Get("SFTPTP");
    // Any type other than "2" or "3", an empty one included, means the password login.
    m_transfer->SetLoginType(type == "3" ? 3 : type == "2" ? 2 : 1);
    m_transfer->SetPort(Required(params, "SFTPPT"));
    if (!params.Get("FLPATH").empty()) m_localDir = params.Get("FLPATH");
    if (!params.Get("SFTPCP").empty()) m_transfer->SetPassPhrase(params.Get("SFTPCP"));
    const std::string bankType = params.Get("BNKTYP");
    if (!bankType.empty()) {
        std::string publicKey, privateKey, error;
        // Both paths are built into locals first, so a failure leaves the transfer's earlier key
        // files in place.
        if (!BuildSshKeyFiles(bankType, &publicKey, &privateKey, &error)) throw TException(error);
        m_transfer->SetPublicKeyFile(publicKey);
        m_transfer->SetPrivateKeyFile(privateKey);
    }
    if (!params.Get("UPPATH").empty()) m_uploadDir = params.Get("UPPATH");
    if (!params.Get("DLPATH").empty()) m_downloadDir = params.Get("DLPATH");
    if (params.Get("ORIFIL") == "true") m_keepLocalFiles = true;
    const QVString timeout = params.Get("SFTPOT");
    // Not a positive number keeps the transfer's 10000 ms.
    if (!timeout.empty()) m_transfer->SetTimeout(SecondsToMillis(timeout.ToInt()));
}

int CSftpNonBlockConnect::Send(std::string& reply, char* errBuf, int errLen) {
    QVPropertyVector requests;
    if (!ReadFileExchangeRequest(m_request, &requests)) {
        WriteLog("处理发送报文错误");
        return FailCode(errBuf, errLen, "处理发送报文错误");
    }
    if (!HasLocalFolder(m_localDir, errBuf, errLen)) return 1;
    QVPropertyVector answers;
    for (const QVProperty& request : requests) {
        const std::string name = request.Get("FileName");
        std::string check;
        // A refused name gets its own record and the loop goes on, so the reply still covers every
        // requested file.
        if (!IsPlainFileName(name, &check)) {
            answers.push_back(FileExchangeRecord("2", check, name));
            continue;
        }
        const std::string local = m_localDir + "/" + name;
        const std::string remote = m_uploadDir + "/" + name;
        char text[kTextSize] = {};
        if (!m_transfer->UpLoadFile(text, remote, local, sizeof text)) {
            answers.push_back(FileExchangeRecord("2", text, name));
            continue;
        }
        answers.push_back(FileExchangeRecord("0", "文件上传成功", name));
        if (!m_keepLocalFiles) {
            if (std::remove(local.c_str()) == 0) {
                WriteLog("删除文件(" + local + ")成功");
            } else {
                // errno is read straight after the failed remove, before another call can
                // overwrite it. The upload keeps its "0" record either way.
                const std::string reason = platform::ErrnoText(errno);
                LogSftpFailure("删除文件(" + local + ")失败", reason);
            }
        }
    }
    reply = FileExchangeReply(answers);
    return 0;
}

int CSftpNonBlockConnect::DownLoadDir(int* maxFiles, const std::string& localDir, char* /*errBuf*/, int /*errLen*/,
                                      bool deleteAfter) {
    // DownLoadDir writes to the buffer just on failure, so when all goes well the preset text is
    // what gets logged.
    char report[kReportSize] = "成功";
    m_transfer->SetDeleteAfterDownload(deleteAfter);
    m_transfer->DownLoadDir(report, m_downloadDir, localDir, maxFiles, sizeof report);
    // The transfer object outlives this call; left on, the flag would make a later folder download
    // delete its sources too.
    m_transfer->SetDeleteAfterDownload(false);
    WriteLog(report);
    return 0;
}

int CSftpNonBlockConnect::DownLoadMatchedFiles(const std::vector<std::string>& nameParts, const std::string& localDir,
                                               char* errBuf, int errLen) {
    std::vector<std::string> names;
    // A failed listing leaves names empty, so each part below is then logged as not found, while
    // the cause stays in errBuf.
    m_transfer->ListDirectory(names, m_downloadDir, 1, errBuf, errLen);
    for (const std::string& part : nameParts) {
        const std::string* match = nullptr;
        for (const std::string& name : names) {
            if (name.find(part) != std::string::npos) {
                // The pointer stays valid because names is not changed after the listing. The
                // search stops at the first hit: if that name is refused below, no later match is
                // tried for this part.
                match = &name;
                break;
            }
        }
        if (!match) {
            WriteLog(part + "不存在");
            continue;
        }
        std::string check;
        if (!IsPlainFileName(*match, &check)) {
            WriteLog(check);  // never written outside the local folder
            continue;
        }
        if (!m_transfer->DownLoadFile(errBuf, m_downloadDir + "/" + *match, localDir + "/" + *match, errLen)) {
            WriteLog(errBuf ? errBuf : "");
        }
    }
    return 0;
}

int CSftpNonBlockConnect::DeleteRemoteFile(const std::string& path, char* errBuf, int errLen) {
    // Tested before Rooted, which would turn an empty path into "/".
    if (path.empty()) return 1;
    try {
        return m_transfer->DeleteFile(Rooted(path), errBuf, errLen) ? 0 : 1;
    } catch (const std::exception&) {
        return FailCode(errBuf, errLen, "删除文件" + path + "失败");
    }
}

int CSftpNonBlockConnect::WriteRemoteFile(const char* data, int length, const std::string& name, char* errBuf,
                                          int errLen) {
    // A false result is logged with the transfer's text, whereas an exception replaces the text
    // with one naming the file; both end in 1.
    try {
        if (m_transfer->WriteFile(errBuf, data, length, m_uploadDir + "/" + name, errLen)) return 0;
        WriteLog(errBuf ? errBuf : "");
    } catch (const std::exception&) {
        SetErrorText(errBuf, errLen, "数据写入文件" + name + "失败");
    }
    return 1;
}

int CSftpNonBlockConnect::RenameRemoteFile(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    if (from.empty() || to.empty()) return 1;
    return m_transfer->Rename(Rooted(from), Rooted(to), errBuf, errLen) ? 0 : 1;
}

int CSftpNonBlockConnect::IsRemoteFileExist(const std::string& path, char* errBuf, int errLen) {
    if (path.empty()) return 1;
    // The answer 1 covers a missing file as well as a failed connection. The transfer writes
    // errBuf for a failed connection or a time-out and leaves it alone when the file simply does
    // not open.
    return m_transfer->IsFileExist(Rooted(path), errBuf, errLen) ? 0 : 1;
}

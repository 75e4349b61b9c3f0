/*
 * Holds the login settings and folders of one bank and does each job in a fresh blocking SFTP
 * login. SetParam and SetSendData must come before Send, which parses the stored request, logs in
 * once, uploads the named files one after another and builds the reply from one record per file.
 * The remote folder operations go through Session, which logs in, runs the callback it is given
 * and turns a failed login or an exception into 1. Login picks the authentication from the two
 * flags that ReadParams derives from SFTPTP.
 */
#include "channels/CSftpConnect.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "channels/CSftpTransFile.h"
#include "channels/SftpFileExchange.h"
#include "channels/SshSession.h"
#include "channels/TransferPaths.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

namespace {

constexpr int kTextSize = 1024;
// The parameter failure keeps the first 250 bytes of its text.
constexpr int kParamTextLimit = 251;

// Throws for an absent or empty value. SetParam's Guarded call turns the exception into false plus
// a text that names the parameter.
std::string Required(const QVProperty& params, const char* key) {
    const std::string value = params.Get(key);
    if (value.empty()) throw TException(std::string("参数") + key + "为空,请检查通讯参数预处理");
    return value;
}

}  // namespace

CSftpConnect::~CSftpConnect() = default;

bool CSftpConnect::SetParam(const QVProperty& params, char* errBuf, int errLen) {
    // The smaller size wins: an errLen of 1024 is cut to 251, which is 250 bytes and the
    // terminator, while an errLen of 100 stays 100.
    return Guarded(errBuf, std::min(errLen, kParamTextLimit), ThrownTexts::Prefixed("设置通讯参数异常："), false, [&]() -> bool {
        ReadParams(params);
        return true;
    });
}

// Members are assigned one by one, so those set before a missing parameter throws keep their new
// values. An optional parameter that is absent leaves its member as it was; without DLPATH a new
// object keeps "." as its download folder.
void CSftpConnect::ReadParams(const QVProperty& params) {
    m_host = Required(params, "SFTPIP");
    m_user = Required(params, "SFTPUS");
    if (!params.Get("SFTPPW").empty()) m_password = params.Get("SFTPPW");
    const std::string type = params.Get("SFTPTP");
    m_keyAndPassword = type == "3";
    if (m_keyAndPassword) m_passPhrase = Required(params, "SFTPCP");
    m_port = Required(params, "SFTPPT");
    if (!params.Get("FLPATH").empty()) m_localDir = params.Get("FLPATH");
    if (type == "2") m_keyOnly = true;
    if (type == "2" || type == "3") m_passPhrase = Required(params, "SFTPCP");
    const std::string bankType = params.Get("BNKTYP");
    // Key files are looked up just when BNKTYP is given. A failure ends SetParam with the helper's
    // own text, before the folder settings below are read.
    if (!bankType.empty()) {
        std::string error;
        if (!BuildSshKeyFiles(bankType, &m_publicKeyFile, &m_privateKeyFile, &error)) throw TException(error);
    }
    if (!params.Get("UPPATH").empty()) m_uploadDir = params.Get("UPPATH");
    if (!params.Get("DLPATH").empty()) m_downloadDir = params.Get("DLPATH");
    if (params.Get("ORIFIL") == "true") m_keepLocalFiles = true;
}

// The key-and-password flag is tested first, then key-only; with neither set the password login is
// used. The transfer object belongs to the caller, and the login lasts no longer than that object
// is held.
std::unique_ptr<CSftpTransFile> CSftpConnect::Login(char* errBuf, int errLen) {
    auto transfer = std::make_unique<CSftpTransFile>();
    bool ok;
    if (m_keyAndPassword) {
        ok = transfer->ConnectByKeyAndPassword(m_host, m_user, m_password, m_publicKeyFile, m_privateKeyFile,
                                               m_passPhrase, m_port, errBuf, errLen);
    } else if (m_keyOnly) {
        ok = transfer->ConnectByKey(m_host, m_user, m_passPhrase, m_port, m_publicKeyFile, m_privateKeyFile, errBuf,
                                    errLen);
    } else {
        ok = transfer->ConnectByPassword(m_host, m_user, m_password, m_port, errBuf, errLen);
    }
    // Callers test the pointer alone, so a transfer that failed to log in must not be handed out.
    if (!ok) transfer.reset();
    return transfer;
}

int CSftpConnect::Send(std::string& reply, char* errBuf, int errLen) {
    QVPropertyVector requests;
    if (!ReadFileExchangeRequest(m_request, &requests)) {
        WriteLog("处理发送报文错误");
        return FailCode(errBuf, errLen, "处理发送报文错误");
    }
    if (!HasLocalFolder(m_localDir, errBuf, errLen)) return 1;
    // An exception in here gives 1 and leaves reply untouched, because reply is assigned after the
    // last file.
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("发送业务到对方银行失败：").Shaped(WithoutLineBreaks), 1, [&]() -> int {
        char text[kTextSize] = {};
        std::unique_ptr<CSftpTransFile> transfer = Login(text, sizeof text);
        QVPropertyVector answers;
        // A null transfer is passed on deliberately: UploadFile then answers each file with the
        // login text, so the reply still has one record per requested file.
        for (const QVProperty& request : requests) UploadFile(transfer.get(), text, request.Get("FileName"), answers);
        reply = FileExchangeReply(answers);
        return 0;
    });
}

void CSftpConnect::UploadFile(CSftpTransFile* transfer, const char* loginText, const std::string& name,
                              QVPropertyVector& answers) {
    if (!transfer) {
        answers.push_back(FileExchangeRecord("2", loginText, name));
        return;
    }
    std::string check;
    // The name comes from the request and is joined to both folders, so it has to be a bare file
    // name before either path is built.
    if (!IsPlainFileName(name, &check)) {
        answers.push_back(FileExchangeRecord("2", check, name));
        return;
    }
    const std::string local = m_localDir + "/" + name;
    // Joining may double the slash: "/up/" and "a.txt" give "/up//a.txt", sent as "/up/a.txt". An
    // empty m_uploadDir gives "/a.txt".
    const std::string remote = ReplaceAll(m_uploadDir + "/" + name, "//", "/");
    char uploadText[kTextSize] = {};
    if (!transfer->UpLoadFile(uploadText, remote, local, sizeof uploadText)) {
        answers.push_back(FileExchangeRecord("2", uploadText, name));
        return;
    }
    // The success record is added before the local file is removed, so a failed removal does not
    // change the answer for a file the bank already has.
    answers.push_back(FileExchangeRecord("0", "文件上传成功", name));
    if (!m_keepLocalFiles && std::remove(local.c_str()) == 0) WriteLog("FLPATH目录密文删除成功" + local);
}

template <class Work>
int CSftpConnect::Session(const char* prefix, char* errBuf, int errLen, Work work) {
    // The buffer is emptied first because any text found in it after the work is logged as the
    // outcome; an old text from the caller would be logged as if it were new.
    if (errBuf && errLen > 0) *errBuf = '\0';
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed(prefix), 1, [&]() -> int {
        std::unique_ptr<CSftpTransFile> transfer = Login(errBuf, errLen);
        if (!transfer) {
            WriteLog(errBuf ? errBuf : "");
            return 1;
        }
        work(*transfer);
        if (errBuf && *errBuf) WriteLog(errBuf);
        return 0;
    });
}

int CSftpConnect::DownLoadDir(int* maxFiles, const std::string& localDir, char* errBuf, int errLen,
                              bool deleteAfter) {
    return Session("下载业务失败：", errBuf, errLen, [&](CSftpTransFile& transfer) {
        // The transfer object is new in each session, so the flag needs no resetting afterwards.
        transfer.SetDeleteAfterDownload(deleteAfter);
        transfer.DownLoadDir(errBuf, m_downloadDir, localDir, maxFiles, errLen);
    });
}

int CSftpConnect::MoveRemoteFile(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    return Session("移动文件失败：", errBuf, errLen,
                   [&](CSftpTransFile& transfer) { transfer.Rename(from, to, errBuf, errLen); });
}

int CSftpConnect::MakeRemoteDirectory(const std::string& dir, char* errBuf, int errLen) {
    return Session("创建目录失败：", errBuf, errLen,
                   [&](CSftpTransFile& transfer) { transfer.CreateDirectory(dir, errBuf, errLen); });
}

int CSftpConnect::ListRemoteFiles(std::vector<std::string>& names, const std::string& dir, char* errBuf,
                                  int errLen) {
    return Session("查看业务失败：", errBuf, errLen,
                   [&](CSftpTransFile& transfer) { transfer.ListDirectory(names, dir, 1, errBuf, errLen); });
}

int CSftpConnect::DownLoadMatchedFiles(const std::string& nameParts, const std::string& localDir, char* errBuf,
                                       int errLen) {
    return Session("下载业务失败：", errBuf, errLen, [&](CSftpTransFile& transfer) {
        std::vector<std::string> names;
        // This return leaves just the callback; Session then logs the listing's text and still
        // answers 0.
        if (!transfer.ListDirectory(names, m_downloadDir, 1, errBuf, errLen)) return;
        for (const QVString& part : Split(nameParts, "|", false)) {
            for (const std::string& name : names) {
                // A name that contains two of the parts is fetched once for each of them.
                if (name.find(part) == std::string::npos) continue;
                if (!IsPlainFileName(name)) continue;  // never written outside the local folder
                // The result is not tested, so one failed file does not stop the rest.
                transfer.DownLoadFile(errBuf, ReplaceAll(m_downloadDir + "/" + name, "//", "/"), localDir + "/" + name,
                                      errLen);
            }
        }
    });
}

/*
 * Runs the login-time exchanges with the back end: a check that a bank type is accepted for this
 * installation, and the download of a key pair into a local folder. Both fill a request section
 * whose name ends in X with the configured LoginInfo.CorpID and the bank type, then read the
 * answer from the matching section ending in Z. SendLoginCheck is handed its connection, while the
 * other entry points take it from the calling thread's context. That context must therefore hold a
 * back end before BackEndLoginCheck runs, or before DownloadKeyFiles has to fetch a missing key.
 */
#include "banks/common/BackEndLogin.h"

#include <sys/stat.h>

#include "foundation/AtomicFile.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVScClient.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

constexpr int kBackEndTimeout = 6;

// The connection stays with the thread's context; callers borrow it for one exchange. A thread
// without a context gets the same exception as one whose context holds no back end.
TQVCom& BackEnd() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context || !context->backEnd) throw TException("后台通讯对象为空，请先初始化");
    return *context->backEnd;
}

// Empty unless text is a whole, non-empty Base64 text.
std::string DecodeKey(const std::string& text) { return text.empty() ? std::string() : Base64Decode(text); }

}  // namespace

LoginCheckAnswer SendLoginCheck(TQVCom& backEnd, const std::string& bankType) {
    QVIniPlus request;
    request.SetValue("LGNCHECKX", "PRJCOD", QVScClient::GetConfig("LoginInfo.CorpID"), 0);
    request.SetValue("LGNCHECKX", "BNKTYP", bankType, 0);
    const QVIniPlus answer = backEnd.CommString("LGNCHECK", request, kBackEndTimeout);
    return {answer.GetValue("LGNCHECKZ", "RETCOD", 0), answer.GetValue("LGNCHECKZ", "ERRMSG", 0),
            answer.GetValue("LGNCHECKZ", "PRJPRI", 0)};
}

bool BackEndLoginCheck(const std::string& bankType, char* errBuf, int errLen) {
    const LoginCheckAnswer answer = SendLoginCheck(BackEnd(), bankType);
    // Any other code, an empty one included, counts as a refusal.
    if (answer.retcod == "0") return true;
    const std::string& reason = answer.errmsg;
    SetErrorText(errBuf, errLen, "登录校验失败：", reason.c_str());
    WriteLog("登录校验失败:" + reason);
    return false;
}

bool DownloadKeyFiles(const std::string& certType, const std::string& bankType, const std::string& folder,
                      const std::string& publicName, const std::string& privateName, char* errBuf, int errLen) {
    return DownloadKeyFiles(certType, bankType, folder, publicName, privateName, KeyDownloadOptions(), errBuf, errLen);
}

bool DownloadKeyFiles(const std::string& certType, const std::string& bankType, const std::string& folder,
                      const std::string& publicName, const std::string& privateName, const KeyDownloadOptions& options,
                      char* errBuf, int errLen) {
    const std::string publicFile = folder + "/" + publicName;
    const std::string privateFile = folder + "/" + privateName;
    // One file alone is not enough: both are then downloaded again, so that the pair comes from a
    // single answer.
    if (FileExists(publicFile) && FileExists(privateFile)) return true;
    WriteLog("本地不存在" + certType + "Key，重新下载...");
    QVIniPlus request;
    request.SetValue("DCQYCSUMX", "PRJCOD", QVScClient::GetConfig("LoginInfo.CorpID"), 0);
    request.SetValue("DCQYCSUMX", "CRTTYP", certType, 0);
    request.SetValue("DCQYCSUMX", "BNKCOD", bankType, 0);
    for (const auto& field : options.fields) request.SetValue("DCQYCSUMX", field.first, field.second, 0);
    const QVIniPlus answer = BackEnd().CommString("DCQYCSUM", request, kBackEndTimeout);
    const std::string publicKey = DecodeKey(answer.GetValue("DCQYCSUMZ", "PRJPUB", 0));
    // The delivered text is kept beside the decoded key because options.privateFile works from the
    // Base64 form.
    const std::string delivered = answer.GetValue("DCQYCSUMZ", "PRJPRI", 0);
    std::string privateKey = DecodeKey(delivered);
    // Tested before the folder is created or a file written, so an unusable answer leaves the disk
    // as it was.
    if (publicKey.empty() || privateKey.empty()) {
        WriteLog("下载密钥内容失败");
        return Fail(errBuf, errLen, "登录校验失败：下载密钥内容为空！");
    }
    if (options.privateFile) {
        std::string failure;
        // privateKey goes in holding the decoded key and comes out as the bytes to write. On
        // failure the hook's text reaches the caller as it stands, without the usual prefix.
        if (!options.privateFile(delivered, privateKey, failure)) {
            return Fail(errBuf, errLen, failure);
        }
    }
    // The chmod also narrows a folder that existed before with wider rights.
    if (!CreateDirectories(folder.c_str()) || chmod(folder.c_str(), 0700) != 0) {
        WriteLog("创建密钥目录失败！");
        return Fail(errBuf, errLen, "登录校验失败：创建密钥目录失败！");
    }
    std::string reason;
    // reason is captured by reference, so it holds the detail of the write that has just failed.
    // That detail goes to the log only; the caller gets the step's text.
    auto writeFailed = [&](const std::string& step) {
        WriteLog(step + reason);
        if (options.writeFailureThrows) throw TException(step);
        return Fail(errBuf, errLen, "登录校验失败：" + step);
    };
    // The private key first: a public key beside a stale private key would fail every login.
    if (!WriteFileAtomically(privateFile, privateKey, &reason)) return writeFailed("写入私钥文件失败！");
    if (!WriteFileAtomically(publicFile, publicKey, &reason)) return writeFailed("写入公钥文件失败！");
    return true;
}

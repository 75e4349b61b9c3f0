/*
 * Chooses a file transfer from the calling thread's parameters and passes file and folder
 * operations on to it. InitConnectInfo must succeed first: it stores the type and the two base
 * folders and builds the ITransFile that the other methods use. A typical operation turns its name
 * into a full path with FormatPath, has Ready check the transfer and the path, calls the transfer
 * and, for copies and writes, logs the outcome. Failures are reported as false with the reason in
 * errBuf.
 */
#include "channels/CTransFile.h"

#include "channels/CFtpTransFile.h"
#include "channels/CLocalTransFile.h"
#include "channels/CShareTransFile.h"
#include "channels/CSftpNonBlockTransFile.h"
#include "channels/TransferPaths.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"
#include "platform/FtpClient.h"

namespace {

bool BuildLocal(const QVProperty&, std::unique_ptr<ITransFile>* out, char*, int) {
    *out = std::make_unique<CLocalTransFile>();
    return true;
}

bool BuildFtp(const QVProperty& params, std::unique_ptr<ITransFile>* out, char* errBuf, int errLen) {
    if (!platform::FtpSession().Usable()) {
        return Fail(errBuf, errLen, "初始化文件传输信息失败!");
    }
    auto ftp = std::make_unique<CFtpTransFile>();
    ftp->SetHost(params.Get("TRSSIP"));
    ftp->SetUser(params.Get("TRSUSR"));
    ftp->SetPassword(params.Get("TRSPWD"));
    ftp->SetPort(params.Get("TRSPOT"));
    const std::string subDir = Trim(params.Get("SUBDIR"));
    const std::string siblingDir = Trim(params.Get("CHGDIR"));
    if (!subDir.empty()) ftp->SetSubDir(subDir);
    // The sibling folder is reached through the parent: a CHGDIR of "abc" is set as "..\abc". Each
    // folder is set only when its parameter is not blank.
    if (!siblingDir.empty()) ftp->SetSiblingDir("..\\" + siblingDir);
    *out = std::move(ftp);
    return true;
}

bool BuildShare(const QVProperty& params, std::unique_ptr<ITransFile>* out, char*, int) {
    auto share = std::make_unique<CShareTransFile>();
    share->SetHost(params.Get("TRSSIP"));
    share->SetPort(params.Get("TRSPOT"));
    share->SetUser(params.Get("TRSUSR"));
    share->SetPassword(params.Get("TRSPWD"));
    share->SetShareName(params.Get("TRSSHR"));
    // Both folders are handed over even when empty, and the sibling goes in by its bare name,
    // unlike for FTP.
    share->SetSubDir(Trim(params.Get("SUBDIR")));
    share->SetSiblingDir(Trim(params.Get("CHGDIR")));
    *out = std::move(share);
    return true;
}

bool BuildSftpNonBlock(const QVProperty& params, std::unique_ptr<ITransFile>* out, char* errBuf, int errLen) {
    std::string error;
    std::unique_ptr<CSftpNonBlockTransFile> sftp = CSftpNonBlockTransFile::FromParameters(params, &error);
    // On failure the null pointer is still moved into out, so the result below is false and no
    // transfer is left behind.
    if (!sftp) SetErrorText(errBuf, errLen, error);
    *out = std::move(sftp);
    return *out != nullptr;
}

// Tried in order. FTP, share and SFTP match TRSTYP without its blanks; the local transfer only
// "3" exactly (an empty TRSTYP reads as "3").
struct TransferKind {
    const std::string& type;
    bool exactOnly;
    TransFileBuilder build;
};
const TransferKind kTransferKinds[] = {
    {TRANS_TYPE_FTP, false, BuildFtp},
    {TRANS_TYPE_SHARE, false, BuildShare},
    {TRANS_TYPE_LOCAL, true, BuildLocal},
    {TRANS_TYPE_SFTP, false, BuildSftpNonBlock},
};

std::string WithResult(const std::string& what, const std::string& name, bool ok) {
    return what + name + (ok ? "成功" : "失败");
}

}  // namespace

CTransFile::CTransFile() = default;
CTransFile::~CTransFile() = default;

// Reads the thread's parameter at each call, not the type stored by InitConnectInfo. With an empty
// TRSTYP this gives an empty text, while the stored type is the local one.
std::string CTransFile::GetTransType() const { return Trim(ThreadContextMap::ParametersOrEmpty().Get("TRSTYP")); }

bool CTransFile::InitConnectInfo(char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string rawType = params.Get("TRSTYP");
    m_upPath = params.Get("UPPATH");
    m_downPath = params.Get("DLPATH");
    m_transType = rawType.empty() ? TRANS_TYPE_LOCAL : rawType;
    // An earlier transfer would not fit the type and folders now stored.
    m_transFile.reset();
    // From here on a failure leaves the new type and folders stored but no transfer, and Ready
    // then refuses each operation until a later InitConnectInfo succeeds.
    if (!Trim(params.Get("SUBDIR")).empty() && !Trim(params.Get("CHGDIR")).empty()) {
        return Fail(errBuf, errLen, "FTP或者共享传输子目录同级目录不能同时设置");
    }
    const std::string trimmed = Trim(rawType);
    for (const TransferKind& kind : kTransferKinds) {
        // The local entry is compared with the stored type, blanks included. "3 " therefore
        // matches no entry by way of the local one, while an empty TRSTYP has already become the
        // local type and matches it.
        if (kind.exactOnly ? m_transType != kind.type : trimmed != kind.type) continue;
        // The first match decides: when its builder fails, no further entry is tried.
        return kind.build(params, &m_transFile, errBuf, errLen);
    }
    return Fail(errBuf, errLen, "不支持的文件传输类型!");
}

// Makes the full path in the form the stored type needs. The remote types get a rooted path with
// the base folder in front; the local type keeps a relative path relative. An empty baseDir adds
// nothing, which is how the methods that take a whole path use it.
std::string CTransFile::FormatPath(const std::string& path, const std::string& baseDir) const {
    // A blank around the stored type changes nothing: the transfer was built from the trimmed one.
    const std::string type = Trim(m_transType);
    if (type == TRANS_TYPE_FTP || type == TRANS_TYPE_SFTP || type == TRANS_TYPE_SHARE) {
        const char sep = type == TRANS_TYPE_SHARE ? '\\' : '/';
        std::vector<std::string> pieces = SplitPathPieces(path);
        const std::vector<std::string> base = SplitPathPieces(baseDir);
        // The base is added only when the path does not hold it yet, so a caller may pass a bare
        // name or a full path. For FTP, "a.txt" with base "/data/in" becomes "/data/in/a.txt".
        if (!HoldsPieces(pieces, base)) pieces.insert(pieces.begin(), base.begin(), base.end());
        return JoinRooted(pieces, sep);
    }
    if (type != TRANS_TYPE_LOCAL) return std::string();
    // A network path stays as given, for the operation to refuse by name.
    if (IsUncPath(path)) return path;
    // An absolute path ignores the base: with base "/data", "/tmp/x" stays "/tmp/x" while "x"
    // becomes "/data/x".
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    std::string joined = path;
    if (!baseDir.empty() && !absolute) {
        // Returned without being split and rejoined, because that would leave a single leading
        // separator and Ready could no longer recognise the network path.
        if (IsUncPath(baseDir)) return baseDir + "\\" + path;
        joined = baseDir + "/" + path;
    }
    const bool rooted = !joined.empty() && (joined[0] == '/' || joined[0] == '\\');
    const std::vector<std::string> pieces = SplitPathPieces(joined);
    // A path of separators alone stays the root, and an empty one stays empty instead of turning
    // into the root.
    if (pieces.empty()) return rooted ? "/" : std::string();
    std::string out = JoinRooted(pieces, '/');
    // JoinRooted puts a separator in front, which is cut off again for a relative path: "/a/b"
    // goes back to "a/b".
    return rooted ? out : out.substr(1);
}

// Compares without trimming, in line with the exact match by which InitConnectInfo picks the local
// transfer.
bool CTransFile::IsLocal() const { return m_transType == TRANS_TYPE_LOCAL; }

// Guards each use of m_transFile, which is null before InitConnectInfo and after it fails. Callers
// pass an empty path when only the presence of the transfer matters.
bool CTransFile::Ready(const std::string& path, char* errBuf, int errLen) const {
    if (!m_transFile) {
        return Fail(errBuf, errLen, "文件传输对象未初始化");
    }
    if (IsLocal() && IsUncPath(path)) {
        return Fail(errBuf, errLen, "本地传输不支持网络路径(" + path + ")");
    }
    return true;
}

bool CTransFile::DownLoadFile(char* errBuf, const std::string& remoteName, const std::string& localFile, int errLen) {
    // Comes before the shortcut below, so a missing transfer is reported even when no download
    // folder is set.
    if (!Ready(std::string(), errBuf, errLen)) return false;
    // A local transfer without a download folder counts as done: nothing is copied, localFile is
    // not touched and no log line is written.
    if (IsLocal() && m_downPath.empty()) return true;
    const std::string path = FormatPath(remoteName, m_downPath);
    if (!Ready(path, errBuf, errLen)) return false;
    // FormatPath leaves a local path relative when its base is relative: DLPATH "in" and name "a"
    // give "in/a", which is refused here rather than resolved against the working directory.
    if (IsLocal() && (path.empty() || path[0] != '/')) {
        return Fail(errBuf, errLen, "文件路径(" + path + ")不是绝对路径");
    }
    const bool ok = m_transFile->DownLoadFile(errBuf, path, localFile, errLen);
    WriteLog(WithResult("下载文件", remoteName, ok));
    return ok;
}

bool CTransFile::DownLoadFileByPath(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                    int errLen) {
    // The empty base means that DLPATH plays no part, and there is no shortcut for an empty
    // download folder as in DownLoadFile.
    const std::string path = FormatPath(remoteFile, std::string());
    if (!Ready(path, errBuf, errLen)) return false;
    if (IsLocal() && (path.empty() || path[0] != '/')) {
        return Fail(errBuf, errLen, "文件路径(" + path + ")不是绝对路径");
    }
    const bool ok = m_transFile->DownLoadFile(errBuf, path, localFile, errLen);
    WriteLog(WithResult("下载文件", remoteFile, ok));
    return ok;
}

bool CTransFile::UpLoadFile(char* errBuf, const std::string& remoteName, const std::string& localFile, int errLen) {
    if (!Ready(std::string(), errBuf, errLen)) return false;
    // The same shortcut as for downloads, here decided by UPPATH: success without a copy.
    if (IsLocal() && m_upPath.empty()) return true;
    const std::string path = FormatPath(remoteName, m_upPath);
    if (!Ready(path, errBuf, errLen)) return false;
    const bool ok = m_transFile->UpLoadFile(errBuf, path, localFile, errLen);
    WriteLog(WithResult("上传文件", remoteName, ok));
    return ok;
}

bool CTransFile::WriteFile(char* errBuf, const char* data, int length, const std::string& remoteName, int errLen) {
    // Uses UPPATH like UpLoadFile but without its shortcut, so a local write with no upload folder
    // goes on with the name as given.
    const std::string path = FormatPath(remoteName, m_upPath);
    if (!Ready(path, errBuf, errLen)) return false;
    const bool ok = m_transFile->WriteFile(errBuf, data, length, path, errLen);
    WriteLog(WithResult("写入文件", remoteName, ok));
    return ok;
}

bool CTransFile::DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir, int* maxFiles,
                             int errLen) {
    const std::string path = FormatPath(remoteDir, m_downPath);
    if (!Ready(path, errBuf, errLen)) return false;
    const bool ok = m_transFile->DownLoadDir(errBuf, path, localDir, maxFiles, errLen);
    WriteLog(WithResult("下载目录", remoteDir, ok));
    return ok;
}

bool CTransFile::DownLoadDirByPath(const std::string& remoteDir, const std::string& localDir, char* errBuf,
                                   int errLen) {
    const std::string path = FormatPath(remoteDir, std::string());
    if (!Ready(path, errBuf, errLen)) return false;
    // DownLoadDir takes the limit by pointer, so a variable is needed; whatever the transfer
    // stores in it is dropped.
    int noLimit = 0;
    const bool ok = m_transFile->DownLoadDir(errBuf, path, localDir, &noLimit, errLen);
    WriteLog(WithResult("下载目录", remoteDir, ok));
    return ok;
}

bool CTransFile::DeleteFile(char* errBuf, const std::string& path, int errLen) {
    const std::string full = FormatPath(path, std::string());
    // The order matters: && stops at a failed Ready, so a null m_transFile is not dereferenced.
    // The methods below rely on the same rule.
    return Ready(full, errBuf, errLen) && m_transFile->DeleteFile(full, errBuf, errLen);
}

bool CTransFile::CreateDirectory(const std::string& dir, char* errBuf, int errLen) {
    const std::string full = FormatPath(dir, std::string());
    return Ready(full, errBuf, errLen) && m_transFile->CreateDirectory(full, errBuf, errLen);
}

bool CTransFile::ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf,
                               int errLen) {
    const std::string full = FormatPath(dir, std::string());
    return Ready(full, errBuf, errLen) && m_transFile->ListDirectory(names, full, kind, errBuf, errLen);
}

bool CTransFile::Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    const std::string fullFrom = FormatPath(from, std::string());
    const std::string fullTo = FormatPath(to, std::string());
    // Both paths are checked before the transfer is called, so a refused target leaves the source
    // as it was. If both would be refused, errBuf tells of the source.
    return Ready(fullFrom, errBuf, errLen) && Ready(fullTo, errBuf, errLen) &&
           m_transFile->Rename(fullFrom, fullTo, errBuf, errLen);
}

bool CTransFile::MoveDir(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    const std::string fullFrom = FormatPath(from, std::string());
    const std::string fullTo = FormatPath(to, std::string());
    return Ready(fullFrom, errBuf, errLen) && Ready(fullTo, errBuf, errLen) &&
           m_transFile->MoveDir(fullFrom, fullTo, errBuf, errLen);
}

bool CTransFile::ReadFromDbfFile(const std::string& file, std::string& data, int offset, int length, int* fileLength,
                                 char* errBuf, int errLen) {
    // The file name goes to the transfer as given, without FormatPath, so neither base folder
    // applies; only the presence of the transfer is checked.
    return Ready(std::string(), errBuf, errLen) &&
           m_transFile->ReadFromDbfFile(file, data, offset, length, fileLength, errBuf, errLen);
}

bool CTransFile::WriteToDbfFile(const std::string& file, std::string& records, int* fileLength, int* headerLength,
                                char* errBuf, int errLen) {
    return Ready(std::string(), errBuf, errLen) &&
           m_transFile->WriteToDbfFile(file, records, fileLength, headerLength, errBuf, errLen);
}

bool DownLoadDirByTransFile(const std::string& remoteDir, const std::string& localDir, char* errBuf, int errLen) {
    // Each call builds its own transfer from the thread's current parameters and drops it on
    // return, so no state passes between calls. The log names only the step that failed; the
    // reason is in errBuf.
    CTransFile transFile;
    if (!transFile.InitConnectInfo(errBuf, errLen)) {
        WriteLog("InitConnectInfo error");
        return false;
    }
    if (!transFile.DownLoadDirByPath(remoteDir, localDir, errBuf, errLen)) {
        WriteLog("DownLoadDir error");
        return false;
    }
    return true;
}

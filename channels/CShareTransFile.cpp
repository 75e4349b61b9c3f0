/*
 * Moves files between the local disk and a Windows share over SMB, lists and changes folders
 * there, and reads or extends table files in place. A public operation first builds a Scope, which
 * logs in through Connect or borrows the session already held in m_session. Paths are turned into
 * UNC text by GetSharePath and cut back by BelowShare to the share-relative form that SmbSession
 * takes. CopyShareFile carries the bytes for downloads, uploads and whole-folder downloads. The
 * two table-file methods share ReadAt, which relies on its caller's Scope.
 */
#include "channels/CShareTransFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "channels/ListingBounds.h"
#include "foundation/StagedFile.h"
#include "channels/TransferPaths.h"
#include "channels/TransferPort.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "platform/SmbClient.h"

namespace {

// Most bytes moved in one round of the copy loop. A 150000-byte file with full reads goes as
// 65536, 65536 and 18928 bytes, then a read of 0 ends it.
constexpr std::size_t kChunk = 65536;

constexpr unsigned short kSmbPort = 445;

// Puts "/" between pieces but not before the first or after the last: "in" and "a.txt" give
// "in/a.txt". No pieces give an empty text, which stands for the share's root.
std::string JoinPieces(const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) out += (out.empty() ? "" : "/") + piece;
    return out;
}

}  // namespace

// Connects for one operation unless the caller holds a session already, and ends only what
// it opened.
class CShareTransFile::Scope {
public:
    // m_opened must be settled before Connect runs, since Connect fills m_session. A Scope built
    // while another is alive finds the session present, so it neither logs in again nor ends it;
    // DownLoadDir depends on this to list and copy on one login.
    Scope(CShareTransFile& share, char* errBuf, int errLen) : m_share(share), m_opened(!share.m_session) {
        m_ok = share.Connect(errBuf, errLen);
    }
    // After a failed Connect the session is still null, and resetting it does nothing.
    ~Scope() {
        if (m_opened) m_share.Disconnect();
    }
    bool Ok() const { return m_ok; }
    // Call only after Ok() returned true; otherwise there is no session to dereference.
    platform::SmbSession& Session() { return *m_share.m_session; }

private:
    CShareTransFile& m_share;
    bool m_opened;
    bool m_ok = false;
};

CShareTransFile::CShareTransFile() = default;

CShareTransFile::~CShareTransFile() { Disconnect(); }

// Returns at once when a session is held, without testing that it still works. A new session is
// stored only after its login succeeded, so a failed attempt leaves m_session null and the next
// call tries again.
bool CShareTransFile::Connect(char* errBuf, int errLen) {
    if (m_session) return true;
    unsigned short port = 0;
    if (!ReadPort(GetPort(), kSmbPort, &port)) return Fail(errBuf, errLen, "映射服务器失败,原因:端口(" + GetPort() + ")无效");
    auto session = std::make_unique<platform::SmbSession>(GetHost(), port, m_shareName, GetUser(), GetPassword());
    if (!session->Connect()) return Fail(errBuf, errLen, "映射服务器失败,原因:" + session->Error());
    m_session = std::move(session);
    return true;
}

void CShareTransFile::Disconnect() { m_session.reset(); }

// Only the part after the root is collapsed, because the two backslashes that open a UNC path must
// stay. With host h and share s, the path "\in\a.txt" first becomes "\\in\a.txt" and ends as
// "\\h\s\in\a.txt".
std::string CShareTransFile::GetSharePath(const std::string& path) const {
    const std::string root = "\\\\" + GetHost() + "\\" + m_shareName;
    if (path.empty()) return root;
    return root + CollapsePairs("\\" + path, '\\');
}

// The root is compared byte for byte, so a host or share name in another letter case does not
// match. The share's root itself is accepted and gives an empty path.
bool CShareTransFile::BelowShare(const std::string& unc, std::string* path) const {
    const std::string root = GetSharePath("");
    if (unc.compare(0, root.size(), root) != 0) return false;
    // The root must end at a separator. Without this test "\\h\data2\x" would pass as a path below
    // the share "data".
    if (unc.size() > root.size() && unc[root.size()] != '\\' && unc[root.size()] != '/') return false;
    *path = JoinPieces(SplitPathPieces(unc.substr(root.size())));
    return true;
}

// Decides for each side whether it is on the share, opens both, then pumps blocks until the source
// ends. A session is needed even when both sides turn out to be local, so a failed login fails
// that copy too.
bool CShareTransFile::CopyShareFile(char* errBuf, const std::string& source, const std::string& destination,
                                    int errLen) {
    Scope scope(*this, errBuf, errLen);
    if (!scope.Ok()) return false;
    platform::SmbSession& smb = scope.Session();
    std::string sourcePath, targetPath;
    // The text of the path alone decides the side: a UNC path of another host or share is handled
    // as a local path.
    const bool sourceRemote = BelowShare(source, &sourcePath);
    const bool targetRemote = BelowShare(destination, &targetPath);
    const std::string failed = "拷贝文件[" + source + "]到[" + destination + "]失败";
    // The source: a file on the share, or a local one.
    int in = -1;
    if (sourceRemote) {
        bool folder = false;
        // A folder at the source path is reported like a missing file.
        if (!smb.Stat(sourcePath, &folder, nullptr) || folder) return Fail(errBuf, errLen, "源文件[" + source + "]不存在！");
        in = smb.Open(sourcePath, O_RDONLY);
        if (in < 0) return Fail(errBuf, errLen, failed + ", " + smb.Error());
    } else {
        if (access(source.c_str(), F_OK) != 0) return Fail(errBuf, errLen, "源文件[" + source + "]不存在！");
        // With both sides local the share plays no part, and the copy ends here before a
        // descriptor is opened.
        if (!targetRemote) {
            std::string reason;
            return CopyLocalFile(source, destination, true, &reason) || Fail(errBuf, errLen, failed + ", " + reason);
        }
        std::string reason;
        in = OpenRegularFile(source, &reason);
        if (in < 0) return Fail(errBuf, errLen, failed + ", " + reason);
    }
    // Used only for a local destination, and committed only after every block was read and
    // written. A share destination is written directly, and O_TRUNC drops its old content on
    // opening.
    StagedFile local;
    int out = -1;
    std::string reason;
    // A failed open does not return here, because the source is already open: the loop is skipped
    // and the source is closed further down.
    bool ok = targetRemote ? (out = smb.Open(targetPath, O_WRONLY | O_CREAT | O_TRUNC)) >= 0
                           : local.Open(destination, &reason);
    if (!ok && targetRemote) reason = smb.Error();
    std::string buffer(kChunk, '\0');
    while (ok) {
        long long n = sourceRemote ? smb.Read(in, &buffer[0], buffer.size()) : read(in, &buffer[0], buffer.size());
        if (n < 0) {
            reason = sourceRemote ? smb.Error() : std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        ok = targetRemote ? smb.Write(out, buffer.data(), static_cast<std::size_t>(n))
                          : local.Write(buffer.data(), static_cast<std::size_t>(n), &reason);
        // StagedFile puts its own text in reason; for the share the text has to be fetched from
        // the session.
        if (!ok && targetRemote) reason = smb.Error();
    }
    if (sourceRemote) {
        smb.Close(in);
    } else {
        close(in);
    }
    if (targetRemote) {
        smb.Close(out);
    } else if (ok) {
        // The commit's outcome becomes the result, so a copy whose data was all written still
        // fails if the commit does.
        ok = local.Commit(true, &reason);
    }
    return ok || Fail(errBuf, errLen, failed + ", " + reason);
}

bool CShareTransFile::DownLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                   int errLen) {
    return CopyShareFile(errBuf, GetSharePath(remoteFile), localFile, errLen);
}

bool CShareTransFile::UpLoadFile(char* errBuf, const std::string& remoteFile, const std::string& localFile,
                                 int errLen) {
    return CopyShareFile(errBuf, localFile, GetSharePath(remoteFile), errLen);
}

bool CShareTransFile::WriteFile(char* errBuf, const char* data, int length, const std::string& remoteFile,
                                int errLen) {
    Scope scope(*this, errBuf, errLen);
    if (!scope.Ok()) return false;
    const std::string unc = GetSharePath(remoteFile);
    std::string path;
    // The result can be ignored, since the path was just built on the root that BelowShare looks
    // for.
    BelowShare(unc, &path);
    platform::SmbSession& smb = scope.Session();
    const int file = smb.Open(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (file < 0) return Fail(errBuf, errLen, "上传文件内容失败!:创建共享文件[" + unc + "]失败");
    // A length of 0 or less leaves an empty file and data may then be null. With a positive
    // length, null data counts as a failure.
    const bool ok = length <= 0 || (data && smb.Write(file, data, static_cast<std::size_t>(length)));
    smb.Close(file);
    return ok || Fail(errBuf, errLen, "写入文件(" + unc + ")失败, " + smb.Error());
}

// Kind 1 selects files, 2 folders and 3 both; another kind gives an empty list and still true.
// Names from an earlier call are cleared only once the login has succeeded.
bool CShareTransFile::ListDirectory(std::vector<std::string>& names, const std::string& dir, int kind, char* errBuf,
                                    int errLen) {
    Scope scope(*this, errBuf, errLen);
    if (!scope.Ok()) return false;
    names.clear();
    const std::string unc = GetSharePath(dir);
    std::string path;
    BelowShare(unc, &path);
    std::vector<platform::SmbEntry> entries;
    if (!scope.Session().List(path, &entries)) {
        return Fail(errBuf, errLen, "文件夹(" + unc + "\\*)读取失败， " + scope.Session().Error());
    }
    std::string tooMany;
    // The bound applies to the raw listing, before kind filters it, so many subfolders can fail a
    // request for files alone.
    if (!ListingWithinBound(entries.size(), unc, "[CShareTransFile ListDirectory]", &tooMany)) {
        return Fail(errBuf, errLen, tooMany);
    }
    for (const platform::SmbEntry& entry : entries) {
        const bool dots = entry.name == "." || entry.name == "..";
        std::string why;
        // DownLoadDir joins these names into local paths, so one that is not a plain file name is
        // logged and left out while the rest of the listing goes on.
        if (!dots && !IsPlainFileName(entry.name, &why)) {
            WriteLog("[CShareTransFile ListDirectory]: 跳过列表中的名称: " + why);
            continue;
        }
        if ((kind == 1 && !entry.folder) || (kind == 2 && entry.folder) || kind == 3) names.push_back(entry.name);
    }
    return true;
}

// Takes the files directly in the folder, not its subfolders, in listing order. Only a failed
// login or listing gives false: when single copies fail the answer stays true and errBuf holds
// their texts.
bool CShareTransFile::DownLoadDir(char* errBuf, const std::string& remoteDir, const std::string& localDir,
                                  int* maxFiles, int errLen) {
    Scope scope(*this, errBuf, errLen);
    if (!scope.Ok()) return false;
    std::vector<std::string> names;
    if (!ListDirectory(names, remoteDir, 1, errBuf, errLen)) return false;
    std::size_t count = names.size();
    // With 10 names and *maxFiles of 3, the first 3 are copied; a null pointer sets no limit.
    if (maxFiles && *maxFiles > 0 && static_cast<std::size_t>(*maxFiles) < count) count = *maxFiles;
    std::string failures;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string source = GetSharePath(remoteDir + "\\" + names[i]);
        const std::string target = CollapsePairs(localDir + "/" + names[i], '/');
        // Each copy writes to its own buffer, so the reasons can be gathered while the loop
        // carries on with the next file.
        char message[1024] = {};
        if (!CopyShareFile(message, source, target, sizeof message)) {
            failures += " 下载文件" + source + "到" + target + "失败, 错误原因: " + message + "\r\n";
        }
    }
    if (!failures.empty()) SetErrorText(errBuf, errLen, "部分文件下载失败失败!:\r\n" + failures);
    return true;
}

// False covers a missing path, a file and a failed login alike; only the login step is given
// errBuf. The session is touched only after Ok().
bool CShareTransFile::IsDirectoryExist(const std::string& dir, char* errBuf, int errLen) {
    Scope scope(*this, errBuf, errLen);
    std::string path;
    bool folder = false;
    return scope.Ok() && BelowShare(GetSharePath(dir), &path) && scope.Session().Stat(path, &folder, nullptr) && folder;
}

// The kind of entry is not asked for, so a folder at that path also answers true.
bool CShareTransFile::IsFileExist(const std::string& file, char* errBuf, int errLen) {
    Scope scope(*this, errBuf, errLen);
    std::string path;
    return scope.Ok() && BelowShare(GetSharePath(file), &path) && scope.Session().Stat(path, nullptr, nullptr);
}

bool CShareTransFile::DeleteFile(const std::string& file, char* errBuf, int errLen) {
    Scope scope(*this, errBuf, errLen);
    if (!scope.Ok()) return false;
    std::string path;
    BelowShare(GetSharePath(file), &path);
    if (!scope.Session().Unlink(path)) {
        return Fail(errBuf, errLen, "删除文件(" + file + ")失败, " + scope.Session().Error());
    }
    return true;
}

bool CShareTransFile::Rename(const std::string& from, const std::string& to, char* errBuf, int errLen) {
    // An empty name would turn into the share's root, so it is refused before logging in.
    if (from.empty() || to.empty()) {
        return Fail(errBuf, errLen, "移动文件失败, 源文件(" + from + ")目标文件(" + to + ")");
    }
    Scope scope(*this, errBuf, errLen);
    if (!scope.Ok()) return false;
    const std::string source = GetSharePath(from);
    std::string fromPath, toPath;
    BelowShare(source, &fromPath);
    BelowShare(GetSharePath(to), &toPath);
    if (!scope.Session().Rename(fromPath, toPath)) {
        return Fail(errBuf, errLen, "移动文件(" + source + ")失败, " + scope.Session().Error());
    }
    return true;
}

bool CShareTransFile::CreateDirectory(const std::string& dir, char* errBuf, int errLen) {
    // Both texts mean the share's root, which needs no creating and so no login.
    if (dir.empty() || dir == "\\") return true;
    Scope scope(*this, errBuf, errLen);
    if (!scope.Ok()) return false;
    // An existing folder counts as success. The inner Scope borrows this one's session.
    if (IsDirectoryExist(dir, errBuf, errLen)) return true;
    const std::string unc = GetSharePath(dir);
    std::string path;
    BelowShare(unc, &path);
    if (!scope.Session().Mkdir(path)) {
        return Fail(errBuf, errLen, "创建文件夹(" + unc + ")失败, " + scope.Session().Error());
    }
    return true;
}

// The caller must hold a Scope, as m_session is used unchecked. A full read replaces data. When no
// byte was read the answer is true and data stays as it was, so a caller that needs the bytes must
// check the size.
bool CShareTransFile::ReadAt(const std::string& unc, const std::string& path, long long offset, int length,
                             std::string& data, char* errBuf, int errLen) {
    platform::SmbSession& smb = *m_session;
    const int file = smb.Open(path, O_RDONLY);
    if (file < 0) return Fail(errBuf, errLen, "读取文件[" + unc + "]失败！");
    std::string bytes(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::size_t got = 0;
    bool ok = smb.Seek(file, offset);
    while (ok && got < bytes.size()) {
        // One read may return less than asked, so each round requests only the remainder and
        // places it behind what has arrived.
        const long long n = smb.Read(file, &bytes[got], bytes.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    smb.Close(file);
    if (!ok) return Fail(errBuf, errLen, "读取文件[" + unc + "]失败！");
    if (got > 0 && got < bytes.size()) {
        // A file that ends inside the asked range is a failure; the caller gets the text.
        return Fail(errBuf, errLen, "读取文件[" + unc + "]失败，本次读取长度[" + std::to_string(got) +
                                        "]，需要读取的长度[" + std::to_string(length) + "]！");
    }
    if (got > 0) data = bytes;
    return true;
}

bool CShareTransFile::ReadFromDbfFile(const std::string& file, std::string& data, int offset, int length,
                                      int* fileLength, char* errBuf, int errLen) {
    Scope scope(*this, errBuf, errLen);
    if (!scope.Ok()) return false;
    const std::string unc = GetSharePath(file);
    std::string path;
    BelowShare(unc, &path);
    long long size = -1;
    bool folder = false;
    if (!scope.Session().Stat(path, &folder, &size)) return Fail(errBuf, errLen, "文件[" + unc + "]不存在！");
    // The whole "or" is the condition: a folder, or a size above 2147483647, gives -1. The length
    // is set before the read and stays set if that fails.
    if (fileLength) *fileLength = folder || size > INT32_MAX ? -1 : static_cast<int>(size);
    return ReadAt(unc, path, offset < 0 ? 0 : offset, length, data, errBuf, errLen);
}

// Appends records at the end, then raises the 4-byte counter at offset 4 by one, however long
// records is. The append comes first, so when it fails the counter is not touched.
bool CShareTransFile::WriteToDbfFile(const std::string& file, std::string& records, int* fileLength,
                                     int* headerLength, char* errBuf, int errLen) {
    Scope scope(*this, errBuf, errLen);
    if (!scope.Ok()) return false;
    platform::SmbSession& smb = scope.Session();
    const std::string unc = GetSharePath(file);
    std::string path;
    BelowShare(unc, &path);
    long long size = -1;
    if (!smb.Stat(path, nullptr, &size)) return Fail(errBuf, errLen, "文件[" + unc + "]不存在！");
    int length = size > INT32_MAX ? -1 : static_cast<int>(size);
    // The file holds nothing beyond its header, so a space goes in front of the caller's own
    // string. With a header and file of 97 bytes, the space lands at offset 97 and *fileLength
    // becomes 98, where the original records start.
    if (headerLength && length == *headerLength) {
        records.insert(records.begin(), ' ');
        ++length;
    }
    if (fileLength) *fileLength = length;
    // Opened without O_CREAT or O_TRUNC: the existing content must survive, and writing starts at
    // the size found by Stat.
    const int out = smb.Open(path, O_WRONLY);
    const bool appended = out >= 0 && smb.Seek(out, size) && smb.Write(out, records.data(), records.size());
    if (out >= 0) smb.Close(out);
    if (!appended) return Fail(errBuf, errLen, "写入文件[" + unc + "]失败！");
    std::string count;
    if (!ReadAt(unc, path, 4, 4, count, errBuf, errLen)) return false;
    // ReadAt may succeed without filling count, and the loops below index four bytes.
    if (count.size() != 4) return Fail(errBuf, errLen, "修改文件[" + unc + "]头失败，读取文件头长度字段错误！");
    std::uint32_t value = 0;
    // The counter is stored low byte first, so it is built from index 3 down: 2C 01 00 00 gives
    // 300. The cast to unsigned char keeps bytes above 7F from being sign-extended.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(count[static_cast<std::size_t>(i)]);
    ++value;
    // Splits the value back in the same order: 301 becomes 2D 01 00 00.
    for (int i = 0; i < 4; ++i) count[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    const int header = smb.Open(path, O_RDWR);
    const bool written = header >= 0 && smb.Seek(header, 4) && smb.Write(header, count.data(), 4);
    if (header >= 0) smb.Close(header);
    if (!written) return Fail(errBuf, errLen, "修改文件[" + unc + "]头失败，写入记录数失败！");
    return true;
}

/*
 * Reads, creates, extends and deletes DBF table files in a local folder or on an SMB share, as the
 * calling thread's TRSTYP parameter says. A typical operation runs inside Guarded, asks Reach for
 * a store that fits TRSTYP, opens a file from it and works on byte offsets without knowing which
 * kind it has. A share file uses its store's session, so the store must outlive the file. Upload
 * appends and ReadFileBlock leave share work to CTransFile instead. The connector itself keeps
 * only the group key of a running ReadDownFileRecords.
 */
#include "channels/CCsdcConnect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "channels/CTransFile.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/QVProperty.h"
#include "foundation/ThreadContext.h"
#include "platform/SmbClient.h"

namespace Norvabank {

namespace {

// Positions in a DBF header: a four-byte record count at 4 and a two-byte record length at 10,
// both little-endian. Field descriptors of 32 bytes follow from byte 32 and end with 0x0D.
constexpr int kCountOffset = 4;
constexpr int kRecordLengthOffset = 10;
constexpr int kDescriptorSize = 32;
constexpr char kHeaderEnd = 0x0D;
constexpr char kEndOfFile = 0x1A;
// ReadDownFileRecords compares bytes 14 to 21 of each record, counted from zero, to tell where a
// group ends.
constexpr std::size_t kGroupOffset = 14;
constexpr std::size_t kGroupLength = 8;
// One more than kGroupOffset, so every record that is accepted has at least one byte to compare.
constexpr std::size_t kShortestRecord = 15;
const char kUnsupported[] = "不支持的文件传输方式";

std::string Quoted(const char* before, const std::string& path, const char* after) {
    return std::string(before) + path + after;
}

// One open library file, local or on a share.
class DbfFile {
public:
    virtual ~DbfFile() = default;
    virtual long long Size() = 0;
    // Bytes read (fewer at the end), or -1.
    virtual long long ReadAt(long long offset, char* buffer, std::size_t size) = 0;
    // True only when all bytes were written; after false a part of them may already be in the
    // file.
    virtual bool WriteAt(long long offset, const char* data, std::size_t size) = 0;
};

// kRead and kReadWrite need a file that is already there, while kCreate fails when there is one.
enum class OpenMode { kRead, kReadWrite, kCreate };

// Where the files of one call lie.
class DbfStore {
public:
    virtual ~DbfStore() = default;
    // The path of name as texts show it.
    virtual std::string PathOf(const std::string& name) const = 0;
    virtual bool Exists(const std::string& name) = 0;
    // Null when the file cannot be opened. The result must be destroyed before the store.
    virtual std::unique_ptr<DbfFile> Open(const std::string& name, OpenMode mode) = 0;
    virtual bool Remove(const std::string& name) = 0;
    // Holds every other writer that takes it off until the file is closed.
    virtual bool LockExclusive(DbfFile& file) = 0;
};

// Owns the descriptor and closes it, which also gives up a lock taken through it.
class LocalFile : public DbfFile {
public:
    explicit LocalFile(int fd) : m_fd(fd) {}
    ~LocalFile() override { close(m_fd); }
    long long Size() override {
        struct stat info {};
        return fstat(m_fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
    }
    // pread may deliver less than asked, so the loop goes on until the buffer is full or the file
    // ends. Asking for 100 bytes at offset 950 of a 1000-byte file reads 50, then 0, and returns
    // 50.
    long long ReadAt(long long offset, char* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pread(m_fd, buffer + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long long>(done);
    }
    bool WriteAt(long long offset, const char* data, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(m_fd, data + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 counts as failure too, since repeating it could loop forever.
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

class LocalStore : public DbfStore {
public:
    explicit LocalStore(std::string folder) : m_folder(std::move(folder)) {}
    // Folder "/data" and name "a.dbf" give "/data/a.dbf"; a folder that already ends in a slash or
    // backslash gets no second one. An empty folder leaves the bare name, which the system looks
    // up in the working directory.
    std::string PathOf(const std::string& name) const override {
        if (m_folder.empty()) return name;
        const char last = m_folder.back();
        return last == '/' || last == '\\' ? m_folder + name : m_folder + "/" + name;
    }
    bool Exists(const std::string& name) override {
        struct stat info {};
        return stat(PathOf(name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    std::unique_ptr<DbfFile> Open(const std::string& name, OpenMode mode) override {
        // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOFOLLOW refuses a
        // symbolic link as the last part of the path.
        int flags = O_CLOEXEC | O_NOFOLLOW;
        if (mode == OpenMode::kRead) flags |= O_RDONLY;
        else if (mode == OpenMode::kReadWrite) flags |= O_RDWR;
        else flags |= O_RDWR | O_CREAT | O_EXCL;
        const int fd = open(PathOf(name).c_str(), flags, 0644);
        if (fd < 0) return nullptr;
        // Asked of the open descriptor and not of the path, so the check covers the very file that
        // was opened, even if the name has been given to another since.
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            return nullptr;
        }
        return std::make_unique<LocalFile>(fd);
    }
    bool Remove(const std::string& name) override { return unlink(PathOf(name).c_str()) == 0; }
    // An open-file-description lock: it also keeps two threads of this process apart.
    bool LockExclusive(DbfFile& file) override {
        // Zeroed start and length cover the whole file, including bytes appended later. The zeroed
        // l_pid is needed as well, because open-file-description locks refuse any other value.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        int rc;
        do {
            rc = fcntl(static_cast<LocalFile&>(file).Fd(), F_OFD_SETLKW, &lock);
        } while (rc != 0 && errno == EINTR);
        return rc == 0;
    }

private:
    std::string m_folder;
};

// Borrows the store's session and keeps the size itself: it starts with the value given at opening
// and follows only this object's writes.
class ShareFile : public DbfFile {
public:
    ShareFile(platform::SmbSession& session, int id, long long size) : m_session(session), m_id(id), m_size(size) {}
    ~ShareFile() override { m_session.Close(m_id); }
    long long Size() override { return m_size; }
    long long ReadAt(long long offset, char* buffer, std::size_t size) override {
        // One seek is enough for the loop, as each read continues where the last one stopped.
        if (!m_session.Seek(m_id, offset)) return -1;
        std::size_t done = 0;
        while (done < size) {
            const long long n = m_session.Read(m_id, buffer + done, size - done);
            if (n < 0) return -1;
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return static_cast<long long>(done);
    }
    bool WriteAt(long long offset, const char* data, std::size_t size) override {
        if (!m_session.Seek(m_id, offset) || !m_session.Write(m_id, data, size)) return false;
        // The size grows only when a write passes the old end: 100 bytes at offset 950 of a
        // 1000-byte file make it 1050, while the same write at 0 leaves it at 1000.
        if (offset + static_cast<long long>(size) > m_size) m_size = offset + static_cast<long long>(size);
        return true;
    }

private:
    platform::SmbSession& m_session;
    int m_id;
    long long m_size;
};

// The share stays mapped (the session open) for the call; the credentials live no longer.
class ShareStore : public DbfStore {
public:
    // Only gathers the parameters and cuts the folder into pieces. The connection is made by Map,
    // which has to succeed before a file is touched.
    ShareStore(const QVProperty& params, const std::string& folder)
        : m_host(params.Get("TRSSIP")),
          m_share(params.Get("TRSSHR")),
          m_session(std::make_unique<platform::SmbSession>(
              m_host, static_cast<unsigned short>(params.Get("TRSPOT").ToInt()), m_share, params.Get("TRSUSR"),
              params.Get("TRSPWD"))) {
        // Pieces below the share; doubled backslashes count as one.
        std::string piece;
        // The added backslash ends the last piece, which would otherwise be lost. The folder
        // a\\b/c gives a, b and c; the empty piece between the doubled backslashes is dropped.
        for (char c : folder + "\\") {
            if (c == '\\' || c == '/') {
                if (!piece.empty()) m_pieces.push_back(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
    }
    bool Map(std::string* error) {
        if (m_session->Connect()) return true;
        *error = "映射服务器失败,原因:" + m_session->Error();
        return false;
    }
    // For messages only, in the form \\host\share\a\name. The session itself gets SharePath, which
    // starts below the share and uses forward slashes: a/name.
    std::string PathOf(const std::string& name) const override {
        std::string path = "\\\\" + m_host + "\\" + m_share;
        for (const std::string& p : m_pieces) path += "\\" + p;
        return path + "\\" + name;
    }
    bool Exists(const std::string& name) override {
        bool folder = false;
        long long size = 0;
        return m_session->Stat(SharePath(name), &folder, &size) && !folder;
    }
    std::unique_ptr<DbfFile> Open(const std::string& name, OpenMode mode) override {
        bool folder = false;
        long long size = 0;
        // The size comes from Stat and is handed to ShareFile, which has no other source for it.
        // Folders are refused here, and a file about to be created skips the lookup and starts at
        // 0.
        if (mode != OpenMode::kCreate && (!m_session->Stat(SharePath(name), &folder, &size) || folder)) return nullptr;
        const int flags = mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kReadWrite ? O_RDWR
                                                                                            : O_RDWR | O_CREAT | O_EXCL;
        const int id = m_session->Open(SharePath(name), flags);
        if (id < 0) return nullptr;
        return std::make_unique<ShareFile>(*m_session, id, mode == OpenMode::kCreate ? 0 : size);
    }
    bool Remove(const std::string& name) override { return m_session->Unlink(SharePath(name)); }
    // The session holds the process-wide share lock for the whole call.
    bool LockExclusive(DbfFile&) override { return true; }

private:
    std::string SharePath(const std::string& name) const {
        std::string path;
        for (const std::string& p : m_pieces) path += p + "/";
        return path + name;
    }
    // The host and share must stay declared before m_session: members are built in order of
    // declaration, and the session is built from these two.
    std::string m_host;
    std::string m_share;
    std::vector<std::string> m_pieces;
    std::unique_ptr<platform::SmbSession> m_session;
};

QVProperty ThreadParams() { return ThreadContextMap::ParametersOrEmpty(); }

bool PlainName(const std::string& name, char* errBuf, int errLen) {
    std::string reason;
    if (IsPlainFileName(name, &reason)) return true;
    return Fail(errBuf, errLen, reason);
}

// The local-file set's folder/name as the share transfer takes it: the same folder below the
// share (empty: its root).
std::string SharedLibraryFile(const std::string& folder, const std::string& name) { return folder + "\\" + name; }

// The store of the folder-and-name set after TRSTYP as given, or null with the text written.
std::unique_ptr<DbfStore> Reach(const std::string& folder, const std::string& name, char* errBuf, int errLen) {
    std::string reason;
    if (!IsPlainFileName(name, &reason)) {
        SetErrorText(errBuf, errLen, reason);
        return nullptr;
    }
    // Read anew for each operation, so a changed TRSTYP takes effect with the next call.
    const QVProperty params = ThreadParams();
    const std::string type = params.Get("TRSTYP");
    // No TRSTYP at all counts as local, and any type other than local and share is refused below.
    if (type == TRANS_TYPE_LOCAL || type.empty()) return std::make_unique<LocalStore>(folder);
    if (type != TRANS_TYPE_SHARE) {
        SetErrorText(errBuf, errLen, kUnsupported);
        return nullptr;
    }
    auto share = std::make_unique<ShareStore>(params, folder);
    // Connected before the store is handed out, so a caller that gets a store can use it at once
    // and a failed connection has its own text.
    if (!share->Map(&reason)) {
        SetErrorText(errBuf, errLen, reason);
        return nullptr;
    }
    return share;
}

// Reach, then the file must exist: the store with the file's path in *path, or null with the
// text written.
std::unique_ptr<DbfStore> ReachExisting(const std::string& folder, const std::string& name, std::string* path,
                                        char* errBuf, int errLen) {
    std::unique_ptr<DbfStore> store = Reach(folder, name, errBuf, errLen);
    if (!store) return nullptr;
    *path = store->PathOf(name);
    // Asked separately from opening, so a file that is not there and a file that does not open
    // give different texts.
    if (!store->Exists(name)) {
        SetErrorText(errBuf, errLen, Quoted("文件[", *path, "]不存在！"));
        return nullptr;
    }
    return store;
}

// ReachExisting, then the file opened in mode, its store in *store (the file needs it open);
// null with the text written, a file that does not open told as before + path + after.
std::unique_ptr<DbfFile> OpenExisting(const std::string& folder, const std::string& name, OpenMode mode,
                                      std::unique_ptr<DbfStore>* store, std::string* path, char* errBuf, int errLen,
                                      const char* before = "文件[", const char* after = "]打开失败！") {
    *store = ReachExisting(folder, name, path, errBuf, errLen);
    if (!*store) return nullptr;
    std::unique_ptr<DbfFile> file = (*store)->Open(name, mode);
    if (!file) SetErrorText(errBuf, errLen, Quoted(before, *path, after));
    return file;
}

// Adds records to the little-endian count at offset 4, in place.
bool RaiseCount(DbfFile& file, std::uint32_t records) {
    // The number is put together byte by byte, so the host's byte order does not matter. The bytes
    // 05 01 00 00 are 261; one more record writes back 06 01 00 00. This is a read followed by a
    // write, so callers that share the file must hold its lock.
    unsigned char bytes[4] = {};
    if (file.ReadAt(kCountOffset, reinterpret_cast<char*>(bytes), sizeof bytes) != 4) return false;
    std::uint32_t count = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    count += records;
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(count >> (8 * i));
    return file.WriteAt(kCountOffset, reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Appends data and raises the count under one lock; false with the text written.
bool AppendAndCount(DbfStore& store, const std::string& name, std::string& data, int* sizeBefore,
                    const int* emptyTableLength, char* errBuf, int errLen, std::uint32_t records = 1) {
    const std::string path = store.PathOf(name);
    std::unique_ptr<DbfFile> file = store.Open(name, OpenMode::kReadWrite);
    if (!file) {
        return Fail(errBuf, errLen, Quoted("文件[", path, "]打开失败！"));
    }
    // Taken before the size is read. Otherwise two writers could find the same end, write over
    // each other and raise the count from the same old value. It is held until file is destroyed
    // on return.
    if (!store.LockExclusive(*file)) {
        return Fail(errBuf, errLen, Quoted("文件[", path, "]加锁失败！"));
    }
    long long size = file->Size();
    // Sizes are reported as int, so a file beyond INT_MAX is refused before anything is written.
    if (size < 0 || size > INT_MAX) {
        return Fail(errBuf, errLen, Quoted("文件[", path, "]打开失败！"));
    }
    // A size equal to the header length means the table has no record yet. The reported position
    // then lies behind the inserted flag: with a 97-byte header, data grows by one byte and
    // *sizeBefore becomes 98. The caller's data itself is changed.
    if (emptyTableLength && size == *emptyTableLength) {
        data.insert(0, 1, ' ');  // the first record's deletion flag
        if (sizeBefore) *sizeBefore = static_cast<int>(size) + 1;
    } else if (sizeBefore) {
        *sizeBefore = static_cast<int>(size);
    }
    // Data goes first and the count second: when this write fails, the count still describes the
    // old table.
    if (!file->WriteAt(size, data.data(), data.size())) {
        return Fail(errBuf, errLen, Quoted("写入文件[", path, "]失败！"));
    }
    if (!RaiseCount(*file, records)) {
        return Fail(errBuf, errLen, Quoted("修改文件[", path, "]头失败，读取文件头长度字段错误！"));
    }
    return true;
}

// Exactly length bytes at offset of name; at or past the end: true, out unchanged.
bool ReadBlock(DbfStore& store, const std::string& name, std::string& out, int offset, int length, int* size,
               char* errBuf, int errLen) {
    const std::string path = store.PathOf(name);
    std::unique_ptr<DbfFile> file = store.Open(name, OpenMode::kRead);
    // A file that did not open has size -1, which also reaches the caller through *size together
    // with the failure.
    const long long fileSize = file ? file->Size() : -1;
    if (size) *size = fileSize > INT_MAX ? INT_MAX : static_cast<int>(fileSize);
    if (!file || offset < 0 || length < 0) {
        return Fail(errBuf, errLen, Quoted("读取文件[", path, "]失败！"));
    }
    // Never more room than the file has left.
    const long long left = fileSize > offset ? fileSize - offset : 0;
    // A length of 5000 with 100 bytes left reserves 100, so a large request cannot demand memory
    // the file could never fill.
    std::vector<char> buffer(static_cast<std::size_t>(left < length ? left : length));
    const long long got = buffer.empty() ? 0 : file->ReadAt(offset, buffer.data(), buffer.size());
    if (got < 0) {
        return Fail(errBuf, errLen, Quoted("读取文件[", path, "]失败！"));
    }
    if (got == 0) return true;
    // A block is given whole or not at all. With 1000 bytes in the file, 200 wanted at 900 finds
    // 100, fails with both numbers in the text and leaves out unchanged.
    if (got < length) {
        return Fail(errBuf, errLen,
                    Quoted("读取文件[", path, "]失败，本次读取长度[") + std::to_string(got) + "]，需要读取的长度[" +
                         std::to_string(length) + "]！");
    }
    out.assign(buffer.data(), static_cast<std::size_t>(got));
    return true;
}

// Appends records to the upload file name: in the shared library or below PZJSXK.
bool AppendToUpFile(const std::string& name, std::string& data, int* size, int* headerLength, char* errBuf,
                    int errLen) {
    CTransFile transfer;
    const std::string type = transfer.GetTransType();
    const std::string folder = ThreadParams().Get("PZJSXK");
    if (type == TRANS_TYPE_SHARE) {
        // The order matters: connect, check the name, then write. The chain stops at the first
        // step that fails, and that step's text stays in errBuf.
        return transfer.InitConnectInfo(errBuf, errLen) && PlainName(name, errBuf, errLen) &&
               transfer.WriteToDbfFile(SharedLibraryFile(folder, name), data, size, headerLength, errBuf, errLen);
    }
    if (type != TRANS_TYPE_LOCAL && !type.empty()) {
        return Fail(errBuf, errLen, kUnsupported);
    }
    // Needed only for local files; for a share an empty folder means its root.
    if (folder.empty()) {
        return Fail(errBuf, errLen, "参数PZJSXK为空！");
    }
    if (!PlainName(name, errBuf, errLen)) return false;
    LocalStore store(folder);
    if (!store.Exists(name)) {
        return Fail(errBuf, errLen, Quoted("文件[", store.PathOf(name), "]不存在！"));
    }
    // Passing headerLength turns on the handling of an empty table. The default of one record
    // applies, so data must hold exactly one record per call.
    return AppendAndCount(store, name, data, size, headerLength, errBuf, errLen);
}

// length bytes of name from offset (-1: to the end), without the end-of-file mark and cut at a
// NUL; the file goes afterwards when deleteAfter.
bool ReadFileRange(const std::string& folder, const std::string& name, std::string& out, int offset, int length,
                   bool deleteAfter, char* errBuf, int errLen) {
    std::string path;
    // Declared before file so that it is destroyed after it; closing a share file still needs the
    // store's session.
    std::unique_ptr<DbfStore> store;
    std::unique_ptr<DbfFile> file =
        OpenExisting(folder, name, OpenMode::kRead, &store, &path, errBuf, errLen, "读取文件[", "]失败！");
    if (!file) return false;
    if (offset < 0 || length < -1) {
        return Fail(errBuf, errLen, Quoted("读取文件[", path, "]失败！"));
    }
    const long long size = file->Size();
    // With -1, a file of 1000 bytes read from 200 gives n = 800.
    const long long n = length == -1 ? size - offset : length;
    // Runs before the buffer is made and rules out a failed size and an offset beyond the end,
    // either of which could make n negative. An offset exactly at the end with length -1 passes
    // and gives an empty text.
    if (size < 0 || offset > size || size < offset + n) {
        return Fail(errBuf, errLen,
                    Quoted("读取文件[", path, "]失败，本次读取长度[") + std::to_string(length) + "]，剩余总长度[" +
                         std::to_string(size - offset) + "]！");
    }
    std::vector<char> buffer(static_cast<std::size_t>(n));
    const long long got = n == 0 ? 0 : file->ReadAt(offset, buffer.data(), buffer.size());
    if (got < 0) {
        return Fail(errBuf, errLen, Quoted("读取文件[", path, "]失败！"));
    }
    std::size_t used = static_cast<std::size_t>(got);
    // Removes a single mark, and only when it is the last byte of the range read.
    if (used > 0 && buffer[used - 1] == kEndOfFile) --used;
    // strnlen is bounded by used, because the buffer need not contain a NUL. Anything behind the
    // first NUL is dropped.
    out.assign(buffer.data(), used == 0 ? 0 : strnlen(buffer.data(), used));
    // Closed before the removal, since a share may refuse to delete a file that is still open.
    file.reset();
    // out is already filled at this point, so a failed removal returns false together with the
    // data.
    if (deleteAfter && !store->Remove(name)) {
        return Fail(errBuf, errLen, Quoted("删除文件[", path, "]失败！"));
    }
    return true;
}

}  // namespace

CCsdcConnect::CCsdcConnect() = default;
CCsdcConnect::~CCsdcConnect() = default;

// Accepts anything and keeps nothing; the operations read the thread's parameters themselves.
bool CCsdcConnect::SetParam(const QVProperty& /*params*/, char* /*errBuf*/, int /*errLen*/) { return true; }

bool CCsdcConnect::AppendUpFileRecords(const std::string& name, std::string& data, int* size, int* headerLength,
                                       char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("追加记录失败："), false, [&]() -> bool {
        return AppendToUpFile(name, data, size, headerLength, errBuf, errLen);
    });
}

bool CCsdcConnect::ReadFileBlock(const std::string& folder, const std::string& name, std::string& out, int offset,
                                 int length, int* size, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("读取文件失败："), false, [&]() -> bool {
        CTransFile transfer;
        const std::string type = transfer.GetTransType();
        if (type == TRANS_TYPE_SHARE) {
            return transfer.InitConnectInfo(errBuf, errLen) && PlainName(name, errBuf, errLen) &&
                   transfer.ReadFromDbfFile(SharedLibraryFile(folder, name), out, offset, length, size, errBuf, errLen);
        }
        if (type != TRANS_TYPE_LOCAL && !type.empty()) {
            return Fail(errBuf, errLen, kUnsupported);
        }
        if (!PlainName(name, errBuf, errLen)) return false;
        LocalStore store(folder);
        return ReadBlock(store, name, out, offset, length, size, errBuf, errLen);
    });
}

// Differs from ReadFileBlock in how it reaches a share: through the store opened here and not
// through CTransFile. There is no separate check for existence, so a file that is not there is
// reported as a read failure with *size at -1.
bool CCsdcConnect::ReadDbfBlock(const std::string& folder, const std::string& name, std::string& out, int offset,
                                int length, int* size, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("读取文件失败："), false, [&]() -> bool {
        std::unique_ptr<DbfStore> store = Reach(folder, name, errBuf, errLen);
        if (!store) return false;
        return ReadBlock(*store, name, out, offset, length, size, errBuf, errLen);
    });
}

// Appends records to out while their group bytes match those of the first record read. With
// 100-byte records of groups A, A, B, out grows by 200 bytes and *flag becomes false. Nothing here
// sets *flag to true, so the caller must do so beforehand. The next group starts at offset plus
// the bytes appended.
bool CCsdcConnect::ReadDownFileRecords(const std::string& name, std::string& out, int offset, int recordLength,
                                       bool* flag, int* size, char* errBuf, int errLen) {
    const std::string folder = ThreadParams().Get("PZJXXK");
    bool ok = true;
    // Wider than int, so adding recordLength cannot overflow before the check at the top of the
    // loop.
    long long at = offset;
    for (;;) {
        if (at > INT_MAX) {
            SetErrorText(errBuf, errLen, "读取文件[" + LocalStore(folder).PathOf(name) + "]失败！");
            ok = false;
            break;
        }
        std::string record;
        // Starts at -1 so that a failure before the size is known is not taken for the short end
        // of the table.
        int fileSize = -1;
        if (!ReadFileBlock(folder, name, record, static_cast<int>(at), recordLength, &fileSize, errBuf, errLen)) {
            if (size) *size = fileSize;
            // A short last piece (the end-of-file byte 0x1A) ends the table, it is no failure.
            if (recordLength > 0 && fileSize >= 0 && at < fileSize && fileSize - at < static_cast<long long>(kShortestRecord)) {
                // ReadFileBlock has already written a failure text, which must go because the
                // result stays true. With 1001 bytes and 100-byte records, the read at 1000 finds
                // one byte and ends here.
                SetErrorText(errBuf, errLen, "");
                break;
            }
            ok = false;
            break;
        }
        if (size) *size = fileSize;
        // An offset at or past the end gives an empty record and stops the loop. So does a
        // recordLength of 0, which would otherwise never advance.
        if (record.size() < kShortestRecord) break;  // the end of the table
        const std::string group = record.substr(kGroupOffset, kGroupLength);
        if (m_groupKey.empty()) m_groupKey = group;
        if (group != m_groupKey) {
            if (flag) *flag = false;
            break;
        }
        out += record;
        at += recordLength;
    }
    // Forgotten after success and failure alike, so the next call takes its group from its own
    // first record.
    m_groupKey.clear();
    return ok;
}

bool CCsdcConnect::CreateDbfFile(const std::string& folder, const std::string& name, const char* data, int length,
                                 char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("创建文件失败："), false, [&]() -> bool {
        std::unique_ptr<DbfStore> store = Reach(folder, name, errBuf, errLen);
        if (!store) return false;
        const std::string path = store->PathOf(name);
        // Gives a file that is already there its own text. kCreate still refuses one that another
        // program makes between this check and the opening.
        if (store->Exists(name)) {
            return Fail(errBuf, errLen, Quoted("文件[", path, "]存在！"));
        }
        std::unique_ptr<DbfFile> file = store->Open(name, OpenMode::kCreate);
        if (!file) {
            return Fail(errBuf, errLen, Quoted("文件[", path, "]打开失败！"));
        }
        // The length is tested first, so a negative one never reaches the cast. Null data is
        // accepted only with length 0, which leaves an empty file.
        if (length < 0 || (length > 0 && !data) || !file->WriteAt(0, data, static_cast<std::size_t>(length))) {
            return Fail(errBuf, errLen, Quoted("写入文件[", path, "]失败！"));
        }
        return true;
    });
}

bool CCsdcConnect::AppendDbfRecords(const std::string& folder, const std::string& name, const std::string& data,
                                    int* sizeBefore, char* errBuf, int errLen, int records) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("追加记录失败："), false, [&]() -> bool {
        std::unique_ptr<DbfStore> store = Reach(folder, name, errBuf, errLen);
        if (!store) return false;
        if (!store->Exists(name)) {
            // -1 tells a file that does not exist from other failures, which do not set this
            // value.
            if (sizeBefore) *sizeBefore = -1;
            return Fail(errBuf, errLen, Quoted("文件[", store->PathOf(name), "]不存在！"));
        }
        // AppendAndCount takes a changeable text, while the caller's is const. As no header length
        // is passed, no deletion flag is inserted, and data must bring the flags itself.
        std::string bytes = data;
        return AppendAndCount(*store, name, bytes, sizeBefore, nullptr, errBuf, errLen,
                              records < 0 ? 0u : static_cast<std::uint32_t>(records));
    });
}

bool CCsdcConnect::GetDbfHeaderLength(const std::string& folder, const std::string& name, int* headerLength,
                                      char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("读取文件头失败："), false, [&]() -> bool {
        std::string path;
        std::unique_ptr<DbfStore> store;
        std::unique_ptr<DbfFile> file = OpenExisting(folder, name, OpenMode::kRead, &store, &path, errBuf, errLen);
        if (!file) return false;
        // The end mark stands where the next descriptor would begin, so only every 32nd byte is
        // looked at and a 0x0D inside a descriptor is not mistaken for it. Three fields put the
        // mark at 32 + 96 = 128, which gives a header length of 129.
        for (long long at = kDescriptorSize; at + 1 <= INT_MAX; at += kDescriptorSize) {
            char byte = 0;
            if (file->ReadAt(at, &byte, 1) != 1) break;
            if (byte == kHeaderEnd) {
                if (headerLength) *headerLength = static_cast<int>(at + 1);
                return true;
            }
        }
        return Fail(errBuf, errLen, Quoted("文件[", path, "]头格式错误，未找到头结束符！"));
    });
}

bool CCsdcConnect::GetDbfRecordLength(const std::string& folder, const std::string& name, int* recordLength,
                                      char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("读取文件头失败："), false, [&]() -> bool {
        std::string path;
        std::unique_ptr<DbfStore> store;
        std::unique_ptr<DbfFile> file = OpenExisting(folder, name, OpenMode::kRead, &store, &path, errBuf, errLen);
        if (!file) return false;
        // Unsigned, so that a byte of 0x80 or more does not turn negative when joined. The bytes
        // 2C 01 give 44 + 256 = 300.
        unsigned char bytes[2] = {};
        if (file->ReadAt(kRecordLengthOffset, reinterpret_cast<char*>(bytes), 2) != 2) {
            return Fail(errBuf, errLen, Quoted("文件[", path, "]头长度不够！"));
        }
        if (recordLength) *recordLength = bytes[0] | bytes[1] << 8;
        return true;
    });
}

bool CCsdcConnect::ReadFileData(const std::string& folder, const std::string& name, std::string& out, int offset,
                                int length, bool deleteAfter, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("读取文件失败："), false, [&]() -> bool {
        return ReadFileRange(folder, name, out, offset, length, deleteAfter, errBuf, errLen);
    });
}

bool CCsdcConnect::WriteFileData(const std::string& folder, const std::string& name, int offset, const char* data,
                                 int length, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("写入文件失败："), false, [&]() -> bool {
        std::string path;
        std::unique_ptr<DbfStore> store;
        std::unique_ptr<DbfFile> file = OpenExisting(folder, name, OpenMode::kReadWrite, &store, &path, errBuf, errLen);
        if (!file) return false;
        // Writes in place, without a lock and without touching the record count. A caller that
        // adds or removes records this way must keep the header right itself.
        if (offset < 0 || length < 0 || (length > 0 && !data) ||
            !file->WriteAt(offset, data, static_cast<std::size_t>(length))) {
            return Fail(errBuf, errLen, Quoted("写入文件[", path, "]失败！"));
        }
        return true;
    });
}

bool CCsdcConnect::GetDbfFileSize(const std::string& folder, const std::string& name, int* size, char* errBuf,
                                  int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("读取文件长度失败："), false, [&]() -> bool {
        std::string path;
        std::unique_ptr<DbfStore> store;
        std::unique_ptr<DbfFile> file = OpenExisting(folder, name, OpenMode::kRead, &store, &path, errBuf, errLen);
        if (!file) return false;
        const long long length = file->Size();
        // The result is an int, so a larger file is a failure and not a truncated number.
        if (length < 0 || length > INT_MAX) {
            return Fail(errBuf, errLen, Quoted("文件[", path, "]打开失败！"));
        }
        if (size) *size = static_cast<int>(length);
        return true;
    });
}

bool CCsdcConnect::DeleteDbfFile(const std::string& folder, const std::string& name, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("删除文件失败："), false, [&]() -> bool {
        std::string path;
        std::unique_ptr<DbfStore> store = ReachExisting(folder, name, &path, errBuf, errLen);
        if (!store) return false;
        if (!store->Remove(name)) {
            return Fail(errBuf, errLen, Quoted("删除文件[", path, "]失败！"));
        }
        return true;
    });
}

}  // namespace Norvabank

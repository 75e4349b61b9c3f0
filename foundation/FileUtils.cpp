/*
 * Reads, writes, moves, lists and deletes local files and folders, with rules about symbolic links
 * built into the shared steps. Reads go through OpenRegular, which checks the opened descriptor
 * itself, and then through ReadFileImpl. Writes by mode are sent to a staged replacement, an
 * exclusive creation or an append. The folder walkers take a full snapshot from ReadEntries first
 * and descend only into real sub-folders, so a link is never walked through. Failures come back as
 * return values, and several helpers leave the cause in errno, which a caller must read before
 * making another system call.
 */
#include "foundation/FileUtils.h"
#include "foundation/ErrorText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StagedFile.h"
#include "foundation/StringUtils.h"
#include "platform/Clock.h"
#include "platform/SystemQueries.h"

namespace {

constexpr const char* kSeparators = "/\\";
constexpr std::size_t kMaxPathLength = PATH_MAX;

// kOther covers FIFOs, devices and sockets, and also a dangling link or an entry whose type could
// not be read.
enum class EntryKind { kFile, kFolder, kOther };

struct Entry {
    std::string name;
    EntryKind kind;
    // Kept apart from kind so a walker can tell a link to a folder from the folder itself: the
    // first is unlinked, the second is descended into.
    bool isLink;  // the entry itself is a symbolic link; kind is what it points to
};

void PutError(char* errBuf, int errLen, const std::string& text) { SetErrorText(errBuf, errLen, text); }

// Uses stat, so a link to a folder counts as a folder. Walkers must test IsRealFolder on the entry
// instead.
bool IsFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

// A folder given with a trailing '/' must not give doubled separators in listed paths.
std::string CollapseSeparators(const std::string& path) { return ReplaceAll(path, "//", "/"); }

// Lists a folder's entries other than "." and "..", all read before the caller acts on any of
// them, so deleting while walking never skips an entry.
bool ReadEntries(const std::string& folder, std::vector<Entry>* entries) {
    if (folder.empty()) return false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it has
    // to be zero before each call.
    errno = 0;
    while (struct dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        Entry entry{name, EntryKind::kOther, d->d_type == DT_LNK};
        if (d->d_type == DT_REG) entry.kind = EntryKind::kFile;
        if (d->d_type == DT_DIR) entry.kind = EntryKind::kFolder;
        // Some file systems report no type in d_type, and for a link the target's type is wanted
        // too. Only these two cases pay for the extra lstat.
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            struct stat st;
            const std::string path = Join(folder, name);
            if (lstat(path.c_str(), &st) == 0) {
                entry.isLink = S_ISLNK(st.st_mode);
                // For a link, st is overwritten with the target's data. When the target is missing
                // the mode is zeroed, so the entry stays kOther instead of being classed by the
                // link's own mode.
                if (entry.isLink && stat(path.c_str(), &st) != 0) st.st_mode = 0;
                if (S_ISREG(st.st_mode)) entry.kind = EntryKind::kFile;
                if (S_ISDIR(st.st_mode)) entry.kind = EntryKind::kFolder;
            }
        }
        entries->push_back(entry);
        // The lstat and stat calls above may have left an error behind, which would make a normal
        // end of the folder look like a failed read.
        errno = 0;
    }
    // False means the listing broke off early. Entries read so far stay in the vector, and the
    // listing functions still use them while DeleteDirectory gives up.
    const bool complete = errno == 0;
    closedir(dir);
    return complete;
}

// A real sub-folder, not a link to one: the only kind the walkers descend into.
bool IsRealFolder(const Entry& e) { return e.kind == EntryKind::kFolder && !e.isLink; }
bool IsListedFile(const Entry& e) { return e.kind == EntryKind::kFile && !e.isLink; }

// One character of a GBK text: a lead byte 0x81-0xFE takes the byte after it along.
std::vector<std::string> Characters(const std::string& text) {
    // The bytes 41 B0 A1 42 give three characters: 41, B0 A1 and 42. A lead byte at the very end
    // of the text has no partner and stands alone.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t width = (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) ? 2 : 1;
        out.push_back(text.substr(i, width));
        i += width - 1;
    }
    return out;
}

// Only single bytes are compared without case. The second byte of a GBK pair can have the value of
// an ASCII letter, so folding it would make 81 41 and 81 61, two different characters, equal.
bool SameCharacter(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    if (a.size() == 1)
        return std::tolower(static_cast<unsigned char>(a[0])) == std::tolower(static_cast<unsigned char>(b[0]));
    return a == b;
}

// The file system's name matching: '*' any run, '?' one character, ASCII letters without case.
bool NameMatches(const std::string& name, const std::string& pattern) {
    // "*.*" is taken as everything, names without a dot included. The general matching below would
    // demand a dot.
    if (pattern == "*" || pattern == "*.*") return true;
    const std::vector<std::string> text = Characters(name);
    const std::vector<std::string> pat = Characters(pattern);
    // starP is the last '*' met and starT the text position its run currently ends at. Remembering
    // only the last one is enough, since a later '*' can absorb whatever an earlier one might have
    // taken.
    std::size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pat.size() && pat[p] == "*") {
            starP = p++;
            starT = t;
        } else if (p < pat.size() && (pat[p] == "?" || SameCharacter(pat[p], text[t]))) {
            ++p;
            ++t;
        } else if (starP != std::string::npos) {
            // On a mismatch the last '*' takes one more character and matching restarts behind it.
            // With "ab1b2" and "a*b2", the first 'b' matches but '1' is not '2'. The run grows to
            // "b", then to "b1", and "b2" then matches to the end.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == "*") ++p;
    // The text is used up here, so the name matches only if nothing but '*' was left in the
    // pattern.
    return p == pat.size();
}

// Lets the owner change a folder before its contents are deleted.
void MakeDeletable(const std::string& folder) {
    struct stat st;
    // lstat keeps the chmod away from a link's target. Listing needs read permission, and removing
    // entries needs write and search, so a folder of mode 0500 becomes 0700. A failed chmod is not
    // reported here; the deletion that follows shows it.
    if (lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IRWXU) != S_IRWXU)
        chmod(folder.c_str(), st.st_mode | S_IRWXU);
}

// A link met where files are handed over: its target may lie anywhere.
void LogSkippedLink(const std::string& path) { WriteLog(LinkSkippedText(path)); }

// Opens a regular file for reading; a FIFO or device never blocks the open. Without follow a
// link at the name is refused: *isLink is then set.
int OpenRegular(const std::string& path, bool follow, bool* isLink, mode_t* mode) {
    *isLink = false;
    if (path.empty()) {
        // Gives callers that turn errno into a text a defined reason, as no system call has run
        // yet.
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK lets the open of a FIFO return at once, so the type can be checked afterwards.
    // Checking the descriptor, not the path, means the file judged is the same one that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        *isLink = !follow && errno == ELOOP;
        return -1;
    }
    struct stat st;
    const bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // A folder opens without error for reading, and a successful fstat sets no errno, so the
        // reason for the refusal is set by hand.
        if (statted) errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        return -1;
    }
    // Non-blocking mode was only wanted for the open. Callers receive a descriptor with ordinary
    // blocking reads.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type bits:
    // 0100644 becomes 0644.
    if (mode) *mode = st.st_mode & 07777;
    return fd;
}

// Shared body of the reading functions. They differ in the mode they pass, whether they have an
// error buffer, and follow, which ReadConfigFile alone sets.
bool ReadFileImpl(const std::string& path, std::string& data, const std::string& mode, char* errBuf,
                  int errLen, bool follow = false) {
    const std::string openFailed = "读取文件失败:\"" + path + "\"";
    // Only reading modes: "w" or "a" would empty or create the file it was asked to read.
    if (mode.empty() || mode[0] != 'r') {
        PutError(errBuf, errLen, openFailed);
        return false;
    }
    bool isLink = false;
    const int fd = OpenRegular(path, follow, &isLink, nullptr);
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds. After that, fclose closes both, so
    // fd must not be closed again.
    if (fd >= 0 && !file) close(fd);
    if (!file) {
        if (isLink) WriteLog(LinkRefusedText(path));
        PutError(errBuf, errLen, isLink ? LinkRefusedText(path) : openFailed);
        return false;
    }
    struct stat st;
    bool ok = false;
    if (fstat(fileno(file), &st) == 0) {
        const long long length = static_cast<long long>(st.st_size);
        // The bytes are collected here and swapped into data only after a complete read, so a
        // failure leaves the caller's old content in place.
        std::string buffer;
        try {
            // Thrown to share the handler with a failed resize. Both end in the same allocation
            // message.
            if (length > INT_MAX) throw std::length_error("file too long");
            buffer.resize(static_cast<std::size_t>(length));
        } catch (const std::exception&) {
            PutError(errBuf, errLen, "为文件：" + path + "分配" + std::to_string(length) + "堆空间失败");
            std::fclose(file);
            return false;
        }
        // An empty file skips fread and still succeeds, leaving data empty. The length is the one
        // fstat gave, so bytes appended after that are not read.
        const std::size_t got = buffer.empty() ? 0 : std::fread(&buffer[0], 1, buffer.size(), file);
        if (got == buffer.size()) {
            data.swap(buffer);
            ok = true;
        }
    }
    std::fclose(file);
    return ok;
}

// The name as a refusal shows it: up to a NUL, each control byte as \xNN, so the text of a
// refusal never breaks a log line either.
std::string ShownName(const std::string& name) {
    std::string shown;
    // Going through c_str() cuts the name at its first NUL.
    for (const char c : std::string(name.c_str())) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            // The high and low four bits each pick a hex digit, so byte 1B is shown as \x1B. Bytes
            // from 0x80 up pass unchanged, which keeps GBK names readable.
            shown += std::string("\\x") + kHex[b >> 4] + kHex[b & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

// Renames from onto to only when nothing is at to (errno EEXIST then).
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL is taken to mean that the flag is not supported here. Other errors, EEXIST and EXDEV
    // among them, are final and stay in errno for the caller.
    if (errno != EINVAL) return false;
    struct stat st;  // a file system without the no-replace flag
    // lstat, so that a dangling link at the target also counts as something being there.
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::string LinkSkippedText(const std::string& path) { return "符号链接" + path + "已跳过"; }

std::string LinkRefusedText(const std::string& path) { return "文件[" + path + "]是符号链接,已拒绝"; }

int OpenRegularFile(const std::string& path, std::string* reason, mode_t* mode) {
    bool isLink = false;
    const int fd = OpenRegular(path, false, &isLink, mode);
    if (fd >= 0) return fd;
    // The text is built before WriteLog runs, since logging may change errno.
    const std::string why = isLink ? LinkRefusedText(path) : std::string(std::strerror(errno));
    if (isLink) WriteLog(why);
    if (reason) *reason = why;
    return -1;
}

std::FILE* OpenRegularStream(const std::string& path, std::string* reason) {
    const int fd = OpenRegularFile(path, reason);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        // errno is read before close, which could replace it.
        if (reason) *reason = std::strerror(errno);
        close(fd);
    }
    return file;
}

EntryType GetEntryType(const std::string& path, long long* size) {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) != 0) return EntryType::kMissing;
    // Filled for whatever exists, before the kind is decided. For a link it is the length of the
    // link's own text, not of its target. A missing entry leaves *size as it was.
    if (size) *size = static_cast<long long>(st.st_size);
    if (S_ISLNK(st.st_mode)) return EntryType::kLink;
    if (S_ISREG(st.st_mode)) return EntryType::kFile;
    return S_ISDIR(st.st_mode) ? EntryType::kFolder : EntryType::kOther;
}

bool IsSymbolicLink(const std::string& path) { return GetEntryType(path) == EntryType::kLink; }

bool IsFolderPath(const std::string& path) { return IsFolder(path); }

int OpenFolder(const std::string& path) {
    return path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool IsPlainFileName(const std::string& name, std::string* error) {
    // The first rule that fails supplies the reason, and a null reason at the end means the name
    // passed every one.
    const char* reason = nullptr;
    if (name.empty()) {
        reason = "为空";
    } else if (name.find('\0') != std::string::npos) {
        reason = "含有NUL字符";
    } else if (HasControlByte(name)) {  // it could start a new log line or hide what follows
        reason = "含有控制字符";
    } else if (name == "." || name == "..") {
        reason = "不能是.或..";
    } else if (name.find_first_of(kSeparators) != std::string::npos) {
        // Needs a letter followed directly by ':', so "C:x" is refused here while "ab:" and "1:"
        // pass.
        reason = "含有路径分隔符";
    } else if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        reason = "含有盘符";
    }
    if (!reason) return true;
    if (error) *error = "文件名[" + ShownName(name) + "]不合法:" + reason;
    return false;
}

bool IsExactFileName(const std::string& name, std::string* error) {
    if (!IsPlainFileName(name, error)) return false;
    if (name.find_first_of("*?") == std::string::npos) return true;
    // The name can be shown as it is, because it has already passed the control character check.
    if (error) *error = "文件名[" + name + "]不合法:含有通配符";
    return false;
}

bool IsPlainStem(const std::string& name, const std::string& stem, std::string* error) {
    // Called without error on purpose: the text built below names the full outside name as well as
    // the stem, which that check knows nothing of.
    if (IsPlainFileName(stem)) return true;
    if (error) {
        *error = "文件名[" + ShownName(name) + "]不合法:去掉扩展名后" +
                 (stem.empty() ? std::string("为空") : "为[" + ShownName(stem) + "]");
    }
    return false;
}

bool GetPlainFileStem(const std::string& name, std::string* stem, std::string* error) {
    if (!IsPlainFileName(name, error)) return false;
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "a.tar.gz" gives "a.tar". *stem is written only after the stem
    // itself has passed, so a refusal leaves it unchanged.
    const std::string cut = dot == std::string::npos ? name : name.substr(0, dot);
    if (!IsPlainStem(name, cut, error)) return false;
    if (stem) *stem = cut;
    return true;
}

bool IsPlainPathValue(const std::string& key, const std::string& value, std::string* error) {
    std::string why;
    if (IsPlainFileName(value, &why)) return true;
    if (error) *error = key + "不合法:" + why;
    return false;
}

namespace {

// Declared ahead because AppendFile and CreateNewFile use it before its definition. It takes over
// fd and closes it on every path, so callers must not close it again.
bool WriteAllAndClose(int fd, const std::string& data, bool ok);

// Replaces path with data through a file of its own in path's folder; an existing regular file's
// permission bits carry over, as an overwrite in place would keep them.
bool ReplaceFile(const std::string& path, const std::string& data) {
    struct stat st;
    // A link at path is not a regular file under lstat, so its replacement gets DefaultFileMode()
    // and not the target's bits.
    const bool existing = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    StagedFile out;
    std::string reason;
    // The chain stops at the first failure, so Commit is reached only when every byte was written.
    // The reason is dropped, as callers receive just true or false.
    return out.Open(path, existing ? st.st_mode & 07777 : DefaultFileMode(), &reason) &&
           out.Write(data.data(), data.size(), &reason) && out.Commit(true, &reason);
}

// Appends to a regular file at path (created when missing), never through a link at it.
bool AppendFile(const std::string& path, const std::string& data, mode_t createMode) {
    // createMode counts only when the file is created, and the umask still applies. O_NONBLOCK
    // makes the open of a FIFO without a reader fail at once instead of waiting.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, createMode);
    if (fd < 0) return false;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Passing regular as ok means that anything but a regular file is closed without a byte
    // written, and the result is false.
    return WriteAllAndClose(fd, data, regular);
}

// Creates path with data only when nothing is there (O_EXCL never follows a link).
bool CreateNewFile(const std::string& path, const std::string& data) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (WriteAllAndClose(fd, data, true)) return true;
    // unlink may change errno, and the caller should see why the write failed, not how the cleanup
    // went.
    const int error = errno;
    unlink(path.c_str());
    errno = error;
    return false;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const std::string& data, const std::string& mode) {
    if (path.empty() || mode.empty()) return false;
    // Must come before the plain 'w' case, which would otherwise take "wbx" and replace an
    // existing file. Modes that start with neither 'w' nor 'a', such as "rb", fall through to
    // false.
    if (mode[0] == 'w' && mode.find('x') != std::string::npos) return CreateNewFile(path, data);
    if (mode[0] == 'w') return ReplaceFile(path, data);
    if (mode[0] == 'a') {
        // This only adds the log line. The refusal itself comes from O_NOFOLLOW in AppendFile.
        if (IsSymbolicLink(path)) WriteLog(LinkRefusedText(path));
        return AppendFile(path, data, 0666);
    }
    return false;
}

bool WriteBinaryFile(const std::string& path, const std::string& data) { return WriteWholeFile(path, data, "w+b"); }

bool WriteTextFile(const std::string& path, const std::string& data) {
    // The line ends are converted here because the "w" mode does no translation: WriteWholeFile
    // looks at the letters only to choose how to write.
    return WriteWholeFile(path, ReplaceAll(data, "\n", "\r\n"), "w");
}

namespace {

// Writes all of data to fd and closes it; ok false skips the writing.
bool WriteAllAndClose(int fd, const std::string& data, bool ok) {
    // write may take fewer bytes than offered. With 10 bytes and a first result of 4, the next
    // call offers the 6 left from offset 4. A signal interruption is retried; a result of 0 counts
    // as failure, so the loop cannot spin.
    for (std::size_t done = 0; ok && done < data.size();) {
        const ssize_t w = write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += static_cast<std::size_t>(w);
    }
    // Some file systems report a delayed write error only at close, so its result counts towards
    // success.
    if (close(fd) != 0) ok = false;
    return ok;
}

}  // namespace

// The 0600 given to open applies only to a file it creates. The fchmod covers one that already
// existed, and when that fails no data is written.
bool WritePrivateFile(const std::string& path, const std::string& data) {
    if (path.empty()) return false;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // An older file may have been readable by others.
    return WriteAllAndClose(fd, data, fchmod(fd, 0600) == 0);
}

bool AppendPrivateFile(const std::string& path, const std::string& data) {
    if (path.empty()) return false;
    // 0600 applies only on creation here; an existing file keeps its mode.
    return AppendFile(path, data, 0600);
}

bool ReadWholeFile(const std::string& path, std::string& data, const std::string& mode) {
    return ReadFileImpl(path, data, mode, nullptr, 0);
}

bool ReadWholeFile2(const std::string& path, std::string& data, const std::string& mode) {
    return ReadFileImpl(path, data, mode, nullptr, 0);
}

bool ReadWholeFileEx(const std::string& path, std::string& data, const std::string& mode, char* errBuf,
                     int errLen) {
    return ReadFileImpl(path, data, mode, errBuf, errLen);
}

bool ReadRegularFile(const std::string& path, std::string& data) {
    return ReadFileImpl(path, data, "rb", nullptr, 0);
}

bool ReadConfigFile(const std::string& path, std::string& data) {
    // The final true lets the open follow a link. The regular file check on the descriptor still
    // applies to what it leads to.
    return ReadFileImpl(path, data, "rb", nullptr, 0, true);
}

std::string GetFileNameFromPath(const std::string& path) {
    const std::size_t pos = path.find_last_of(kSeparators);
    // A path ending in a separator has no file name: "a/b/" gives an empty text, and
    // GetFolderFromPath gives "a/b".
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string GetFolderFromPath(const std::string& path) {
    const std::size_t pos = path.find_last_of(kSeparators);
    return pos == std::string::npos ? path : path.substr(0, pos);
}

std::string GetFileName(const std::string& path, bool withExtension) {
    const std::string name = GetFileNameFromPath(path);
    if (withExtension) return name;
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string GetFileExtension(const std::string& path) {
    // A '.' in a folder name is no extension of the file.
    const std::string name = GetFileNameFromPath(path);
    const std::size_t dot = name.rfind('.');
    // "a." has nothing behind its dot and gives an empty text, the same as "a". "a.zip" gives
    // "ZIP".
    if (dot == std::string::npos || dot + 1 == name.size()) return std::string();
    return ToUpper(name.substr(dot + 1));
}

std::string GetFileExtension2(const std::string& path) { return GetFileExtension(path); }

bool MoveFileToFolder(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return false;
    if (IsSymbolicLink(path)) {
        WriteLog(LinkRefusedText(path));
        return false;
    }
    const std::string target = Join(folder, GetFileNameFromPath(path));
    if (RenameNoReplace(path, target)) return true;
    std::string reason;
    // errno still holds the result of RenameNoReplace, so no call may come between. The source is
    // removed only after a successful copy. If that removal fails the result is false although the
    // copy exists.
    if (errno == EXDEV) return CopyLocalFile(path, target, false, &reason) && unlink(path.c_str()) == 0;
    return false;
}

bool RenameFile(const std::string& from, const std::string& to, bool replace) {
    if (from.empty() || to.empty()) return false;
    if (IsSymbolicLink(from)) {
        WriteLog(LinkRefusedText(from));
        // Set after the logging, which may change errno, so the caller finds the reason for the
        // refusal.
        errno = ELOOP;
        return false;
    }
    return replace ? rename(from.c_str(), to.c_str()) == 0 : RenameNoReplace(from, to);
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    if (RenameFile(from, to, true)) return true;
    // RenameFile also fails for a link at from, and that refusal must not turn into a copy. Other
    // rename failures, not just a different file system, go on to the copy.
    if (IsSymbolicLink(from)) return false;
    std::string reason;
    return CopyLocalFile(from, to, true, &reason) && unlink(from.c_str()) == 0;
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a dangling link counts as missing here while GetEntryType reports
    // kLink for it.
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool PathExists(const std::string& path) { return FileExists(path); }

int GetFileLength(const std::string& path) {
    bool isLink = false;
    const int fd = OpenRegular(path, false, &isLink, nullptr);
    if (fd < 0) return -1;
    struct stat st;
    // Lengths above INT_MAX, such as 3 GiB, give -1 instead of a wrapped number.
    const bool ok = fstat(fd, &st) == 0 && st.st_size <= INT_MAX;
    close(fd);
    return ok ? static_cast<int>(st.st_size) : -1;
}

bool IsDirectoryEmpty(const std::string& folder) {
    std::vector<Entry> entries;
    // True alone does not show that the folder exists, since a failed listing gives the same
    // answer.
    return !ReadEntries(folder, &entries) || entries.empty();
}

// A folder that is already there gives false, unlike CreateDirectories.
bool CreateFolder(const std::string& path) { return !path.empty() && mkdir(path.c_str(), 0777) == 0; }

namespace {

bool CreateDirectoriesWithMode(const char* path, mode_t mode) {
    if (!path) return false;
    // Building the strings can throw when memory runs out, and callers are promised a plain false.
    try {
        const std::string target(path);
        if (IsFolder(target)) return true;
        if (target.find('/') == std::string::npos || target.size() > kMaxPathLength) return false;
        // Parents shortest first; like the top level, a first relative level is never created.
        for (std::size_t pos = target.find('/', 1); pos != std::string::npos; pos = target.find('/', pos + 1)) {
            // For "/a/b/c" the parents are "/a" and "/a/b", then the target follows. For "a/b" the
            // parent "a" has no '/', so it is not created and must already exist. A failed mkdir
            // on a parent is not checked, as the last step then fails too.
            const std::string parent = target.substr(0, pos);
            if (parent.find('/') != std::string::npos && !IsFolder(parent)) mkdir(parent.c_str(), mode);
        }
        // Another thread may have made it meanwhile; what counts is that it is there.
        return mkdir(target.c_str(), mode) == 0 || (errno == EEXIST && IsFolder(target));
    } catch (...) {
        return false;
    }
}

}  // namespace

bool CreateDirectories(const char* path) { return CreateDirectoriesWithMode(path, 0777); }

bool CreatePrivateDirectories(const char* path) { return CreateDirectoriesWithMode(path, 0700); }

bool DeleteDirectory(const std::string& path, bool removeSelf) {
    // Trailing separators go first. The root "/" becomes empty this way, which IsFolder rejects,
    // so it is never emptied.
    std::string folder = path;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (!IsFolder(folder)) return false;
    std::vector<Entry> entries;
    if (!ReadEntries(folder, &entries)) return false;
    for (const Entry& e : entries) {
        const std::string child = Join(folder, e.name);
        if (IsRealFolder(e)) {
            // Has to come before the recursion, because listing the child already needs read
            // permission. The folder named by the caller keeps its mode.
            MakeDeletable(child);
            if (!DeleteDirectory(child, true)) return false;
        } else if (unlink(child.c_str()) != 0) {
            return false;
        }
    }
    return !removeSelf || rmdir(folder.c_str()) == 0;
}

namespace {

bool DeleteEntries(const std::string& path, bool removeSelf, const std::set<std::string>* kept) {
    std::string folder = path;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    std::vector<Entry> entries;
    if (!ReadEntries(folder, &entries)) return false;
    for (const Entry& e : entries) {
        // kept applies to this level only. The recursion passes no set, so with "a" kept, an entry
        // "x/a" still goes when "x" is not kept.
        if (kept && kept->count(e.name) != 0) continue;
        const std::string child = Join(folder, e.name);
        if (IsRealFolder(e)) {
            MakeDeletable(child);
            DeleteDirectory2(child, true);
        } else {
            unlink(child.c_str());
        }
    }
    // The result is ignored: rmdir refuses a folder in which something could not be deleted, and
    // that folder simply stays.
    if (removeSelf) rmdir(folder.c_str());
    return true;
}

}  // namespace

bool DeleteDirectory2(const std::string& path, bool removeSelf) { return DeleteEntries(path, removeSelf, nullptr); }

void DeleteFolderEntriesExcept(const std::string& path, const std::set<std::string>& kept) {
    DeleteEntries(path, false, &kept);
}

namespace {

// ListFiles; withLinks also takes links to files, for the sweep that only removes names.
void ListFilesImpl(const std::string& folder, std::vector<std::string>& files, bool recursive, bool withLinks) {
    std::vector<Entry> entries;
    // The result is not checked, so a folder that cannot be read adds nothing and one read in part
    // adds what was found.
    ReadEntries(folder, &entries);
    for (const Entry& e : entries) {
        if (IsListedFile(e) || (withLinks && e.kind == EntryKind::kFile)) {
            // "in/" joined with "a.txt" gives "in//a.txt", which is collapsed to "in/a.txt".
            files.push_back(CollapseSeparators(Join(folder, e.name)));
        } else if (recursive && IsRealFolder(e)) {
            ListFilesImpl(Join(folder, e.name), files, true, withLinks);
        }
    }
}

}  // namespace

void ListFiles(const std::string& folder, std::vector<std::string>& files, bool recursive) {
    ListFilesImpl(folder, files, recursive, false);
}

void ListRegularFiles(const std::string& folder, std::vector<std::string>& files, bool recursive) {
    std::vector<Entry> entries;
    ReadEntries(folder, &entries);
    for (const Entry& e : entries) {
        const std::string child = CollapseSeparators(Join(folder, e.name));
        // Tested before the kind, so links to folders and dangling links are logged too, and a
        // kFolder further down is a real one.
        if (e.isLink) {
            LogSkippedLink(child);
        } else if (e.kind == EntryKind::kFile) {
            files.push_back(child);
        } else if (recursive && e.kind == EntryKind::kFolder) {
            ListRegularFiles(child, files, true);
        }
    }
}

void ListSubFolders(const std::string& folder, std::vector<std::string>& folders) {
    folders.clear();
    std::vector<Entry> entries;
    ReadEntries(folder, &entries);
    for (const Entry& e : entries) {
        if (IsRealFolder(e)) folders.push_back(CollapseSeparators(Join(folder, e.name)));
    }
}

void DeleteEmptyFolders(const std::string& folder, bool removeSelf) {
    std::vector<std::string> subFolders;
    ListSubFolders(folder, subFolders);
    // Children go first, so a chain of empty folders a/b/c disappears from the inside out in one
    // call.
    for (const std::string& sub : subFolders) DeleteEmptyFolders(sub, true);
    // Listed again because the recursion may have removed some. Any sub-folder still there means
    // this one is not empty.
    ListSubFolders(folder, subFolders);
    if (!subFolders.empty()) return;
    std::vector<std::string> files;
    ListFiles(folder, files, false);
    // ListFiles leaves out links and special files, so files can be empty while the folder is not.
    // rmdir then refuses and the folder stays.
    if (files.empty() && removeSelf) rmdir(folder.c_str());
}

std::string ListFilesJoined(const std::string& folder, const std::string& pattern, const std::string& separator) {
    std::string joined;
    std::vector<Entry> entries;
    ReadEntries(folder, &entries);
    for (const Entry& e : entries) {
        if (!NameMatches(e.name, pattern)) continue;
        const std::string child = Join(folder, e.name);
        if (IsRealFolder(e)) {
            joined += ListFilesJoined(child, pattern, separator);
        } else if (IsListedFile(e)) {
            // The separator also follows the last path: two files with ";" give
            // "d/a.txt;d/b.txt;". No match gives an empty text.
            joined += child + separator;
        }
    }
    return joined;
}

bool DeleteExpiredFiles(const std::string& folder, int days, char* errBuf, int errLen) {
    if (days <= 0) return true;
    const std::int64_t now = platform::Clock::Default().UnixMillis() / 1000;
    // Computed in 64 bits, as 30000 days are already 2592000000 seconds, more than an int holds.
    const std::int64_t limit = static_cast<std::int64_t>(days) * 86400;
    std::vector<std::string> files;
    ListFilesImpl(folder, files, true, true);  // an expired link goes too; unlink never follows it
    for (const std::string& file : files) {
        struct stat st;
        // For 2 days the limit is 172800 seconds: a file exactly that old stays, one second more
        // and it goes. stat follows links, so a link is judged by its target's age.
        if (stat(file.c_str(), &st) != 0 || now - static_cast<std::int64_t>(st.st_mtime) <= limit) continue;
        if (unlink(file.c_str()) != 0) {
            PutError(errBuf, errLen, "清理超期文件(" + file + ")失败, GetLastError=" + std::to_string(errno));
        }
    }
    return true;
}

bool FindFileName(const std::string& folder, std::string& name) {
    if (!IsFolder(folder) || !IsPlainFileName(name)) return false;
    std::vector<Entry> entries;
    if (!ReadEntries(folder, &entries)) return false;
    // The exact spelling is looked for over all entries first. With "A.TXT" and "a.txt" both on
    // disk, a single pass could settle on whichever came first.
    for (const Entry& e : entries) {
        if (e.name == name) return true;
    }
    for (const Entry& e : entries) {
        // With several matches the first in the order the folder was read wins, and that order is
        // not sorted. Folders and links match as well as files.
        if (NameMatches(e.name, name)) {
            name = e.name;
            return true;
        }
    }
    return false;
}

bool FindSubDirectory(const std::string& folder, std::string& pattern) {
    if (!IsFolder(folder) || !IsPlainFileName(pattern)) return false;
    std::vector<Entry> entries;
    if (!ReadEntries(folder, &entries)) return false;
    for (const Entry& e : entries) {
        // A link to a folder does not count, even when its name matches.
        if (IsRealFolder(e) && NameMatches(e.name, pattern)) {
            pattern = e.name;
            return true;
        }
    }
    return false;
}

std::string GetCurrentFolder() {
    std::vector<char> buffer(1024);
    while (!getcwd(buffer.data(), buffer.size())) {
        // ERANGE means the buffer was too small, so it doubles from 1024 bytes and the call is
        // repeated. Another error, or a buffer already above 1 MiB, ends the search.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string GetCurrentFolder2() { return GetCurrentFolder(); }

std::string GetDocumentsFolder() { return platform::UserDocumentsFolder(); }

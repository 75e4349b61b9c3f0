#include "security/CZipExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <minizip/unzip.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"
#include "platform/Socket.h"

namespace {

constexpr std::size_t kCopyPieceBytes = 8192;
constexpr unsigned long kDosDirectoryAttribute = 0x10;

std::atomic<std::uint64_t> s_maxEntries{0};     // 0: kZipMaxEntries
std::atomic<std::uint64_t> s_maxTotalBytes{0};  // 0: kZipMaxTotalBytes

std::uint64_t MaxEntries() {
    const std::uint64_t bound = s_maxEntries.load();
    return bound ? bound : kZipMaxEntries;
}

std::uint64_t MaxTotalBytes() {
    const std::uint64_t bound = s_maxTotalBytes.load();
    return bound ? bound : kZipMaxTotalBytes;
}

std::string BoundError(const std::string& archive, const std::string& what) {
    return "压缩文件[" + archive + "]" + what + "，不予解压";
}

// The destination is configured or built from outside names; a "." or ".." level in it would
// put the entries somewhere other than the folder it names.
void CheckDestination(const std::string& destination) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = destination.find_first_of("/\\", start);
        const std::string part = destination.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "." || part == "..") throw TException("解压目录[" + destination + "]不合法:含有.或..");
        if (end == std::string::npos) return;
        start = end + 1;
    }
}

unzFile Reader(void* handle) { return static_cast<unzFile>(handle); }

[[noreturn]] void ThrowEntryInfoError() { throw TException("Error, couln't get the current entry info"); }

std::string EntryError(int code, const char* what, const std::string& name) {
    return "Error " + std::to_string(code) + what + name + "' in zip";
}

// The entry name's components when every one is a plain name, so the target stays below the
// destination; false for an absolute name, a drive, "..", "." or an empty component.
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts, bool& isFolder) {
    parts.clear();
    isFolder = name.back() == '/' || name.back() == '\\';
    const std::string path = isFolder ? name.substr(0, name.size() - 1) : name;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!IsPlainFileName(part)) return false;
        parts.push_back(part);
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::string JoinPath(const std::string& destination, const std::vector<std::string>& parts, std::size_t count) {
    std::string path = destination;
    for (std::size_t i = 0; i < count; ++i) {
        if (!path.empty()) path += '/';
        path += parts[i];
    }
    return path;
}

// Creates the destination when missing, noting it, and opens it; an invalid descriptor when it
// cannot be opened. The destination is configured, so a link there is taken as given.
platform::UniqueFd OpenDestination(const std::string& destination, std::vector<std::string>& made) {
    struct stat st {};
    if (!destination.empty() && (stat(destination.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
        std::error_code ignored;
        if (std::filesystem::create_directories(destination, ignored)) made.push_back(destination);
    }
    return platform::UniqueFd(open(destination.empty() ? "." : destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Where a walk down the levels of an entry's name ended.
struct LevelWalk {
    platform::UniqueFd owned;  // the last level opened, when there was one
    int fd = -1;               // the folder reached; -1 when a level could not be opened
    std::string link;          // the path of the level that is a link, when that stopped the walk
};

// Walks the first count levels of parts down from the destination's descriptor root, each level
// created when missing (noted in made) and opened from the one above it, never through a link.
void WalkLevels(int root, const std::string& destination, const std::vector<std::string>& parts, std::size_t count,
                std::vector<std::string>& made, LevelWalk& walk) {
    walk.fd = root;
    for (std::size_t i = 0; i < count && walk.fd >= 0; ++i) {
        const std::string level = JoinPath(destination, parts, i + 1);
        const char* name = parts[i].c_str();
        if (mkdirat(walk.fd, name, 0777) == 0) made.push_back(level);
        const int next = openat(walk.fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            struct stat st {};
            if (fstatat(walk.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) walk.link = level;
            walk.fd = -1;
            return;
        }
        walk.owned.Reset(next);
        walk.fd = next;
    }
}

// The entry's time, read as local time, becomes the file's modification time; its access time
// stays as it was.
void SetFileTime(int folder, const std::string& name, const ZipEntryInfo& entry) {
    std::tm local{};
    local.tm_year = entry.year - 1900;
    local.tm_mon = entry.month - 1;
    local.tm_mday = entry.day;
    local.tm_hour = entry.hour;
    local.tm_min = entry.minute;
    local.tm_sec = entry.second;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    if (when == static_cast<std::time_t>(-1)) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// An archive without entries is its end record alone, which the reader does not find when it
// starts the file; it is still a valid archive with nothing in it.
bool IsEmptyArchive(const std::string& path) {
    constexpr std::size_t kEndRecordBytes = 22;
    std::string bytes;
    const int length = GetFileLength(path);
    if (length < static_cast<int>(kEndRecordBytes) || length > static_cast<int>(kEndRecordBytes) + 0xFFFF) {
        return false;
    }
    if (!ReadWholeFile(path, bytes, "rb") || bytes.compare(0, 4, "PK\x05\x06") != 0) return false;
    auto word = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    for (std::size_t at = 4; at < 20; ++at) {
        if (bytes[at] != 0) return false;  // disks, entry counts, directory size and offset
    }
    return word(20) == bytes.size() - kEndRecordBytes;
}

}  // namespace

void SetZipBoundsForTesting(std::uint64_t maxEntries, std::uint64_t maxTotalBytes) {
    s_maxEntries.store(maxEntries);
    s_maxTotalBytes.store(maxTotalBytes);
}

CZipExtractor::CZipExtractor(const std::string& archivePath, const std::string& password)
    : m_password(password), m_archivePath(archivePath) {
    m_archive = unzOpen64(m_archivePath.c_str());
    if (!m_archive) {
        if (IsEmptyArchive(m_archivePath)) return;  // nothing to list; m_open stays false
        throw TException("Error loading zip file!");
    }
    m_open = true;
}

CZipExtractor::~CZipExtractor() { Close(); }

void CZipExtractor::Close() {
    if (!m_open) return;
    unzClose(Reader(m_archive));
    m_archive = nullptr;
    m_open = false;
}

std::vector<ZipEntryInfo> CZipExtractor::ListEntries() {
    std::vector<ZipEntryInfo> entries;
    if (!m_open) return entries;
    unzFile reader = Reader(m_archive);
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(reader, &global) != UNZ_OK) ThrowEntryInfoError();
    if (global.number_entry == 0) return entries;
    const std::uint64_t maxEntries = MaxEntries();
    const std::string tooMany = "的条目多于" + std::to_string(maxEntries) + "个";
    if (global.number_entry > maxEntries) throw TException(BoundError(m_archivePath, tooMany));
    if (unzGoToFirstFile(reader) != UNZ_OK) ThrowEntryInfoError();
    for (;;) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ThrowEntryInfoError();
        }
        // The whole stored name, so that no entry is written under a shortened one.
        std::string name(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(reader, &info, &name[0], static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            ThrowEntryInfoError();
        }
        name.resize(info.size_filename);
        if (name.empty()) break;

        unz64_file_pos position{};
        if (unzGetFilePos64(reader, &position) != UNZ_OK) ThrowEntryInfoError();
        ZipEntryInfo entry;
        entry.name = name;
        entry.compressedSize = info.compressed_size;
        entry.uncompressedSize = info.uncompressed_size;
        entry.dosDateTime = info.dosDate;
        entry.year = static_cast<int>(info.tmu_date.tm_year);
        entry.month = static_cast<int>(info.tmu_date.tm_mon) + 1;
        entry.day = static_cast<int>(info.tmu_date.tm_mday);
        entry.hour = static_cast<int>(info.tmu_date.tm_hour);
        entry.minute = static_cast<int>(info.tmu_date.tm_min);
        entry.second = static_cast<int>(info.tmu_date.tm_sec);
        entry.directoryOffset = position.pos_in_zip_directory;
        entry.entryNumber = position.num_of_file;
        if ((info.external_fa & kDosDirectoryAttribute) != 0 && info.uncompressed_size == 0 && name.back() != '/' &&
            name.back() != '\\') {
            entry.name += '/';  // a folder stored without its trailing separator
        }
        if (entries.size() == maxEntries) throw TException(BoundError(m_archivePath, tooMany));
        entries.push_back(entry);

        const int next = unzGoToNextFile(reader);
        if (next == UNZ_END_OF_LIST_OF_FILE) break;
        if (next != UNZ_OK) ThrowEntryInfoError();
    }
    return entries;
}

void CZipExtractor::ExtractAll(const std::string& destination) {
    CheckDestination(destination);
    const std::vector<ZipEntryInfo> entries = ListEntries();
    // The declared sizes bound the whole; the copy holds each entry to its own.
    const std::uint64_t maxTotal = MaxTotalBytes();
    std::uint64_t total = 0;
    for (const ZipEntryInfo& entry : entries) {
        if (entry.uncompressedSize > maxTotal - total) {
            throw TException(BoundError(m_archivePath, "解压后多于" + std::to_string(maxTotal) + "字节"));
        }
        total += entry.uncompressedSize;
    }
    Written written;
    for (const ZipEntryInfo& entry : entries) ExtractEntry(entry, destination, written);
}

void CZipExtractor::ExtractEntry(const ZipEntryInfo& entry, const std::string& destination, Written& written) {
    unzFile reader = Reader(m_archive);
    std::vector<std::string> parts;
    bool isFolder = false;
    if (!SplitEntryName(entry.name, parts, isFolder)) return;  // would land outside destination

    if (!written.rootOpened) {
        written.root = OpenDestination(destination, written.folders);
        written.rootOpened = true;
    }
    // Every level is opened from the one above it, so a folder link already in the destination
    // never takes an entry elsewhere.
    LevelWalk walk;
    WalkLevels(written.root.Get(), destination, parts, isFolder ? parts.size() : parts.size() - 1, written.folders,
               walk);
    if (!walk.link.empty()) {
        WriteLog("[ExtractZipToFolder]: 符号链接" + walk.link + "已跳过，条目[" + entry.name + "]未解压");
        return;
    }
    if (isFolder) return;
    const std::string target = JoinPath(destination, parts, parts.size());
    const std::string& leaf = parts.back();

    // By position, not by name: names that differ only in letter case are different files here.
    unz64_file_pos position{};
    position.pos_in_zip_directory = entry.directoryOffset;
    position.num_of_file = entry.entryNumber;
    if (unzGoToFilePos64(reader, &position) != UNZ_OK) ThrowEntryInfoError();

    // A link left in the folder is never written through.
    const int fd = walk.fd < 0 ? -1
                               : openat(walk.fd, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!file) {
        if (fd >= 0) close(fd);
        throw TException("Error creating file '" + target + "'");
    }
    written.files.push_back(target);
    // A file whose data did not arrive whole is not left behind looking complete.
    auto fail = [&](const std::string& message) {
        if (file) std::fclose(file);
        unlinkat(walk.fd, leaf.c_str(), 0);
        throw TException(message);
    };

    const int opened = unzOpenCurrentFilePassword(reader, m_password.empty() ? nullptr : m_password.c_str());
    if (opened != UNZ_OK) fail(EntryError(opened, " opening internal file '", entry.name));

    char piece[kCopyPieceBytes];
    std::uint64_t copied = 0;
    for (;;) {
        const int got = unzReadCurrentFile(reader, piece, static_cast<unsigned>(sizeof piece));
        if (got < 0) {
            unzCloseCurrentFile(reader);
            fail(EntryError(got, " reading internal file '", entry.name));
        }
        if (got == 0) break;
        if (static_cast<std::uint64_t>(got) > entry.uncompressedSize - copied) {
            unzCloseCurrentFile(reader);
            std::fclose(file);
            for (const std::string& path : written.files) std::remove(path.c_str());
            for (auto it = written.folders.rbegin(); it != written.folders.rend(); ++it) rmdir(it->c_str());
            throw TException(BoundError(m_archivePath, "中的[" + entry.name + "]多于其声明的" +
                                                           std::to_string(entry.uncompressedSize) + "字节"));
        }
        if (std::fwrite(piece, 1, static_cast<std::size_t>(got), file) != static_cast<std::size_t>(got)) {
            unzCloseCurrentFile(reader);
            fail("Error writing file '" + target + "'");
        }
        copied += static_cast<std::uint64_t>(got);
    }
    // The reader checks the CRC only once all the data it expects was read; data that ends
    // early must not pass unchecked.
    if (copied != entry.uncompressedSize) {
        unzCloseCurrentFile(reader);
        fail(EntryError(UNZ_BADZIPFILE, " reading internal file '", entry.name));
    }
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!closed) {
        unzCloseCurrentFile(reader);
        fail("Error writing file '" + target + "'");
    }
    const int checked = unzCloseCurrentFile(reader);
    if (checked != UNZ_OK) fail(EntryError(checked, " openinginternal file '", entry.name));
    SetFileTime(walk.fd, leaf, entry);
}

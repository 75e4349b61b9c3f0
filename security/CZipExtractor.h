#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Socket.h"

// One entry of a ZIP archive's central directory.
struct ZipEntryInfo {
    std::string name;  // as stored
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    unsigned long dosDateTime = 0;  // date in the high 16 bits, time in the low 16 bits
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Where the entry stands in the directory, so that each one is found again exactly, also
    // among names that differ only in letter case.
    std::uint64_t directoryOffset = 0;
    std::uint64_t entryNumber = 0;
};

// What one archive may unpack to at most: the entries of its directory and the sum of the sizes
// they declare. A larger archive is refused before anything is written.
inline constexpr std::uint64_t kZipMaxEntries = 100000;
inline constexpr std::uint64_t kZipMaxTotalBytes = std::uint64_t{4} << 30;
// Lowers both bounds for the calling process; 0 and 0 restore the constants.
void SetZipBoundsForTesting(std::uint64_t maxEntries, std::uint64_t maxTotalBytes);

// Reads one ZIP archive and writes its entries into a folder. Opening happens in the
// constructor; Close releases the archive and the destructor closes it when still open.
// Failures are TException with the reason. One thread at a time.
class CZipExtractor {
public:
    // Throws "Error loading zip file!" when the archive cannot be opened.
    CZipExtractor(const std::string& archivePath, const std::string& password);
    ~CZipExtractor();
    CZipExtractor(const CZipExtractor&) = delete;
    CZipExtractor& operator=(const CZipExtractor&) = delete;

    // The entries in directory order, up to the first one without a name. Throws when the
    // directory holds more than kZipMaxEntries.
    std::vector<ZipEntryInfo> ListEntries();
    // Writes every entry below destination ("" for the current folder); a destination with a
    // "." or ".." component throws before anything is read. Each name is taken apart at "/" and
    // "\"; an entry with an absolute name, a drive, an empty, "." or ".." component is skipped,
    // so nothing lands outside destination. Each level is opened from the one above it and an
    // existing link is never followed or written through: a link at a file's name fails the
    // extraction, an entry below a folder link is skipped and logged. A name ending in a
    // separator is a folder. Data that cannot be read whole, or fails its CRC,
    // throws (its file removed). An archive over the bounds throws before writing, and an entry
    // whose data runs past its declared size throws with every file and folder written removed.
    void ExtractAll(const std::string& destination);
    void Close();

private:
    // Files and folders this extraction created, in order, so an oversized archive leaves none;
    // and the destination it writes into.
    struct Written {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        platform::UniqueFd root;  // the destination, opened at the first entry that lands in it
        bool rootOpened = false;
    };
    void ExtractEntry(const ZipEntryInfo& entry, const std::string& destination, Written& written);

    std::string m_password;
    std::string m_archivePath;
    void* m_archive = nullptr;  // the reader's handle
    bool m_open = false;
};

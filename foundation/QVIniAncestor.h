#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>

#include "foundation/QVMap.h"
#include "foundation/QVString.h"

// Common base of the INI documents: sections named by text, in ascending byte order, each
// holding a T (one record or a list of records). It keeps the separators and the line-break
// markers of the text form and gives both documents file loading and saving over their own
// Parse and ToString. Documents are plain values; one thread changes a document at a time.
template <typename T>
class QVIniAncestor : public QVMap<QVString, T> {
public:
    QVIniAncestor() = default;
    QVIniAncestor(const QVIniAncestor&) = default;
    QVIniAncestor(QVIniAncestor&&) = default;
    QVIniAncestor& operator=(const QVIniAncestor&) = default;
    QVIniAncestor& operator=(QVIniAncestor&&) = default;
    virtual ~QVIniAncestor() = default;

    // Replaces the whole document by what the text form holds; never fails.
    virtual void Parse(const std::string& text) = 0;
    virtual QVString ToString() const = 0;

    virtual void RemoveSection(const QVString& section) { this->erase(section); }

    // State files are small; a larger file is taken for a wrong path rather than read whole.
    static constexpr long long kMaxFileSize = 256LL * 1024 * 1024;

    // Reads the whole file, up to its first NUL byte, and parses it. False, with the document
    // as it was, when the path is not a readable regular file of at most kMaxFileSize bytes,
    // the read comes short or the text does not fit in memory.
    virtual bool LoadFile(const std::string& path) {
        std::string text;
        if (!ReadText(path, text)) return false;
        MapType previous;
        previous.swap(*this);
        try {
            Parse(text);
        } catch (const std::exception&) {
            this->swap(previous);
            return false;
        }
        return true;
    }

    // Writes the text form, creating or truncating the file ("w+b" when plusMode, else "wb").
    // True only when every byte reached the file.
    virtual bool SaveFile(const std::string& path, bool plusMode) const {
        std::string text;
        try {
            text = ToString();
        } catch (const std::exception&) {
            return false;
        }
        std::FILE* file = std::fopen(path.c_str(), plusMode ? "w+b" : "wb");
        if (!file) return false;
        const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // Buffered bytes reach the file only on close, so its failure is a short write too.
        const bool closed = std::fclose(file) == 0;
        return written && closed;
    }

protected:
    using MapType = QVMap<QVString, T>;

    std::string m_itemSeparator = " ;";
    std::string m_lineSeparator = "\r\n";
    QVString m_crlfMarker = "<+Rx7Ytsc/>";
    QVString m_lfMarker = "<+Nx7Ytsc/>";

private:
    static bool ReadText(const std::string& path, std::string& text) {
        // Non-blocking open, so that a FIFO named by mistake cannot stall the caller; only a
        // regular file has a length to read.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileSize) {
            ::close(fd);
            return false;
        }
        std::FILE* file = ::fdopen(fd, "rb");
        if (!file) {
            ::close(fd);
            return false;
        }
        bool ok = true;
        try {
            text.assign(static_cast<std::size_t>(info.st_size), '\0');
            if (!text.empty() && std::fread(&text[0], 1, text.size(), file) != text.size()) ok = false;
        } catch (const std::exception&) {
            ok = false;
        }
        std::fclose(file);
        if (!ok) return false;
        const std::size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        return true;
    }
};

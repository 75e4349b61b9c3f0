#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

// A file written under a temporary name beside its target and put in place only when it is
// complete, so a failed download or copy leaves no partial file, and a link planted at the
// target's name is replaced, never written through. Without Commit the destructor removes the
// temporary file. Reasons are errno texts.
class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file in target's folder (mode 0666 less the process's umask).
    bool Open(const std::string& target, std::string* reason);
    // Open with the permission bits mode (a copy takes its source's).
    bool Open(const std::string& target, mode_t mode, std::string* reason);
    int Fd() const { return m_fd; }
    // The temporary file's own path, for a reader of the file before it is committed.
    const std::string& TempPath() const { return m_temp; }
    // Writes all size bytes; false on a short write.
    bool Write(const char* data, std::size_t size, std::string* reason);
    // Closes the file and renames it onto the target (replace) or links it in, failing when
    // the target exists (!replace).
    bool Commit(bool replace, std::string* reason);

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
};

// The permission bits a new file gets: 0666 less the process's umask.
mode_t DefaultFileMode();

// Copies the regular file from into to through a StagedFile; the copy keeps from's permission
// bits. A link at from is refused (LinkRefusedText, logged). reason: errno text.
bool CopyLocalFile(const std::string& from, const std::string& to, bool replace, std::string* reason);

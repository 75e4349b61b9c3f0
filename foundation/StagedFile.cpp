/*
 * Builds a file in full under a temporary name and gives it its real name as the last step. Open
 * creates the temporary file, Write appends to its descriptor, and Commit closes it and renames or
 * links it into place, in that order. The temporary path doubles as state: while it is set, the
 * destructor unlinks it. CopyLocalFile runs this sequence over a source file.
 */
#include "foundation/StagedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "foundation/FileUtils.h"

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

// The process's umask without changing it (umask() would race with other threads).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // strtol skips the blank after the colon and reads octal: "0022" gives 022, so a new file
        // gets 0666 & ~022 = 0644.
        if (line.compare(0, 6, "Umask:") == 0) return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

}  // namespace

mode_t DefaultFileMode() { return 0666 & ~CurrentUmask(); }

StagedFile::~StagedFile() {
    if (m_fd >= 0) close(m_fd);
    if (!m_temp.empty()) unlink(m_temp.c_str());
}

bool StagedFile::Open(const std::string& target, std::string* reason) {
    return Open(target, DefaultFileMode(), reason);
}

bool StagedFile::Open(const std::string& target, mode_t mode, std::string* reason) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // rename and link work only within one file system, hence the target's own folder: "out/a.txt"
    // gives "out/.a.txt.part-" and six characters that mkostemp fills in.
    std::string pattern = folder + "." + name + ".part-XXXXXX";
    const int fd = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd < 0) {
        *reason = ErrnoText(errno);
        return false;
    }
    // mkostemp creates the file as 0600 at most, and fchmod ignores the umask, so mode must
    // already have it taken off.
    fchmod(fd, mode & 0777);
    m_fd = fd;
    m_temp = pattern;
    m_target = target;
    return true;
}

bool StagedFile::Write(const char* data, std::size_t size, std::string* reason) {
    while (size > 0) {
        const ssize_t n = write(m_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *reason = n < 0 ? ErrnoText(errno) : "short write";
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool StagedFile::Commit(bool replace, std::string* reason) {
    const int fd = m_fd;
    // Forgotten before close, so the destructor cannot close the same number again once another
    // thread has got it for a new file.
    m_fd = -1;
    if (close(fd) != 0) {
        *reason = ErrnoText(errno);
        return false;
    }
    // link fails with EEXIST when the target exists, so the test and the creation are one step.
    if (replace ? rename(m_temp.c_str(), m_target.c_str()) != 0 : link(m_temp.c_str(), m_target.c_str()) != 0) {
        *reason = ErrnoText(errno);
        return false;
    }
    if (replace) m_temp.clear();
    return true;  // a linked-in copy's temporary name goes in the destructor
}

bool CopyLocalFile(const std::string& from, const std::string& to, bool replace, std::string* reason) {
    mode_t mode = 0;
    const int in = OpenRegularFile(from, reason, &mode);
    if (in < 0) return false;
    StagedFile out;
    bool ok = out.Open(to, mode, reason);
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *reason = ErrnoText(errno);
            ok = false;
        }
        if (n <= 0) break;
        ok = out.Write(buffer, static_cast<std::size_t>(n), reason);
    }
    close(in);
    return ok && out.Commit(replace, reason);
}

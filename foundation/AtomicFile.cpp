/*
 * Replaces a file's content so that a reader opening the path finds the old bytes or the new ones,
 * not a mix. WriteFileAtomically fills and flushes a temporary file beside the target, renames it
 * over the target, then has SyncFolder flush the folder. A failure up to the rename removes the
 * temporary file and leaves the target untouched.
 */
#include "foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex s_hookLock;
std::function<void(const std::string&)> s_hook;

std::string ErrnoText(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

bool SyncFolder(const std::string& folder, std::string* reason) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (reason) *reason = ErrnoText("open folder");
        return false;
    }
    const bool ok = fsync(fd) == 0;
    if (!ok && reason) *reason = ErrnoText("fsync folder");
    close(fd);
    return ok;
}

}  // namespace

void SetAtomicWriteHookForTesting(std::function<void(const std::string& path)> hook) {
    std::lock_guard<std::mutex> guard(s_hookLock);
    s_hook = std::move(hook);
}

bool WriteFileAtomically(const std::string& path, const std::string& data, std::string* reason) {
    const std::size_t slash = path.find_last_of('/');
    // Keeping the slash makes "/a" give "/" rather than an empty folder. For "/x/a" the template
    // is "/x/.a.tmp-XXXXXX", in the same folder because rename cannot cross file systems.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? std::string() : folder) + "." + name + ".tmp-XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);  // mkostemp creates it 0600
    if (fd < 0) {
        if (reason) *reason = ErrnoText("create");
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (reason) *reason = ErrnoText("write");
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    auto fail = [&](const char* step) {
        if (reason) *reason = ErrnoText(step);
        ok = false;
    };
    if (ok && fchmod(fd, 0600) != 0) fail("chmod");
    if (ok && fsync(fd) != 0) fail("fsync");
    // Closes the descriptor even after a failure, but keeps the first failed step's reason.
    if (close(fd) != 0 && ok) fail("close");
    if (ok) {
        std::function<void(const std::string&)> hook;
        {
            // Copied so that the hook runs without the lock and may itself set another hook.
            std::lock_guard<std::mutex> guard(s_hookLock);
            hook = s_hook;
        }
        if (hook) hook(path);
        if (rename(temp.c_str(), path.c_str()) != 0) {
            if (reason) *reason = ErrnoText("rename");
            ok = false;
        }
    }
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // The target already holds the new data here, so false means the rename may not survive a
    // crash.
    return SyncFolder(folder, reason);
}

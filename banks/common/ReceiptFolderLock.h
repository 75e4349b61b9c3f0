#pragma once
#include <mutex>
#include <string>

// Holds one receipt folder for one request: the request's fetch, unpacking, reads and deletes
// in that folder run under it, so no request sees another's half-done work. Threads of this
// process queue on a lock of the folder's path; other processes wait on an exclusive flock of
// the folder itself, taken when the folder exists (a lock file inside it would be swept away by
// the very deletions it guards, and would show in its listings). A file system without flock
// leaves only the in-process lock, which is logged.
class ReceiptFolderLock {
public:
    explicit ReceiptFolderLock(const std::string& folder);
    ~ReceiptFolderLock();
    ReceiptFolderLock(const ReceiptFolderLock&) = delete;
    ReceiptFolderLock& operator=(const ReceiptFolderLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> m_threads;
    int m_fd = -1;
};

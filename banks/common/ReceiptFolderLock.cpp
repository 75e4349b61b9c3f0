#include "banks/common/ReceiptFolderLock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "platform/NamedMutex.h"

ReceiptFolderLock::ReceiptFolderLock(const std::string& folder)
    : m_threads(platform::NamedMutex("receipt folder " + folder)) {
    // Taken after the in-process lock, so only one thread of a process waits on another process.
    m_fd = OpenFolder(folder);
    if (m_fd < 0) return;  // no folder yet: nothing in it to guard
    int rc;
    do {
        rc = flock(m_fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        WriteLog("回单目录" + folder + "无法加进程间锁：" + std::strerror(errno));
        close(m_fd);
        m_fd = -1;
    }
}

ReceiptFolderLock::~ReceiptFolderLock() {
    if (m_fd >= 0) close(m_fd);  // closing the last descriptor releases the flock
}

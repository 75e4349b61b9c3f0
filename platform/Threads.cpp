/*
 * Asks the kernel once per thread, then answers from thread-local storage.
 */
#include "platform/Threads.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int CurrentThreadId() {
    thread_local int id = static_cast<int>(syscall(SYS_gettid));
    return id;
}

}  // namespace platform

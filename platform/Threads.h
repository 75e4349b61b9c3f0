#pragma once

namespace platform {

// The kernel thread id of the calling thread (gettid); stable for the thread's life.
int CurrentThreadId();

}  // namespace platform

// Load and unload of libnorvabank.so.
#include <atomic>
#include <cstdlib>

#include "library/LibraryLifecycle.h"

namespace {

// At process exit the static objects of every library are destroyed before the libraries'
// destructors run, so the teardown would touch dead objects; the process is ending anyway.
// On dlclose this library's destructor runs first and the flag is set only after it.
std::atomic<bool> s_processExiting{false};

void MarkProcessExiting() { s_processExiting.store(true); }

__attribute__((constructor)) void OnLibraryLoad() {
    std::atexit(MarkProcessExiting);
    LibraryStart();
}

__attribute__((destructor)) void OnLibraryUnload() {
    if (!s_processExiting.load()) LibraryTeardown();
}

}  // namespace

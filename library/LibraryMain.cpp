// Load and unload of libnorvabank.so.
#include "core/LibraryLifecycle.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { LibraryStart(); }

__attribute__((destructor)) void OnLibraryUnload() { LibraryTeardown(); }

}  // namespace

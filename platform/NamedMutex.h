#pragma once
#include <mutex>
#include <string>

namespace platform {

// A process-wide lock found by name, re-entrant for its owner as the host's named mutex was.
// The same name always gives the same lock; locks live until the process ends.
std::recursive_mutex& NamedMutex(const std::string& name);

}  // namespace platform

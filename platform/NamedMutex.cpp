#include "platform/NamedMutex.h"

#include <map>
#include <memory>

namespace platform {

std::recursive_mutex& NamedMutex(const std::string& name) {
    // Never destroyed: a lock may still be taken while static objects are torn down.
    static std::mutex* registryLock = new std::mutex;
    static auto* registry = new std::map<std::string, std::unique_ptr<std::recursive_mutex>>;
    std::lock_guard<std::mutex> lock(*registryLock);
    std::unique_ptr<std::recursive_mutex>& slot = (*registry)[name];
    if (!slot) slot.reset(new std::recursive_mutex);
    return *slot;
}

}  // namespace platform

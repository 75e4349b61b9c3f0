/*
 * Looks a setting up in the process environment, treating an empty value as unset.
 */
#include "platform/Settings.h"

#include <cstdlib>

namespace platform {

std::string GetSetting(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    return value;
}

}  // namespace platform

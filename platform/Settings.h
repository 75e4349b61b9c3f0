#pragma once
#include <string>

namespace platform {

// A setting from the environment; fallback when the variable is unset or empty.
// Read on every call, so a test may change it with setenv.
std::string GetSetting(const char* name, const std::string& fallback = std::string());

}  // namespace platform

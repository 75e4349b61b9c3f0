#pragma once
#include <string>

// The two pieces of a "start|end" parameter (SIGNOD, RESNOD); false unless there are exactly
// two.
bool SplitPair(const std::string& value, std::string& first, std::string& second);

/*
 * Splits a parameter at its bar into exactly two strings.
 */
#include "core/ParameterPair.h"

#include <vector>

#include "foundation/QVString.h"

bool SplitPair(const std::string& value, std::string& first, std::string& second) {
    const std::vector<QVString> pieces = Split(value, "|", false);
    // Returns before either assignment, so a refused value leaves first and second unchanged.
    if (pieces.size() != 2) return false;
    first = pieces[0];
    second = pieces[1];
    return true;
}

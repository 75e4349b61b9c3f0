#pragma once
#include <string>

#include "foundation/QVProperty.h"

namespace httpframe {

// params with HEADER = header unless params name header lines of their own, which are sent in
// its place; an empty HEADER counts as none.
QVProperty WithOwnHeader(const QVProperty& params, const std::string& header);

}  // namespace httpframe

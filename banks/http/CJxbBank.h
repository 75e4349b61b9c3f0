#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

namespace Norvabank {

// Bank code JXB, version A: the pieces from inside the required block, no ".do"; a body without the
// block goes whole.
class CJxbBank : public UrlPasswordFamily {
public:
    explicit CJxbBank(int connectType);
};

}  // namespace Norvabank

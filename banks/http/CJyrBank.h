#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

namespace Norvabank {

// Bank code JYR, version N: URLPARAM names the service, "&Sigdata="; the first block is cut, nothing
// when its end comes first.
class CJyrBank : public UrlPasswordFamily {
public:
    explicit CJyrBank(int connectType);
};

}  // namespace Norvabank

#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

namespace Norvabank {

// Bank code GDR, version N: the URL-password family with every field required.
class CGdrBank : public UrlPasswordFamily {
public:
    explicit CGdrBank(int connectType);
};

}  // namespace Norvabank

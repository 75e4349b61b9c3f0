#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

namespace Norvabank {

// Bank code FJN, version N: the model of the URL-password family, over HTTP.
class CFjnBank : public UrlPasswordFamily {
public:
    explicit CFjnBank(int connectType);
};

}  // namespace Norvabank

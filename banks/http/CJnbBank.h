#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

namespace Norvabank {

// Bank code JNB, version N: the URL-password model as it is.
class CJnbBank : public UrlPasswordFamily {
public:
    explicit CJnbBank(int connectType);
};

}  // namespace Norvabank

#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

// Bank code YZB, version N, and every bank without a row of its own when BYZBNK is "true": as SDN with
// root Root, no ".do".
class CYzbBank : public UrlPasswordFamily {
public:
    explicit CYzbBank(int connectType);
};

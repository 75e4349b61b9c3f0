#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

// Bank code SDR, version A: the base URL rule; the block is cut when there is one.
class CSdrBank : public UrlPasswordFamily {
public:
    explicit CSdrBank(int connectType);
};

#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

// Bank code SDN, version A: the pieces from the XML document; the body is the document without
// Message/KPXDATA behind a GBK declaration.
class CSdnBank : public UrlPasswordFamily {
public:
    explicit CSdnBank(int connectType);
};

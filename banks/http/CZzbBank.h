#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

namespace Norvabank {

// Bank code ZZB, version N: BUSETYPE and the host's own query text URLPARAM, both required; receipts
// are fetched by URL or picked up.
class CZzbBank : public CUrlPasswordBank {
public:
    explicit CZzbBank(int connectType);
};

}  // namespace Norvabank

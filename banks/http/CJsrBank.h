#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

namespace Norvabank {

// Bank code JSR, version N: every piece required, CMDSTR and LGNPWD too; the log shows the UTF-8 body in GBK.
class CJsrBank : public UrlPasswordFamily {
public:
    explicit CJsrBank(int connectType);
};

}  // namespace Norvabank

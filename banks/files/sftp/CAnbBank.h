#pragma once

#include "banks/files/sftp/SftpFileFamily.h"

namespace Norvabank {

// Adapter for bank code ANB, version N; the bank is reached over SFTP file exchange.
class CAnbBank : public SftpFileFamily {
public:
    explicit CAnbBank(int connectType);
};

}  // namespace Norvabank

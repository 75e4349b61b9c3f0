#pragma once

#include "banks/files/sftp/SftpFileFamily.h"

namespace Norvabank {

// Adapter for bank code CIT, version N; the bank is reached over SFTP file exchange.
class CCitBank : public SftpFileFamily {
public:
    explicit CCitBank(int connectType);
};

}  // namespace Norvabank

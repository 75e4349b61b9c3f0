#pragma once

#include "banks/files/sftp/SftpFileFamily.h"

namespace Norvabank {

// Adapter for bank code SCB, version B; the bank is reached over SFTP file exchange.
class CScbbBank : public SftpFileFamily {
public:
    explicit CScbbBank(int connectType);
};

}  // namespace Norvabank
